#include "measurement/hdf5/parse.h"

namespace measurement::hdf5 {

ReadResult<Measurement> parse(std::span<const std::uint8_t>) { return fail("HDF5 files are not readable yet"); }

}  // namespace measurement::hdf5
