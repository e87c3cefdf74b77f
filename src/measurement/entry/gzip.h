// Unwrapping one gzip member: the entry's names for the gzip pieces.
#pragma once

#include "measurement/util/gunzip.h"

namespace measurement::entry {
using util::ByteBuffer;
using util::gunzip;
using util::is_gzip;
}  // namespace measurement::entry
