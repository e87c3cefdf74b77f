#include "measurement/larix/parse.h"

namespace measurement::larix {

ReadResult<Measurement> parse(std::string_view) { return fail("Larix sessions are not readable yet"); }

}  // namespace measurement::larix
