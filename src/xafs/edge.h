// Edge finding: E0 from the energy derivative of mu, and the energy-grid
// helpers it rests on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs {

// Edge energy E0 from the energy derivative of mu, or a failure text.
// energy must be finite and non-decreasing.
Result<double, std::string> find_e0(const Vector& energy, const Vector& mu);

// One pass of the edge search: E0 (eV), the sample index it was found at and
// the energy step (eV) the pass used.
struct EdgeEstimate {
    double e0;
    std::size_t index;
    double estep;
};

// One pass of the derivative search. estep defaults to half the typical
// energy spacing; use_smooth (default off) smooths the derivative first.
Result<EdgeEstimate, std::string> _find_e0(const Vector& energy, const Vector& mu,
                                           std::optional<double> estep = std::nullopt,
                                           std::optional<bool> use_smooth = std::nullopt);

// Pulls apart successive values closer than tiny (default 1e-7) by
// max(tiny, |difference| * frac) (frac default 1e-6); NaN stays in place.
Vector remove_dups(const Vector& values, std::optional<double> tiny = std::nullopt,
                   std::optional<double> frac = std::nullopt);

// Typical energy spacing: the mean of the nave (default 10) smallest steps
// after skipping the smallest frac_ignore (default 0.01) of them; 0.005 when
// there are too few steps.
double find_energy_step(const Vector& energy, std::optional<double> frac_ignore = std::nullopt,
                        std::optional<std::size_t> nave = std::nullopt);

}  // namespace xafs
