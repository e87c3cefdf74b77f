#include "xafs/interpolate.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace xafs {

namespace {

// The first index p with !(x[p] >= x[p-1]) (a decrease or a NaN), or
// len(x) when there is none. The common sorted case is one branch-free pass.
std::size_t first_unsorted(std::span<const double> x) {
    bool sorted = true;
    for (std::size_t i = 1; i < x.size(); ++i) sorted &= x[i] >= x[i - 1];
    if (sorted) return x.size();
    for (std::size_t i = 1; i < x.size(); ++i)
        if (!(x[i] >= x[i - 1])) return i;
    return x.size();
}

}  // namespace

InterpolationError InterpolationError::too_few_values(std::size_t values) {
    return {Kind::TooFewValues, "To few elements given for the interpolation. " +
                                    std::to_string(values) +
                                    " elements were given, but at least 2 are necessary."};
}

InterpolationError InterpolationError::count_mismatch(std::size_t values, std::size_t positions) {
    return {Kind::CountMismatch,
            "There has to be as many knots as elements, however we found " +
                std::to_string(values) + " elements and " + std::to_string(positions) +
                " knots."};
}

InterpolationError InterpolationError::positions_not_sorted(std::size_t position) {
    return {Kind::PositionsNotSorted, "Given knots are not sorted. From index " +
                                          std::to_string(position) + " to " +
                                          std::to_string(position + 1) +
                                          " we found decreasing values."};
}

namespace MathUtils {

Result<Vector, InterpolationError> interpolate(const Vector& q, std::span<const double> x,
                                               std::span<const double> y) {
    if (y.size() < 2) return unexpected(InterpolationError::too_few_values(y.size()));
    if (y.size() != x.size())
        return unexpected(InterpolationError::count_mismatch(y.size(), x.size()));
    if (const std::size_t p = first_unsorted(x); p < x.size())
        return unexpected(InterpolationError::positions_not_sorted(p));

    // x is sorted, so its ends are its smallest and largest positions.
    const double lo = x.front();
    const double hi = x.back();
    const std::size_t n = x.size();
    Vector out(q.size());
    // j is the first position > t (an upper bound). Ascending queries walk it
    // forward, which keeps the usual resampling of sorted queries linear;
    // a query below the previous one falls back to a binary search. The
    // line of the current segment is kept while queries stay inside it.
    std::size_t j = 0;
    double previous = lo;
    std::size_t segment = 0;  // none yet
    double x0 = 0.0, y0 = 0.0, y1 = 0.0, span = 0.0, slope = 0.0;
    bool steep = false;  // slope overflows: interpolate by the position ratio
    for (Eigen::Index i = 0; i < q.size(); ++i) {
        double t = q[i];
        if (t > hi)
            t = hi;
        else if (t < lo)
            t = lo;
        if (std::isnan(t)) {
            out[i] = t;
            continue;
        }
        if (t < previous)
            j = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), t) - x.begin());
        else
            while (j < n && x[j] <= t) ++j;
        previous = t;
        // Segment [x[s-1], x[s]], kept inside the sample range; a segment of
        // zero width (repeated position) takes the value at its end.
        const std::size_t s = std::clamp<std::size_t>(j, 1, n - 1);
        if (s != segment) {
            segment = s;
            span = x[s] - x[s - 1];
            x0 = span > 0 ? x[s - 1] : x[s];
            y0 = span > 0 ? y[s - 1] : y[s];
            y1 = y[s];
            slope = span > 0 ? (y1 - y0) / span : 0.0;
            steep = !std::isfinite(slope) && std::isfinite(y1 - y0);
        }
        out[i] = steep ? y0 + (y1 - y0) * ((t - x0) / span) : y0 + slope * (t - x0);

        // The following queries in [t, x[j]) need neither clamping nor a
        // search: they lie in the same segment.
        if (j >= n || steep) continue;
        const double limit = x[j];
        Eigen::Index run_end = i + 1;
        while (run_end < q.size() && q[run_end] >= t && q[run_end] < limit) ++run_end;
        for (Eigen::Index r = i + 1; r < run_end; ++r) out[r] = y0 + slope * (q[r] - x0);
        if (run_end > i + 1) previous = q[run_end - 1];
        i = run_end - 1;
    }
    return out;
}

}  // namespace MathUtils

}  // namespace xafs
