// The core uses the shared result type under its own namespace.
#pragma once

#include "base/result.h"

namespace xafs {
using base::Result;
using base::Unexpected;
using base::unexpected;
}  // namespace xafs
