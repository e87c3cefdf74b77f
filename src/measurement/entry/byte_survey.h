// One pass over a file's bytes answering the three questions every text
// read starts with: is it plain ASCII (so valid UTF-8 as it stands), does it
// hold a NUL, does it hold a carriage return.
#pragma once

#include <cstdint>
#include <span>

namespace measurement::entry {

// When the bytes are not ASCII the survey stops at the first high byte and
// `nul` and `carriage_return` are not known (false).
struct ByteSurvey {
    bool ascii = true;
    bool nul = false;
    bool carriage_return = false;
};

ByteSurvey survey_bytes(std::span<const std::uint8_t> bytes);

}  // namespace measurement::entry
