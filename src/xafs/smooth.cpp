// Smoothing by convolution with a normalised peak on a uniform grid.
//
// The curve is resampled on a grid that extends npad steps beyond the data,
// mirrored at both ends, convolved with the sampled peak (valid part only)
// and read back at the input positions by linear interpolation.
//
// The kernel is as long as two grids, so the convolution dominates the cost:
// m^2 multiply-adds for m grid points when summed directly. Large grids are
// convolved through real FFTs instead (O(m log m), equal to the direct sums
// up to rounding); small ones sum directly, and only the grid values that the
// read-back touches (at most two per input position).
#include "xafs/smooth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <new>
#include <vector>

#include "xafs/fft_plan_cache.h"
#include "xafs/interpolate.h"
#include "xafs/mathutils.h"
#include "xafs/numeric.h"

namespace xafs {

namespace {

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

    // g[i] = xmin + i * span / (m - 1)
    const auto count = static_cast<Eigen::Index>(m);
    const double last = static_cast<double>(m - 1);
    return ((Vector::LinSpaced(count, 0.0, last).array() * span) / last + xmin).matrix();
}

// The peak sampled at t = 0 .. 2m-1 around t = m (widths in grid steps),
// with the factor that normalises it to unit sum (1 when the sum vanishes).
// The convolution runs on the raw samples and applies the factor to its
// result.
struct SampledKernel {
    Vector values;
    double normaliser;
};

SampledKernel sampled_kernel(std::size_t m, double sigma, double gamma, SmoothKernel kernel) {
    const auto length = static_cast<Eigen::Index>(2 * m);
    const auto center = static_cast<Eigen::Index>(m);
    Vector w(length);
    if (kernel == SmoothKernel::Lorentzian || kernel == SmoothKernel::Gaussian) {
        // Both depend on (t - m)^2 only: evaluate |t - m| = 0 .. m once.
        const Vector u = Vector::LinSpaced(center + 1, 0.0, static_cast<double>(m));
        const Vector half = kernel == SmoothKernel::Lorentzian
                                ? MathUtils::lorentzian(u, 0.0, sigma)
                                : MathUtils::gaussian(u, 0.0, sigma);
        w.head(center + 1) = half.reverse();                // t = 0 .. m
        w.tail(center - 1) = half.segment(1, center - 1);  // t = m+1 .. 2m-1
    } else {
        const Vector t = Vector::LinSpaced(length, 0.0, static_cast<double>(2 * m - 1));
        w = MathUtils::voigt(t, static_cast<double>(m), sigma, gamma);
    }
    const double sum = w.sum();
    return {std::move(w), std::abs(sum) > kEpsilon ? 1.0 / sum : 1.0};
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
    // upper: the first grid index whose position exceeds the query, walked
    // forward for ascending queries.
    std::size_t upper = 0;
    double previous = lo;
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        double t = x[i];
        if (t > hi)
            t = hi;
        else if (t < lo)
            t = lo;
        if (std::isnan(t)) continue;
        if (t < previous)
            upper = static_cast<std::size_t>(std::upper_bound(grid.data(), grid.data() + m, t) -
                                             grid.data());
        else
            while (upper < m && grid[static_cast<Eigen::Index>(upper)] <= t) ++upper;
        previous = t;
        const std::size_t s = std::clamp<std::size_t>(upper, 1, m - 1);
        needed[s - 1] = needed[s] = 1;
    }
    return needed;
}

// The valid convolution c[j] = scale * sum_k p[j + k] * w[K - 1 - k], for the
// j = 0 .. len(p) - K where `needed` is set (0 elsewhere), summed directly.
Vector direct_convolution(const Vector& p, const Vector& w, double scale,
                          const std::vector<char>& needed) {
    const Eigen::Index K = w.size();
    const Eigen::Index count = p.size() - K + 1;
    const Vector reversed = w.reverse();
    Vector c = Vector::Zero(count);
    for (Eigen::Index j = 0; j < count; ++j)
        if (needed[static_cast<std::size_t>(j)]) c[j] = p.segment(j, K).dot(reversed) * scale;
    return c;
}

// Smallest transform length of the form 2^a, 3 * 2^a or 5 * 2^a that holds
// `length` samples: lengths FFTW transforms fast.
std::size_t fast_transform_length(std::size_t length) {
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (std::size_t factor : {1, 3, 5}) {
        std::size_t n = factor;
        while (n < length) n *= 2;
        best = std::min(best, n);
    }
    return best;
}

// The same valid convolution through real FFTs of a length N >= len(p): the
// circular convolution of p and w (zero-padded to N) equals the linear one
// at the indices K - 1 .. len(p) - 1, since nothing wraps that far.
Vector fft_convolution(const Vector& p, const Vector& w, double scale, std::size_t n) {
    fft::RealTransform& transform = fft::thread_transform(n);
    const Eigen::Index K = w.size();
    const Eigen::Index count = p.size() - K + 1;

    transform.load_signal(as_span(p));
    Eigen::VectorXcd signal_spectrum(static_cast<Eigen::Index>(n / 2 + 1));
    transform.forward_into(signal_spectrum.data());
    transform.load_signal(as_span(w));
    transform.forward();
    // Spectrum of the kernel times that of the signal, on the interleaved
    // (re, im) pairs that complex arrays are laid out as.
    const std::size_t bins = n / 2 + 1;
    double* product = reinterpret_cast<double*>(transform.spectrum().data());
    const double* other = reinterpret_cast<const double*>(signal_spectrum.data());
    for (std::size_t i = 0; i < bins; ++i) {
        const double a = product[2 * i], b = product[2 * i + 1];
        const double c = other[2 * i], d = other[2 * i + 1];
        product[2 * i] = a * c - b * d;
        product[2 * i + 1] = a * d + b * c;
    }
    transform.inverse();

    // The inverse transform is unnormalised: it carries a factor n.
    const std::span<const double> circular = transform.signal();
    const double factor = scale / static_cast<double>(n);
    Vector c(count);
    for (Eigen::Index j = 0; j < count; ++j)
        c[j] = circular[static_cast<std::size_t>(j + K - 1)] * factor;
    return c;
}

// The smoothed grid values that the read-back at x needs, by whichever
// route costs less: direct sums (K multiply-adds per value, at most two
// values per position of x) or three FFTs of a length N (about N log2 N work
// each), which give every value.
Vector convolve_for_readback(const Vector& padded, const SampledKernel& kernel, const Vector& grid,
                             const Vector& x) {
    const Vector& w = kernel.values;
    const std::size_t K = static_cast<std::size_t>(w.size());
    const std::size_t m = static_cast<std::size_t>(grid.size());
    const std::size_t values = std::min(m, 2 * static_cast<std::size_t>(x.size()));
    const std::size_t n = fast_transform_length(static_cast<std::size_t>(padded.size()));
    const double fft_cost = 3.0 * static_cast<double>(n) * std::log2(static_cast<double>(n));
    const bool direct = static_cast<double>(values) * static_cast<double>(K) <= fft_cost;
    if (!direct && n <= kMaxNfft) {
        try {
            return fft_convolution(padded, w, kernel.normaliser, n);
        } catch (const std::bad_alloc&) {
            // No memory for a new transform plan: the direct sums need none.
        }
    }
    return direct_convolution(padded, w, kernel.normaliser, grid_values_read(grid, x));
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
        return unexpected(
            smooth_error(SmoothErrorKind::Interpolation, on_grid.error().to_string()));

    const std::size_t m = static_cast<std::size_t>(grid.size());
    const SampledKernel peak = sampled_kernel(m, width / h, width2 / h, kernel);
    const Vector padded = mirror_padded(*on_grid);
    if (peak.values.size() - 1 >= padded.size())
        return unexpected(smooth_error(SmoothErrorKind::InvalidConvolution,
                                       "invalid convolution input lengths"));
    const Vector convolved = convolve_for_readback(padded, peak, grid, x);

    auto result = MathUtils::interpolate(x, as_span(grid), as_span(convolved));
    if (!result)
        return unexpected(
            smooth_error(SmoothErrorKind::Interpolation, result.error().to_string()));
    return std::move(result).value();
}

}  // namespace xafs
