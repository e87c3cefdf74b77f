#include "measurement/xtunes/parse.h"

#include "measurement/util/unicode.h"

namespace measurement::xtunes {

ReadResult<Measurement> parse(std::string_view) { return fail("XTUNES files are not readable yet"); }

bool recognizes(std::string_view text) {
    const std::string_view start = util::trim_start(text);
    return start.starts_with("DataFileName=") || start.starts_with("#XTSP FilePath=");
}

}  // namespace measurement::xtunes
