/*
 * Evaluates the AUTOBK least-squares objective and its exact Jacobian. chi_for_coefs subtracts the
 * spline from the target. fft_residual_head weights chi, transforms it and keeps the first b bins
 * as interleaved rows. residual_vec_with_scale appends the endpoint rows scaled by S. The Jacobian
 * sends each column of the chi Jacobian through the same linear transform, and adds the dependence
 * of S on c when no scale is given. These methods assume a record for which shape_error returns
 * nothing.
 */
#include "xafs/background/autobk_spline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "xafs/forward_fft.h"
#include "xafs/numeric.h"
#include "xafs/spline.h"

namespace xafs {

namespace {

// Marks rows that have no value instead of leaving them uninitialised.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Largest residual Jacobian (L × n values) a solve may build: 256 MiB.
constexpr std::size_t kMaxJacobianValues = std::size_t{1} << 25;

// Fourier rows of one signal on the grid: the interleaved first b bins of
// xftf_fast(values·weight). Keeps its buffers so that the n columns of a
// Jacobian reuse one weighted signal and one spectrum.
class FourierHead {
public:
    // Keeps a reference to the problem, so a FourierHead must not outlive it; bins_ is b.
    explicit FourierHead(const AUTOBKSpline& problem)
        : problem_(problem), bins_(problem.fourier_bin_count()) {}

    // out must hold 2b values; a transform that yields fewer bins (an nfft
    // outside the transform's range) leaves NaN in the missing rows.
    void apply(std::span<const double> values, std::span<double> out) {
        // A signal longer than the weight is cut to the weight's length before the transform.
        const std::size_t count =
            std::min(values.size(), static_cast<std::size_t>(problem_.weight.size()));
        weighted_.resize(static_cast<Eigen::Index>(count));
        for (std::size_t j = 0; j < count; ++j)
            weighted_[static_cast<Eigen::Index>(j)] =
                values[j] * problem_.weight[static_cast<Eigen::Index>(j)];
        // weighted_ and spectrum_ are reused, so the n Jacobian columns don't reallocate them.
        xftf_fast(as_span(weighted_), problem_.nfft, problem_.kstep, spectrum_);
        const std::size_t written = FFTUtils::realimg(spectrum_, bins_, out);
        // For example, with b = 10 and only 8 bins written, rows 16 to 19 become NaN.
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(2 * written), out.end(), kNaN);
    }

private:
    const AUTOBKSpline& problem_;
    std::size_t bins_;
    Vector weighted_;
    HalfSpectrum spectrum_;
};

// 1 + 100·mean(r²); 1 for an empty r.
double scale_from_fourier_rows(const Vector& r) {
    if (r.size() == 0) return 1.0;
    // For example, r = (1, 1) has squared norm 2 and mean 1, so S = 101.
    return 1.0 + 100.0 * r.squaredNorm() / static_cast<double>(r.size());
}

}  // namespace

// --- geometry ---------------------------------------------------------------

std::size_t AUTOBKSpline::fourier_bin_count() const { return std::min(nfft / 2 + 1, irbkg); }

// Capping at N − 1 keeps the upper start index N − 1 − nc at zero or above. For example, nclamp =
// 3 with N = 2 gives 1.
std::size_t AUTOBKSpline::clamp_count() const {
    const std::size_t N = grid_size();
    if (nclamp < 1 || N < 2) return 0;
    return std::min(static_cast<std::size_t>(nclamp), N - 1);
}

std::size_t AUTOBKSpline::residual_length() const {
    return 2 * fourier_bin_count() + 2 * clamp_count();
}

std::optional<std::string> AUTOBKSpline::shape_error() const {
    const std::size_t n = coefficient_count();
    if (n == 0) return "empty coefficient vector";
    if (order > static_cast<std::size_t>(spline::kMaxDegree))
        return "spline order " + std::to_string(order) + " exceeds " +
               std::to_string(spline::kMaxDegree);
    // A spline of order k needs at least 2(k + 1) knots, which is 8 for a cubic.
    if (static_cast<std::size_t>(knots.size()) < 2 * (order + 1))
        return std::to_string(knots.size()) + " knots are too few for a spline of order " +
               std::to_string(order);
    if (target.size() != grid.size() || weight.size() != grid.size())
        return "grid, target and weight lengths differ (" + std::to_string(grid.size()) + ", " +
               std::to_string(target.size()) + ", " + std::to_string(weight.size()) + ")";
    if (nfft == 0 || nfft > kMaxNfft)
        return "nfft " + std::to_string(nfft) + " outside 1 … " + std::to_string(kMaxNfft);
    const std::size_t L = residual_length();
    if (L == 0) return "empty residual vector";
    // Dividing instead of multiplying L·n avoids overflow. With n = 100, L may be at most 2^25 /
    // 100 = 335544.
    if (L > kMaxJacobianValues / n)
        return "residual Jacobian of " + std::to_string(L) + " × " + std::to_string(n) +
               " values exceeds the memory budget";
    return std::nullopt;
}

// --- objective --------------------------------------------------------------

Vector spline_eval(const Vector& target, const Vector& knots, const Vector& coefficients,
                   std::size_t order, const Vector& grid) {
    const Vector background = spline::evaluate(as_span(knots), as_span(coefficients),
                                               static_cast<int>(order), as_span(grid), true);
    // Matching lengths take the plain difference; otherwise grid points past the common length
    // stay NaN.
    if (target.size() == grid.size()) return target - background;
    // Inconsistent record: no value for grid points without a target.
    Vector chi = Vector::Constant(grid.size(), kNaN);
    const Eigen::Index common = std::min(target.size(), grid.size());
    chi.head(common) = target.head(common) - background.head(common);
    return chi;
}

Vector AUTOBKSpline::chi_for_coefs(const Vector& c) const {
    return spline_eval(target, knots, c, order, grid);
}

Vector AUTOBKSpline::fft_residual_head(const Vector& chi) const {
    Vector out(static_cast<Eigen::Index>(2 * fourier_bin_count()));
    FourierHead(*this).apply(as_span(chi), {out.data(), static_cast<std::size_t>(out.size())});
    return out;
}

double AUTOBKSpline::clamp_scale(const Vector& c) const {
    // With no endpoint rows requested, this skips the spline evaluation and the transform.
    if (nclamp == 0) return 1.0;
    return scale_from_fourier_rows(fft_residual_head(chi_for_coefs(c)));
}

Vector AUTOBKSpline::residual_vec_with_scale(const Vector& c, std::optional<double> scale) const {
    const Vector chi = chi_for_coefs(c);
    const Vector r = fft_residual_head(chi);
    const std::size_t nc = clamp_count();
    if (nc == 0) return r;

    // Without a given scale, S comes from these same Fourier rows, as the Jacobian assumes.
    const double S = scale ? *scale : scale_from_fourier_rows(r);
    const auto head = r.size();
    const auto ncs = static_cast<Eigen::Index>(nc);
    // The upper rows cover chi[N−1−nc … N−2], excluding the last sample; N = 100 and nc = 3 give
    // indices 96, 97, 98.
    const Eigen::Index hi_start = chi.size() - 1 - ncs;
    Vector out(head + 2 * ncs);
    out.head(head) = r;
    // With the default clamp_lo of 0, these rows are zero.
    out.segment(head, ncs) = chi.head(ncs) * (static_cast<double>(clamp_lo) * S);
    out.segment(head + ncs, ncs) = chi.segment(hi_start, ncs) * (S * static_cast<double>(clamp_hi));
    return out;
}

Eigen::MatrixXd AUTOBKSpline::chi_jacobian() const {
    // The stored matrix is used only when it is N × n. The rebuilt one is negated because chi =
    // target − spline.
    if (spline_jacobian.rows() == grid.size() && spline_jacobian.cols() == coefficients.size())
        return spline_jacobian;
    return -splev_jacobian(as_span(knots), as_span(coefficients), static_cast<int>(order),
                           as_span(grid), kClampToKnotRange);
}

Eigen::MatrixXd AUTOBKSpline::residual_jacobian_with_scale(const Vector& c,
                                                           std::optional<double> scale) const {
    const std::size_t nc = clamp_count();
    const auto ncs = static_cast<Eigen::Index>(nc);
    const auto twob = static_cast<Eigen::Index>(2 * fourier_bin_count());
    const Eigen::Index n = coefficients.size();

    // S(c) = 1 + 100·mean(r(c)²) varies with c unless a scale is given.
    const bool varying = nc > 0 && !scale;
    Vector chi, r;
    // With a given scale, S is constant. With no endpoint rows, S is never read.
    double S = scale.value_or(1.0);
    if (varying) {
        chi = chi_for_coefs(c);
        r = fft_residual_head(chi);
        S = scale_from_fourier_rows(r);
    }

    // The stored chi Jacobian when it fits (it is built once per problem),
    // else the one rebuilt from the knots.
    const bool stored = spline_jacobian.rows() == grid.size() && spline_jacobian.cols() == n;
    // The Jacobian is rebuilt only when the stored one doesn't fit; J refers to whichever applies,
    // so the stored matrix isn't copied.
    const Eigen::MatrixXd rebuilt = stored ? Eigen::MatrixXd() : chi_jacobian();
    const Eigen::MatrixXd& J = stored ? spline_jacobian : rebuilt;
    Eigen::MatrixXd out(twob + 2 * ncs, n);
    FourierHead head(*this);
    const Eigen::Index hi_start = grid.size() - 1 - ncs;
    for (Eigen::Index j = 0; j < n; ++j) {
        // ∂r/∂c_j: the Fourier rows of the chi Jacobian's column (the transform is linear).
        head.apply({J.col(j).data(), static_cast<std::size_t>(J.rows())},
                   {out.col(j).data(), static_cast<std::size_t>(twob)});
        if (nc == 0) continue;
        // ∂S/∂c_j = 200·Σ r_i·(∂r_i/∂c_j) / len(r)
        double dS = 0.0;
        // This follows from S = 1 + 100·Σr²/m, where m = len(r). When S is fixed, dS stays 0.
        if (varying && r.size() > 0)
            dS = 200.0 * r.dot(out.col(j).head(twob)) / static_cast<double>(r.size());
        // ∂(chi_i·S·w)/∂c_j = (chi_i·∂S/∂c_j + S·J_ij)·w
        for (Eigen::Index i = 0; i < ncs; ++i) {
            // When S is fixed, chi isn't computed. Its term is multiplied by a zero dS anyway, so
            // 0 stands in.
            const double chi_lo = varying ? chi[i] : 0.0;
            const double chi_hi = varying ? chi[hi_start + i] : 0.0;
            out(twob + i, j) = (chi_lo * dS + S * J(i, j)) * static_cast<double>(clamp_lo);
            out(twob + ncs + i, j) =
                (chi_hi * dS + S * J(hi_start + i, j)) * static_cast<double>(clamp_hi);
        }
    }
    return out;
}

}  // namespace xafs
