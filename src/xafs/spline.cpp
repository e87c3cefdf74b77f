#include "xafs/spline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include <Eigen/QR>

#include "xafs/numeric.h"

namespace xafs::spline {

namespace {

bool all_finite(std::span<const double> v) {
    return std::all_of(v.begin(), v.end(), [](double a) { return std::isfinite(a); });
}

bool strictly_increasing(std::span<const double> v) {
    for (std::size_t i = 1; i < v.size(); ++i)
        if (!(v[i] > v[i - 1])) return false;
    return true;
}

// Number of knots ≤ x (0 for NaN). `hint` is the count for an earlier,
// smaller x: points visited in ascending order then walk the knots once
// instead of searching them from scratch.
std::size_t knots_at_or_below(std::span<const double> t, double x, std::size_t hint) {
    if (std::isnan(x)) return 0;
    if (hint > 0 && !(t[hint - 1] <= x)) hint = 0;  // x went backwards: search again
    if (hint == 0)
        return static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), x) - t.begin());
    while (hint < t.size() && t[hint] <= x) ++hint;
    return hint;
}

// Index of the knot span [t[i], t[i+1]) holding x: the largest i with
// t[i] ≤ x (0 when none or when x is NaN), kept inside [p, m-p-2] so that
// every point is evaluated with one of the polynomial pieces.
std::size_t span_index(std::span<const double> t, std::size_t p, std::size_t count) {
    const std::size_t span = count > 0 ? count - 1 : 0;
    return std::clamp(span, p, t.size() - p - 2);
}

// x clamped into [t[p], t[m-p-1]], written as two comparisons so that a NaN
// x stays NaN.
double clamp_to_knots(std::span<const double> t, std::size_t p, double x) {
    const double lo = t[p];
    const double hi = t[t.size() - p - 1];
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    return x;
}

bool valid_basis_input(std::span<const double> knots, int degree) {
    return degree >= 0 && degree <= kMaxDegree &&
           knots.size() >= 2 * (static_cast<std::size_t>(degree) + 1);
}

// Cox–de Boor triangle on one span: after step j, N[0..j] are the degree-j
// basis functions that are nonzero on the span. P is the degree, fixed at
// compile time so that the triangle unrolls.
template <std::size_t P>
BasisValues cox_de_boor(std::span<const double> knots, std::size_t span, double x) {
    BasisValues out;
    std::array<double, P + 1> left{};
    std::array<double, P + 1> right{};
    auto& N = out.values;
    N[0] = 1.0;
    for (std::size_t j = 1; j <= P; ++j) {
        left[j] = x - knots[span + 1 - j];
        right[j] = knots[span + j] - x;
        double saved = 0.0;
        for (std::size_t r = 0; r < j; ++r) {
            const double d = right[r + 1] + left[j - r];
            const double temp = d != 0.0 ? N[r] / d : 0.0;
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
    out.first = span - P;
    return out;
}

// Calls f(std::integral_constant<std::size_t, degree>) for a degree 0 … 5.
template <class F>
decltype(auto) with_degree(std::size_t degree, F&& f) {
    switch (degree) {
        case 0: return f(std::integral_constant<std::size_t, 0>{});
        case 1: return f(std::integral_constant<std::size_t, 1>{});
        case 2: return f(std::integral_constant<std::size_t, 2>{});
        case 3: return f(std::integral_constant<std::size_t, 3>{});
        case 4: return f(std::integral_constant<std::size_t, 4>{});
        default: return f(std::integral_constant<std::size_t, 5>{});
    }
}

// Calls visit(i, basis at x[i]) for every point, walking the knots once when
// the points ascend.
template <class Visit>
void for_each_basis(std::span<const double> knots, int degree, bool clamp,
                    std::span<const double> x, Visit&& visit) {
    with_degree(static_cast<std::size_t>(degree), [&](auto degree_constant) {
        constexpr std::size_t P = decltype(degree_constant)::value;
        std::size_t count = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double xi = clamp ? clamp_to_knots(knots, P, x[i]) : x[i];
            count = knots_at_or_below(knots, xi, count);
            visit(i, cox_de_boor<P>(knots, span_index(knots, P, count), xi));
        }
    });
}

// Knots x[0] ×4, x[2] … x[n-3], x[n-1] ×4; x must hold at least 4 points.
Vector not_a_knot_cubic_knots(std::span<const double> x) {
    const std::size_t n = x.size();
    Vector knots(static_cast<Eigen::Index>(n + 4));
    Eigen::Index k = 0;
    for (int i = 0; i < 4; ++i) knots[k++] = x[0];
    for (std::size_t i = 2; i + 2 < n; ++i) knots[k++] = x[i];
    for (int i = 0; i < 4; ++i) knots[k++] = x[n - 1];
    return knots;
}

}  // namespace

BasisValues basis(std::span<const double> knots, int degree, bool clamp, double x) {
    if (!valid_basis_input(knots, degree)) return {};
    return with_degree(static_cast<std::size_t>(degree), [&](auto degree_constant) {
        constexpr std::size_t P = decltype(degree_constant)::value;
        if (clamp) x = clamp_to_knots(knots, P, x);
        return cox_de_boor<P>(knots, span_index(knots, P, knots_at_or_below(knots, x, 0)), x);
    });
}

Eigen::MatrixXd coefficient_jacobian(std::span<const double> knots, std::size_t ncoef,
                                     int degree, std::span<const double> x, bool clamp) {
    Eigen::MatrixXd J = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(x.size()),
                                              static_cast<Eigen::Index>(ncoef));
    if (!valid_basis_input(knots, degree)) return J;
    for_each_basis(knots, degree, clamp, x, [&](std::size_t i, const BasisValues& b) {
        for (int r = 0; r <= degree; ++r) {
            const std::size_t col = b.first + static_cast<std::size_t>(r);
            if (col < ncoef)
                J(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(col)) = b.values[r];
        }
    });
    return J;
}

Vector evaluate(std::span<const double> knots, std::span<const double> coefficients, int degree,
                std::span<const double> x, bool clamp) {
    // Invalid input evaluates every basis function as zero.
    Vector s = Vector::Zero(static_cast<Eigen::Index>(x.size()));
    if (!valid_basis_input(knots, degree)) return s;
    for_each_basis(knots, degree, clamp, x, [&](std::size_t i, const BasisValues& b) {
        double sum = 0.0;
        for (int r = 0; r <= degree; ++r) {
            const std::size_t idx = b.first + static_cast<std::size_t>(r);
            const double c = idx < coefficients.size() ? coefficients[idx] : 0.0;
            sum += c * b.values[r];
        }
        s[static_cast<Eigen::Index>(i)] = sum;
    });
    return s;
}

Result<Vector, std::string> cubic_knots(std::span<const double> x) {
    if (x.size() < 4 || !all_finite(x) || !strictly_increasing(x))
        return unexpected(
            std::string("cubic knots require at least four finite, strictly increasing points"));
    return not_a_knot_cubic_knots(x);
}

Result<Interpolant, std::string> interpolate(std::span<const double> x,
                                             std::span<const double> y, int degree) {
    const std::size_t n = x.size();
    if ((degree != 1 && degree != 3) || y.size() != n || static_cast<std::size_t>(degree) >= n) {
        const std::string k = std::to_string(degree);
        return unexpected("spline degree " + k + " requires matching arrays with more than " + k +
                          " points");
    }
    if (!all_finite(x) || !all_finite(y) || !strictly_increasing(x))
        return unexpected(
            std::string("spline inputs must be finite with strictly increasing coordinates"));

    const auto ni = static_cast<Eigen::Index>(n);
    Interpolant out;
    if (degree == 1) {
        out.knots.resize(ni + 2);
        out.knots[0] = x[0];
        for (std::size_t i = 0; i < n; ++i) out.knots[static_cast<Eigen::Index>(i) + 1] = x[i];
        out.knots[ni + 1] = x[n - 1];
        out.coefficients = Vector::Zero(ni + 2);
        for (std::size_t i = 0; i < n; ++i) out.coefficients[static_cast<Eigen::Index>(i)] = y[i];
        return out;
    }

    // Collocation: A(i, j) = B_j(x_i); A·c = y gives the interpolating spline.
    out.knots = not_a_knot_cubic_knots(x);
    const Eigen::MatrixXd A = coefficient_jacobian(as_span(out.knots), n, 3, x, false);
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(A);
    const auto diagonal = qr.matrixQR().diagonal();
    if ((diagonal.array() == 0.0).any())
        return unexpected(std::string("spline interpolation matrix is singular"));
    const Eigen::Map<const Vector> rhs(y.data(), ni);
    const Vector c = qr.solve(rhs);
    if (!c.allFinite())
        return unexpected(std::string("spline interpolation produced non-finite coefficients"));
    out.coefficients = Vector::Zero(out.knots.size());
    out.coefficients.head(ni) = c;
    return out;
}

Result<Vector, std::string> cubic_resample(std::span<const double> x, std::span<const double> y,
                                           std::span<const double> u) {
    const std::size_t n = x.size();
    if (n < 4 || y.size() != n || !all_finite(x) || !all_finite(y) || !all_finite(u) ||
        !strictly_increasing(x))
        return unexpected(std::string(
            "cubic interpolation requires at least four finite, strictly increasing points and "
            "matching values"));
    const auto non_finite = [] {
        return unexpected(std::string("cubic interpolation produced non-finite values"));
    };

    // One allocation for the seven work arrays, each written before it is read.
    const auto work = std::make_unique_for_overwrite<double[]>(7 * n);
    const auto part = [&](std::size_t k) { return std::span<double>(work.get() + k * n, n); };
    const std::span<double> h = part(0), slope = part(1), lower = part(2), main = part(3),
                            upper = part(4), rhs = part(5), s = part(6);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = x[i + 1] - x[i];
        slope[i] = (y[i + 1] - y[i]) / h[i];
    }

    // Tridiagonal system for the first derivatives s at the points: continuity
    // of the second derivative inside, not-a-knot (continuous third
    // derivative at x[1] and x[n-2]) at the ends.
    {
        const double d = x[2] - x[0];
        main[0] = h[1];
        upper[0] = d;
        rhs[0] = ((h[0] + 2.0 * d) * h[1] * slope[0] + h[0] * h[0] * slope[1]) / d;
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        lower[i] = h[i];
        main[i] = 2.0 * (h[i - 1] + h[i]);
        upper[i] = h[i - 1];
        rhs[i] = 3.0 * (h[i - 1] * slope[i] + h[i] * slope[i - 1]);
    }
    {
        const double D = h[n - 3] + h[n - 2];
        lower[n - 1] = x[n - 1] - x[n - 3];
        main[n - 1] = h[n - 3];
        rhs[n - 1] =
            ((2.0 * D + h[n - 2]) * h[n - 3] * slope[n - 2] + h[n - 2] * h[n - 2] * slope[n - 3]) /
            D;
    }

    // Thomas algorithm: forward elimination without pivoting, back substitution.
    for (std::size_t i = 1; i < n; ++i) {
        const double w = lower[i] / main[i - 1];
        main[i] -= upper[i - 1] * w;
        rhs[i] -= w * rhs[i - 1];
    }
    s[n - 1] = rhs[n - 1] / main[n - 1];
    for (std::size_t i = n - 1; i-- > 0;) s[i] = (rhs[i] - upper[i] * s[i + 1]) / main[i];
    if (!all_finite(s)) return non_finite();

    // Hermite form of the cubic on interval e, in τ = (v − x[e]) / h[e].
    Vector out(static_cast<Eigen::Index>(u.size()));
    // count = the number of x at or below v; ascending queries walk it forward.
    std::size_t count = 0;
    double previous = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < u.size(); ++j) {
        const double v = u[j];
        if (v >= previous)
            while (count < n && x[count] <= v) ++count;
        else
            count = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), v) - x.begin());
        previous = v;
        const std::size_t e = std::min(count > 0 ? count - 1 : 0, n - 2);
        const double tau = (v - x[e]) / h[e];
        const double c2 = 3.0 * slope[e] - 2.0 * s[e] - s[e + 1];
        const double c3 = s[e] + s[e + 1] - 2.0 * slope[e];
        const double value = y[e] + h[e] * tau * (s[e] + tau * (c2 + tau * c3));
        if (!std::isfinite(value)) return non_finite();
        out[static_cast<Eigen::Index>(j)] = value;
    }
    return out;
}

}  // namespace xafs::spline

namespace xafs {

Eigen::MatrixXd splev_jacobian(std::span<const double> knots,
                               std::span<const double> coefficients, int degree,
                               std::span<const double> x, int ext) {
    return spline::coefficient_jacobian(knots, coefficients.size(), degree, x,
                                        ext == kClampToKnotRange);
}

}  // namespace xafs
