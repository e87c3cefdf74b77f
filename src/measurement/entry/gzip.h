// Unwrapping one gzip member: the entry's names for the zlib module's pieces.
#pragma once

#include "measurement/util/zlib_stream.h"

namespace measurement::entry {
using util::ByteBuffer;
using util::gunzip;
using util::is_gzip;
}  // namespace measurement::entry
