// Fourier-transform windows.
//
// The nominal interval edges x1 ≤ x2 (low taper) and x3 ≤ x4 (high taper) only
// choose sample indices i1..i4; every shape formula then uses the axis values
// X1..X4 at those indices, so each taper begins and ends exactly on a sample.
#include "xafs/window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <string>

#include "xafs/bessel_i0.h"
#include "xafs/numeric.h"

namespace xafs {

namespace {

// In the declared order of FTWindow.
constexpr std::array<const char*, 7> kWindowNames = {
    "Hanning", "Parzen", "Welch", "Gaussian", "Sine", "KaiserBessel", "FHanning"};

}  // namespace

const char* name(FTWindow window) { return kWindowNames[static_cast<std::size_t>(window)]; }

std::optional<FTWindow> parse_ft_window(std::string_view text) {
    for (std::size_t i = 0; i < kWindowNames.size(); ++i)
        if (text == kWindowNames[i]) return static_cast<FTWindow>(i);
    return std::nullopt;
}


namespace {

constexpr double kHalfPi = std::numbers::pi / 2.0;

// max/min that fall back to the first argument when the second is NaN.
double max_or_first(double first, double candidate) {
    return std::isnan(candidate) ? first : std::max(first, candidate);
}
double min_or_first(double first, double candidate) {
    return std::isnan(candidate) ? first : std::min(first, candidate);
}

// Sample index of v on a zero-origin grid of spacing xstep: truncated toward
// zero, saturated to the 32-bit range, NaN mapped to 0. Kept in 64 bits so
// that the ±1 adjustments below cannot overflow.
std::int64_t to_index(double v, double xeps, double xstep) {
    return saturate_cast<std::int32_t>((v + xeps) / xstep);
}

struct Edges {
    std::int64_t i1, i2, i3, i4;  // sample indices of the taper ends
    double X1, X2, X3, X4;        // axis values at those indices
};

// Writes f(x[i]) into w[i] for lo ≤ i ≤ hi (nothing when lo > hi).
template <class F>
void fill_range(Vector& w, const Vector& x, std::int64_t lo, std::int64_t hi, F f) {
    for (std::int64_t i = lo; i <= hi; ++i) w[i] = f(x[i]);
}

void kaiser_bessel(Vector& w, const Vector& x, const Edges& e, double beta) {
    const double center = 0.5 * (e.X1 + e.X4);
    const double half_width = 0.5 * (e.X4 - e.X1);
    const double peak = bessel_i0(beta) - 1.0;
    const double scale = std::isnan(peak) ? 1e-10 : std::max(peak, 1e-10);
    // a = 1 − (x − c)²/w² for every sample; the value is 0 where a ≤ 0 or a is
    // NaN (there I0(0) − 1 = 0 exactly), so I0(β·√a) is evaluated, all at once,
    // only over the span of samples with a > 0.
    const Eigen::Index n = x.size();
    const double width_squared = half_width * half_width;
    for (Eigen::Index i = 0; i < n; ++i) {
        const double d = x[i] - center;
        w[i] = 1.0 - d * d / width_squared;
    }
    Eigen::Index first = 0, last = n - 1;
    while (first < n && !(w[first] > 0.0)) w[first++] = 0.0;
    while (last >= first && !(w[last] > 0.0)) w[last--] = 0.0;
    for (Eigen::Index i = first; i <= last; ++i) w[i] = (w[i] > 0.0) ? beta * std::sqrt(w[i]) : 0.0;
    if (last < first) return;
    const std::span<double> arguments(w.data() + first, static_cast<std::size_t>(last - first + 1));
    bessel_i0(arguments, arguments);
    for (double& value : arguments) value = (value - 1.0) / scale;
}

// The nominal interval edges x1 ≤ x2 (low taper) and x3 ≤ x4 (high taper).
struct NominalEdges {
    double x1, x2, x3, x4;
};

NominalEdges nominal_edges(double x_lo, double x_hi, double lo, double hi, double dx, double dx2,
                           double xeps, FTWindow window) {
    NominalEdges e{max_or_first(x_lo, lo - dx / 2.0), lo + dx / 2.0 + xeps,
                   hi - dx2 / 2.0 - xeps, min_or_first(x_hi, hi + dx2 / 2.0)};
    if (window == FTWindow::FHanning) {
        // Taper widths as fractions of the interval: dx ≥ 0, dx2 ≤ 1 (NaN → the bound).
        const double low_fraction = std::isnan(dx) ? 0.0 : std::max(0.0, dx);
        const double high_fraction = std::isnan(dx2) ? 1.0 : std::min(1.0, dx2);
        e.x2 = e.x1 + xeps + low_fraction * (hi - lo) / 2.0;
        e.x3 = e.x4 - xeps - high_fraction * (hi - lo) / 2.0;
    }
    return e;
}

// The sample indices of the nominal edges and the axis values there; an
// interval beyond either end of the axis is an InvalidWindow error.
Result<Edges, FFTError> sample_edges(const Vector& x, const NominalEdges& nominal, double xeps,
                                     double xstep) {
    const Eigen::Index n = x.size();
    Edges e{};
    e.i1 = std::max<std::int64_t>(0, to_index(nominal.x1, xeps, xstep));
    e.i2 = std::max<std::int64_t>(0, to_index(nominal.x2, xeps, xstep));
    e.i3 = std::min<std::int64_t>(n - 1, to_index(nominal.x3, xeps, xstep));
    e.i4 = std::min<std::int64_t>(n - 1, to_index(nominal.x4, xeps, xstep));
    if (e.i1 == e.i2) e.i1 = std::max<std::int64_t>(0, e.i2 - 1);
    if (e.i3 == e.i4) e.i3 = std::max(e.i2, e.i4 - 1);
    // i1, i2 are ≥ 0 and i3, i4 ≤ n − 1 by construction; the other bounds
    // fail when the interval lies beyond the axis.
    if (e.i1 >= n || e.i2 >= n)
        return unexpected(FFTError::invalid_window(
            "window starts at sample " + std::to_string(std::max(e.i1, e.i2)) +
            ", beyond the last sample " + std::to_string(n - 1)));
    if (e.i3 < 0 || e.i4 < 0)
        return unexpected(FFTError::invalid_window(
            "window ends at sample " + std::to_string(std::min(e.i3, e.i4)) +
            ", before the first sample"));

    e.X1 = x[e.i1];
    e.X2 = x[e.i2];
    e.X3 = x[e.i3];
    e.X4 = x[e.i4];
    if (e.X1 == e.X2) e.X2 += xeps;
    if (e.X3 == e.X4) e.X4 += xeps;
    return e;
}

// The window of the given shape on x: the plateau, then the tapers (the high
// taper is written last and wins where the two overlap).
Vector shaped(const Vector& x, const Edges& e, FTWindow window, double dx, double xeps) {
    const Eigen::Index n = x.size();
    Vector w = Vector::Zero(n);
    if (window != FTWindow::Gaussian && window != FTWindow::KaiserBessel)
        for (std::int64_t i = e.i2; i < e.i3; ++i) w[i] = 1.0;

    switch (window) {
        case FTWindow::Hanning:
        case FTWindow::FHanning:
            fill_range(w, x, e.i1, e.i2, [&](double v) {
                const double s = std::sin((v - e.X1) * kHalfPi / (e.X2 - e.X1));
                return s * s;
            });
            fill_range(w, x, e.i3, e.i4, [&](double v) {
                const double c = std::cos((v - e.X3) * kHalfPi / (e.X4 - e.X3));
                return c * c;
            });
            break;
        case FTWindow::Parzen:
            fill_range(w, x, e.i1, e.i2, [&](double v) { return (v - e.X1) / (e.X2 - e.X1); });
            fill_range(w, x, e.i3, e.i4,
                       [&](double v) { return 1.0 - (v - e.X3) / (e.X4 - e.X3); });
            break;
        case FTWindow::Welch:
            fill_range(w, x, e.i1, e.i2, [&](double v) {
                const double u = (v - e.X2) / (e.X2 - e.X1);
                return 1.0 - u * u;
            });
            fill_range(w, x, e.i3, e.i4, [&](double v) {
                const double u = (v - e.X3) / (e.X4 - e.X3);
                return 1.0 - u * u;
            });
            break;
        case FTWindow::Sine:
            fill_range(w, x, e.i1, e.i4, [&](double v) {
                return std::sin(std::numbers::pi * (e.X4 - v) / (e.X4 - e.X1));
            });
            break;
        case FTWindow::Gaussian: {
            // A NaN width stays NaN; others are at least xeps.
            const double width = std::isnan(dx) ? dx : std::max(dx, xeps);
            const double center = 0.5 * (e.X1 + e.X4);
            for (Eigen::Index i = 0; i < n; ++i) {
                const double d = x[i] - center;
                w[i] = std::exp(-d * d / (2.0 * width * width));
            }
            break;
        }
        case FTWindow::KaiserBessel:
            kaiser_bessel(w, x, e, dx);
            break;
    }
    return w;
}

}  // namespace

Result<Vector, FFTError> ftwindow(const Vector& x, std::optional<double> xmin,
                                  std::optional<double> xmax, std::optional<double> dx_opt,
                                  std::optional<double> dx2_opt,
                                  std::optional<FTWindow> window_opt) {
    const Eigen::Index n = x.size();
    if (n == 0) return Vector();
    if (n == 1) return Vector(Vector::Ones(1));

    const double dx = dx_opt.value_or(1.0);
    const double dx2 = dx2_opt.value_or(dx);
    const double x_lo = x.minCoeff();
    const double x_hi = x.maxCoeff();
    const double lo = xmin.value_or(x_lo);
    const double hi = xmax.value_or(x_hi);
    const FTWindow window = window_opt.value_or(FTWindow::Hanning);

    const double xstep = (x[n - 1] - x[0]) / static_cast<double>(n - 1);
    const double xeps = 1e-4 * xstep;

    const NominalEdges nominal = nominal_edges(x_lo, x_hi, lo, hi, dx, dx2, xeps, window);
    auto edges = sample_edges(x, nominal, xeps, xstep);
    if (!edges) return unexpected(std::move(edges).error());
    return shaped(x, *edges, window, dx, xeps);
}

}  // namespace xafs
