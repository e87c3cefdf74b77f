// A record's failure before it is named: the one-based line in the file and
// the message.
#pragma once

#include <cstddef>
#include <string>

namespace measurement::xtunes {

struct RecordFailure {
    std::size_t line = 0;
    std::string message;
};

}  // namespace measurement::xtunes
