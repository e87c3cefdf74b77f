#include "measurement/xtunes/parse.h"

namespace measurement::xtunes {

ReadResult<Measurement> parse(std::string_view) { return fail("XTUNES files are not readable yet"); }

bool recognizes(std::string_view) { return false; }

}  // namespace measurement::xtunes
