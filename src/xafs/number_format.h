// The core formats numbers in messages with the shared formatter.
#pragma once

#include "base/number_format.h"

namespace xafs {
using base::format_float;
using base::format_index_list;
}  // namespace xafs
