#include "measurement/text/parse.h"

namespace measurement::text {

ReadResult<Measurement> parse(std::string_view) { return fail("plain-text files are not readable yet"); }

}  // namespace measurement::text
