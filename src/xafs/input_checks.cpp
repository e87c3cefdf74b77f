/*
 * Checks paired energy/mu arrays before a stage uses them, stopping at the first failure. The
 * finite and ordering checks each start with one branch-free pass over the data. Only when that
 * pass fails is the data scanned again to find the indices for the error, so valid input costs one
 * pass per check.
 */
#include "xafs/input_checks.h"

#include <cmath>
#include <limits>
#include <vector>

namespace xafs {

namespace {

// Branch-free (vectorisable) scan; |x| <= max is false for NaN and infinities.
bool all_finite(std::span<const double> values) {
    bool finite = true;
    for (double v : values) finite &= std::abs(v) <= std::numeric_limits<double>::max();
    return finite;
}

}  // namespace

Result<void, DataError> check_energy_mu(std::span<const double> energy,
                                        std::span<const double> mu) {
    if (energy.size() != mu.size())
        return unexpected(DataError::length_mismatch(energy.size(), mu.size()));
    const std::size_t n = energy.size();
    if (n < 2) return unexpected(DataError::insufficient_data(2, n));
    if (!all_finite(energy) || !all_finite(mu)) {
        // This second pass runs only on failure and lists every index where either array is
        // non-finite. For example, energy [1, NaN, 3] with mu [0, 0, inf] gives {1, 2}.
        std::vector<std::size_t> non_finite;
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isfinite(energy[i]) || !std::isfinite(mu[i])) non_finite.push_back(i);
        return unexpected(DataError::non_finite_values(non_finite));
    }
    bool ascending = true;
    for (std::size_t i = 0; i + 1 < n; ++i) ascending &= energy[i + 1] >= energy[i];
    if (ascending) return {};
    // Only the first decrease is reported. Energy [1, 3, 2, 1] gives index 2 with values 2 and 3;
    // equal neighbours pass.
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (energy[i + 1] < energy[i])
            return unexpected(DataError::non_monotonic_energy(i + 1, energy[i + 1], energy[i]));
    return {};
}

}  // namespace xafs
