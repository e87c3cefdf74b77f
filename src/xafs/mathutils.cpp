/*
 * Holds small numeric helpers: differences, a unit-spacing gradient, an order check, unit-area
 * peak profiles, a stable index sort and a nearest-index lookup. The Voigt profile is evaluated
 * through the real part of the Faddeeva function from libcerf. Every profile first raises its
 * widths through floor_width, so a zero or NaN width cannot divide by zero.
 */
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

// max(width, eps), with NaN treated as eps.
double floor_width(double width) { return width > kEpsilon ? width : kEpsilon; }

}  // namespace

namespace MathUtils {

Vector diff(const Vector& v) {
    if (v.size() <= 1) return Vector(0);
    return v.tail(v.size() - 1) - v.head(v.size() - 1);
}

Vector gradient(const Vector& v) {
    const Eigen::Index n = v.size();
    if (n == 0) return Vector(0);
    // A single sample has no neighbour, so its gradient is taken as zero.
    if (n == 1) return Vector::Zero(1);
    Vector g(n);
    g[0] = v[1] - v[0];
    g[n - 1] = v[n - 1] - v[n - 2];
    // For example, v = [0, 1, 4, 9] gives [1, 2, 4, 5]: one-sided at both ends, halved central
    // differences inside.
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
        // This is γ/π/(u² + γ²), whose peak at the centre is 1/(πγ).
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
        // This is Re w(z)/(σ√(2π)) with z = (u + iγ)/(σ√2), which tends to the Gaussian as γ tends
        // to 0.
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
        // A NaN is never less than anything, and the stable sort keeps NaNs in input order. For
        // example, [NaN, 2, 1] gives [2, 1, 0].
        if (std::isnan(va)) return false;
        if (std::isnan(vb)) return true;
        return va < vb;
    });
    return idx;
}

Result<std::size_t, MathError> index_nearest_sorted(std::span<const double> v, double x) {
    const std::size_t n = v.size();
    if (n == 0) return unexpected(MathError::index_out_of_bounds(0, 0));
    // A NaN query gives index 0 rather than an error.
    if (std::isnan(x)) return std::size_t{0};
    const std::size_t b = static_cast<std::size_t>(
        std::lower_bound(v.begin(), v.end(), x) - v.begin());
    if (b == 0) return std::size_t{0};
    if (b == n) return n - 1;
    const double d_low = std::abs(v[b - 1] - x);
    const double d_high = std::abs(v[b] - x);
    // On a tie the lower index wins: v = [1, 3] with x = 2 gives b = 1 with equal distances, so
    // the result is 0.
    return d_high >= d_low ? b - 1 : b;
}

}  // namespace xafs
