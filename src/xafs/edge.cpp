// Edge finding: E0 at the steepest rise of mu(E) that is flanked on both
// sides by other steep samples, searched first on the raw derivative of the
// whole scan, then on a smoothed derivative of a window around that estimate.
#include "xafs/edge.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "xafs/numeric.h"
#include "xafs/smooth.h"

namespace xafs {

namespace {

constexpr double kDefaultTiny = 1e-7;
constexpr double kDefaultFrac = 1e-6;
constexpr double kDefaultFracIgnore = 0.01;
constexpr std::size_t kDefaultNave = 10;
constexpr double kFallbackStep = 0.005;
// Energy gradients at or below this count as flat: the derivative there is 0.
constexpr double kFlatGradient = 1e-12;
// Half width, in samples, of the window searched by the smoothed pass.
constexpr std::ptrdiff_t kWindowHalfWidth = 75;
// The smoothed pass uses a Lorentzian of this many energy steps.
constexpr double kSmoothWidthInSteps = 3.0;

constexpr std::size_t kMaxCount = std::numeric_limits<std::size_t>::max();

std::size_t saturating_add(std::size_t a, std::size_t b) {
    return a > kMaxCount - b ? kMaxCount : a + b;
}

// dmu/dE as the ratio of the index-spaced gradients of mu and energy
// (one-sided at the ends, central inside); 0 where the energy does not move.
Vector energy_derivative(const Vector& energy, const Vector& mu) {
    const Eigen::Index n = mu.size();
    const auto ratio = [](double g_mu, double g_en) {
        return std::abs(g_en) > kFlatGradient ? g_mu / g_en : 0.0;
    };
    Vector dmu(n);
    dmu[0] = ratio(mu[1] - mu[0], energy[1] - energy[0]);
    for (Eigen::Index i = 1; i + 1 < n; ++i)
        dmu[i] = ratio((mu[i + 1] - mu[i - 1]) * 0.5, (energy[i + 1] - energy[i - 1]) * 0.5);
    dmu[n - 1] = ratio(mu[n - 1] - mu[n - 2], energy[n - 1] - energy[n - 2]);
    return dmu;
}

// Maps dmu in place onto d = (dmu - lo) / range, where lo and lo + range are
// the extremes of its finite values away from the ends (nmin samples each),
// or of all finite values when that middle part is empty.
void scale_to_unit_range(Vector& dmu, std::size_t nmin) {
    const std::size_t n = static_cast<std::size_t>(dmu.size());
    std::size_t begin = nmin, end = n - std::min(nmin, n);
    if (begin >= end) begin = 0, end = n;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    bool any = false;
    for (std::size_t i = begin; i < end; ++i) {
        const double v = dmu[static_cast<Eigen::Index>(i)];
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        any = true;
    }
    double range = std::numeric_limits<double>::infinity();
    if (!any)
        lo = -1.0;
    else
        range = std::max(hi - lo, kEpsilon);
    dmu = (dmu.array() - lo) / range;
}

std::size_t count_above(const Vector& d, double threshold) {
    return static_cast<std::size_t>((d.array() > threshold).count());
}

}  // namespace

Vector remove_dups(const Vector& values, std::optional<double> tiny, std::optional<double> frac) {
    const Eigen::Index n = values.size();
    if (n <= 1) return values;
    const double min_gap = tiny.value_or(kDefaultTiny);
    const double rel_gap = frac.value_or(kDefaultFrac);
    // off[i] is the shift of values[i]; a run of near-equal values shifts
    // each member one gap further than the previous one.
    Vector off = Vector::Zero(n);
    Eigen::Index prev = -1;  // last non-NaN value so far
    for (Eigen::Index i = 0; i < n; ++i) {
        if (std::isnan(values[i])) continue;
        if (prev >= 0) {
            const double gap = std::abs(values[i] - values[prev]);
            if (gap < min_gap) off[i] = std::max(min_gap, gap * rel_gap) + off[prev];
        }
        prev = i;
    }
    return values + off;
}

double find_energy_step(const Vector& energy, std::optional<double> frac_ignore,
                        std::optional<std::size_t> nave) {
    const std::size_t n = static_cast<std::size_t>(energy.size());
    if (n < 2) return kFallbackStep;
    // NaN steps (from NaN energies) sort last, as +inf: the order stays
    // well defined.
    std::vector<double> steps(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double step =
            energy[static_cast<Eigen::Index>(i + 1)] - energy[static_cast<Eigen::Index>(i)];
        steps[i] = std::isnan(step) ? std::numeric_limits<double>::infinity() : step;
    }

    const std::size_t nskip =
        saturate_cast<std::size_t>(frac_ignore.value_or(kDefaultFracIgnore) * static_cast<double>(n));
    const std::size_t end =
        std::min(steps.size() - 1, saturating_add(nskip, nave.value_or(kDefaultNave)));
    if (end <= nskip) return kFallbackStep;

    // Only the smallest `end` steps take part, so only they need sorting.
    std::partial_sort(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(end), steps.end());
    double sum = 0.0;
    for (std::size_t i = nskip; i < end; ++i) sum += steps[i];
    return sum / static_cast<double>(end - nskip);
}

Result<EdgeEstimate, std::string> _find_e0(const Vector& energy, const Vector& mu,
                                           std::optional<double> estep,
                                           std::optional<bool> use_smooth) {
    if (energy.size() != mu.size()) return unexpected(std::string("energy and mu length mismatch"));
    const std::size_t n = static_cast<std::size_t>(energy.size());
    if (n < 3) return unexpected(std::string("need at least 3 points"));

    const Vector en = remove_dups(energy);
    const double step = estep ? *estep : find_energy_step(energy) * 0.5;
    const std::size_t nmin = std::max<std::size_t>(2, n / 100);

    Vector d = energy_derivative(en, mu);
    if (use_smooth.value_or(false)) {
        auto smoothed = smooth(energy, d, kSmoothWidthInSteps * step, std::nullopt, step,
                               std::nullopt, SmoothKernel::Lorentzian);
        if (smoothed) d = std::move(smoothed).value();
    }
    scale_to_unit_range(d, nmin);

    // Candidates are the samples above the threshold; with too few of them
    // the threshold is lowered twice.
    double dhigh = n > 20 ? 0.6 : 0.3;
    std::size_t candidates = count_above(d, dhigh);
    if (candidates <= 2) {
        dhigh *= 0.5;
        candidates = count_above(d, dhigh);
        if (candidates <= 3) {
            dhigh *= 0.5;
            candidates = count_above(d, dhigh);
        }
    }
    // Still too few: the candidate list would be a single sample, which has
    // no candidate neighbours, so no sample qualifies.
    if (candidates <= 2) return EdgeEstimate{en[0], 0, step};

    // The steepest candidate whose two neighbours are candidates too; the
    // first of equal maxima wins.
    const auto is_candidate = [&](std::size_t i) {
        return d[static_cast<Eigen::Index>(i)] > dhigh;
    };
    std::size_t imax = 0;
    double dmax = 0.0;
    const std::size_t last = nmin > n ? 0 : n - nmin;
    for (std::size_t i = nmin; i <= last; ++i) {
        const double di = d[static_cast<Eigen::Index>(i)];
        const bool flanked = is_candidate(i - 1) && i + 1 < n && is_candidate(i + 1);
        if (is_candidate(i) && di > dmax && flanked) {
            imax = i;
            dmax = di;
        }
    }
    return EdgeEstimate{en[static_cast<Eigen::Index>(imax)], imax, step};
}

Result<double, std::string> find_e0(const Vector& energy, const Vector& mu) try {
    if (energy.size() != mu.size()) return unexpected(std::string("energy and mu length mismatch"));
    auto first = _find_e0(energy, mu);
    if (!first) return unexpected(std::move(first).error());
    const double e0_first = first->e0;

    // Refine on a window of samples around the first estimate, in signed
    // arithmetic: the first index may lie less than a half width from 0.
    const std::ptrdiff_t n = energy.size();
    const std::ptrdiff_t i1 = static_cast<std::ptrdiff_t>(first->index);
    const std::ptrdiff_t istart = std::max<std::ptrdiff_t>(i1 - kWindowHalfWidth, 2);
    const std::ptrdiff_t istop = std::min<std::ptrdiff_t>(n - 2, i1 + kWindowHalfWidth);
    if (istop <= istart) return e0_first;
    const std::ptrdiff_t count = istop - istart;
    if (count < 3) return e0_first;

    const Vector window_energy = energy.segment(istart, count);
    const Vector window_mu = mu.segment(istart, count);
    auto second = _find_e0(window_energy, window_mu, first->estep, true);
    if (!second) return e0_first;
    return second->index != 0 ? second->e0 : energy[istart + 2];
} catch (const std::bad_alloc&) {
    return unexpected(std::string("out of memory"));
}

}  // namespace xafs
