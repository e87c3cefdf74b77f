// Smoothing by convolution with a normalised peak on a uniform grid.
//
// The curve is resampled on a grid that extends npad steps beyond the data,
// mirrored at both ends, convolved with the sampled peak (valid part only)
// and read back at the input positions by linear interpolation. Reading back
// touches at most two grid values per input position, so only those
// convolution sums are formed: the work is O(n * m) instead of O(m^2) for n
// inputs and m grid points, with every formed value the same sum.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "xafs/mathutils.h"
#include "xafs/xafsutils.h"

namespace xafs {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kMinStep = 1e-12;
constexpr double kDefaultWidth = 1.0;
constexpr std::int32_t kDefaultPadding = 5;
constexpr std::size_t kMaxGridPointsPerSample = 50;

SmoothError smooth_error(SmoothErrorKind kind, std::string text) {
    return SmoothError(kind, std::move(text));
}

// Uniform grid covering [min x - npad h, max x + npad h], aligned to
// multiples of h, with at most 50 points per input sample.
Vector uniform_grid(const Vector& x, double h, std::int32_t npad) {
    const double pad = static_cast<double>(npad) * h;
    const double xmin = h * std::floor((x.minCoeff() - pad) / h);
    const double xmax = h * std::floor((x.maxCoeff() + pad) / h);
    const double span = xmax - xmin;

    const std::size_t cap = kMaxGridPointsPerSample * static_cast<std::size_t>(x.size());
    const double intervals = std::abs((span + 0.1 * h) / h);
    std::size_t m = 1;
    if (intervals >= static_cast<double>(cap))
        m += cap;
    else if (intervals > 0)  // false for NaN, which counts as no interval
        m += static_cast<std::size_t>(intervals);
    m = std::max<std::size_t>(std::min(m, cap), 2);

    Vector grid(static_cast<Eigen::Index>(m));
    const double last = static_cast<double>(m - 1);
    for (std::size_t i = 0; i < m; ++i)
        grid[static_cast<Eigen::Index>(i)] = xmin + static_cast<double>(i) * span / last;
    return grid;
}

// Peak sampled at t = 0 .. 2m-1 around t = m, divided by its sum unless the
// sum vanishes. Widths are in grid steps.
Vector sampled_kernel(std::size_t m, double sigma, double gamma, SmoothKernel kernel) {
    const Vector t = Vector::LinSpaced(static_cast<Eigen::Index>(2 * m), 0.0,
                                       static_cast<double>(2 * m - 1));
    const double center = static_cast<double>(m);
    Vector w;
    switch (kernel) {
        case SmoothKernel::Lorentzian: w = MathUtils::lorentzian(t, center, sigma); break;
        case SmoothKernel::Gaussian: w = MathUtils::gaussian(t, center, sigma); break;
        default: w = MathUtils::voigt(t, center, sigma, gamma); break;
    }
    double sum = 0.0;
    for (Eigen::Index i = 0; i < w.size(); ++i) sum += w[i];
    if (std::abs(sum) > kEpsilon) w /= sum;
    return w;
}

// y0 mirrored at both ends: reversed y0, y0, then y0 reversed without its
// last value (3m - 1 values).
Vector mirror_padded(const Vector& y0) {
    const Eigen::Index m = y0.size();
    Vector p(3 * m - 1);
    p.head(m) = y0.reverse();
    p.segment(m, m) = y0;
    p.tail(m - 1) = y0.head(m - 1).reverse();
    return p;
}

// Marks the grid values that linear interpolation at the (clamped) queries x
// reads: the two ends of the segment holding each query.
std::vector<char> grid_values_read(const Vector& grid, const Vector& x) {
    const std::size_t m = static_cast<std::size_t>(grid.size());
    std::vector<char> needed(m, 0);
    const double lo = grid[0];
    const double hi = grid[grid.size() - 1];
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        double t = x[i];
        if (t > hi)
            t = hi;
        else if (t < lo)
            t = lo;
        if (std::isnan(t)) continue;
        const auto upper = std::upper_bound(grid.data(), grid.data() + m, t) - grid.data();
        const std::size_t s = std::clamp<std::size_t>(static_cast<std::size_t>(upper), 1, m - 1);
        needed[s - 1] = needed[s] = 1;
    }
    return needed;
}

}  // namespace

Result<Vector, SmoothError> smooth(const Vector& x, const Vector& y, std::optional<double> sigma,
                                   std::optional<double> gamma, std::optional<double> step,
                                   std::optional<std::int32_t> npad, SmoothKernel kernel) {
    if (x.size() < 3 || y.size() != x.size())
        return unexpected(smooth_error(SmoothErrorKind::LengthMismatch,
                                       "x/y length mismatch for smoothing"));
    const double h = step ? *step : MathUtils::diff(x).minCoeff();
    if (h < kMinStep)
        return unexpected(smooth_error(SmoothErrorKind::NotIncreasing,
                                       "Cannot smooth data: x must be strictly increasing"));
    const double width = sigma.value_or(kDefaultWidth);
    const double width2 = gamma.value_or(width);
    const std::int32_t padding = std::max(npad.value_or(kDefaultPadding), std::int32_t{1});

    const Vector grid = uniform_grid(x, h, padding);
    auto on_grid = MathUtils::interpolate(grid, as_span(x), as_span(y));
    if (!on_grid)
        return unexpected(smooth_error(SmoothErrorKind::Interpolation, on_grid.error().to_string()));

    const std::size_t m = static_cast<std::size_t>(grid.size());
    const Vector kernel_values = sampled_kernel(m, width / h, width2 / h, kernel);
    const Vector padded = mirror_padded(*on_grid);
    const Eigen::Index K = kernel_values.size();
    if (K - 1 >= padded.size())
        return unexpected(smooth_error(SmoothErrorKind::InvalidConvolution,
                                       "invalid convolution input lengths"));

    // Valid convolution c[j] = sum_k padded[j + k] * w[K - 1 - k], j = 0 .. m-1,
    // formed only where the read-back needs it.
    const Vector reversed = kernel_values.reverse();
    const std::vector<char> needed = grid_values_read(grid, x);
    Vector convolved = Vector::Zero(static_cast<Eigen::Index>(m));
    for (std::size_t j = 0; j < m; ++j)
        if (needed[j])
            convolved[static_cast<Eigen::Index>(j)] =
                padded.segment(static_cast<Eigen::Index>(j), K).dot(reversed);

    auto result = MathUtils::interpolate(x, as_span(grid), as_span(convolved));
    if (!result)
        return unexpected(smooth_error(SmoothErrorKind::Interpolation, result.error().to_string()));
    return std::move(result).value();
}

}  // namespace xafs
