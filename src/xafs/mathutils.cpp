#include "xafs/mathutils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "xafs/numeric.h"

// Real part of the Faddeeva function w(x + iy), from libcerf. Declared here
// because libcerf's header relies on C99 complex types.
extern "C" double re_w_of_z(double x, double y);

namespace xafs {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrtTwoPi = 2.5066282746310002;
constexpr double kSqrtTwo = 1.4142135623730951;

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

// max(width, eps), with NaN treated as eps.
double floor_width(double width) { return width > kEpsilon ? width : kEpsilon; }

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

Vector diff(const Vector& v) {
    if (v.size() <= 1) return Vector(0);
    return v.tail(v.size() - 1) - v.head(v.size() - 1);
}

Vector gradient(const Vector& v) {
    const Eigen::Index n = v.size();
    if (n == 0) return Vector(0);
    if (n == 1) return Vector::Zero(1);
    Vector g(n);
    g[0] = v[1] - v[0];
    g[n - 1] = v[n - 1] - v[n - 2];
    for (Eigen::Index i = 1; i + 1 < n; ++i) g[i] = (v[i + 1] - v[i - 1]) * 0.5;
    return g;
}

std::vector<std::size_t> argsort(const Vector& v) { return xafs::argsort(as_span(v)); }

bool is_sorted(const Vector& v) {
    for (Eigen::Index i = 1; i < v.size(); ++i)
        if (!(v[i] >= v[i - 1])) return false;
    return true;
}

Vector lorentzian(const Vector& x, double center, double gamma) {
    const double g = floor_width(gamma);
    Vector out(x.size());
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        const double u = x[i] - center;
        out[i] = g / kPi / (u * u + g * g);
    }
    return out;
}

Vector gaussian(const Vector& x, double center, double sigma) {
    const double s = floor_width(sigma);
    Vector out(x.size());
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        const double u = x[i] - center;
        out[i] = std::exp(-u * u / (2.0 * s * s)) / (s * kSqrtTwoPi);
    }
    return out;
}

Vector voigt(const Vector& x, double center, double sigma, double gamma) {
    const double s = floor_width(sigma);
    const double g = floor_width(gamma);
    Vector out(x.size());
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        const double u = x[i] - center;
        out[i] = re_w_of_z(u / s / kSqrtTwo, g / s / kSqrtTwo) / (s * kSqrtTwoPi);
    }
    return out;
}

}  // namespace MathUtils

std::vector<std::size_t> argsort(std::span<const double> v) {
    std::vector<std::size_t> idx(v.size());
    std::iota(idx.begin(), idx.end(), std::size_t{0});
    // NaN sorts after every number so that the order stays well defined.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        const double va = v[a], vb = v[b];
        if (std::isnan(va)) return false;
        if (std::isnan(vb)) return true;
        return va < vb;
    });
    return idx;
}

Result<std::size_t, MathError> index_nearest_sorted(std::span<const double> v, double x) {
    const std::size_t n = v.size();
    if (n == 0) return unexpected(MathError::index_out_of_bounds(0, 0));
    if (std::isnan(x)) return std::size_t{0};
    const std::size_t b = static_cast<std::size_t>(
        std::lower_bound(v.begin(), v.end(), x) - v.begin());
    if (b == 0) return std::size_t{0};
    if (b == n) return n - 1;
    const double d_low = std::abs(v[b - 1] - x);
    const double d_high = std::abs(v[b] - x);
    return d_high >= d_low ? b - 1 : b;
}

}  // namespace xafs
