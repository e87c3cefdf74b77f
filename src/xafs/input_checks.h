// Checks of energy/mu input shared by the stages that take such arrays.
#pragma once

#include <span>

#include "xafs/errors.h"
#include "xafs/result.h"

namespace xafs {

// First failing check wins: equal lengths, at least 2 samples, every value
// finite (all offending indices listed), energy non-decreasing.
Result<void, DataError> check_energy_mu(std::span<const double> energy,
                                        std::span<const double> mu);

}  // namespace xafs
