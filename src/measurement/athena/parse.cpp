#include "measurement/athena/parse.h"

namespace measurement::athena {

ReadResult<Measurement> parse(std::string_view) { return fail("Athena projects are not readable yet"); }

}  // namespace measurement::athena
