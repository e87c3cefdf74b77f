// The AUTOBK least-squares problem: a cubic B-spline background whose
// coefficients are fitted so that chi = target − spline has as little low-R
// Fourier content as possible, optionally with scaled endpoint samples of chi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "xafs/errors.h"
#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs {

class LinearWorkspace;

// The problem record that background removal builds and hands to a solver;
// a solver takes it by value and returns it with solved coefficients.
//
// Residual of coefficients c, with chi = target − spline_c(grid) (length N):
//   rows 0 … 2b−1   Re/Im interleaved of the first b bins of
//                   xftf_fast(chi·weight, nfft, kstep), b = min(nfft/2+1, irbkg);
//   then nc rows    chi_i · clamp_lo · S   for i = 0 … nc−1,
//   then nc rows    chi_i · clamp_hi · S   for i = N−1−nc … N−2,
// with nc = min(nclamp, N−1) when nclamp ≥ 1 and N ≥ 2 (else no endpoint rows)
// and the clamp scale S = 1 + 100·mean(Fourier rows²) unless given.
struct AUTOBKSpline {
    Vector coefficients;  // n spline coefficients: start values in, solution out
    Vector knots;         // cubic knot vector
    Vector data_k;        // k of the fit-region samples
    Vector target;        // signal on the grid that the spline is subtracted from
    Vector grid;          // uniform k grid, k_j = j·kstep
    Vector weight;        // k_j^kweight times the window
    // ∂chi(k_j)/∂c_i = −∂spline(k_j)/∂c_i (N × n), or empty; rebuilt from the
    // knots whenever its shape is not N × n.
    Eigen::MatrixXd spline_jacobian;
    std::size_t order = 3;
    std::size_t irbkg = 1;  // low-R Fourier bins in the residual
    std::size_t nfft = 2048;
    double kstep = 0.05;
    std::int32_t kweight = 1;  // already contained in weight
    std::int32_t nclamp = 0;
    std::int32_t clamp_lo = 0;
    std::int32_t clamp_hi = 1;

    // --- geometry -------------------------------------------------------
    std::size_t coefficient_count() const { return static_cast<std::size_t>(coefficients.size()); }
    std::size_t grid_size() const { return static_cast<std::size_t>(grid.size()); }
    std::size_t fourier_bin_count() const;  // b
    std::size_t clamp_count() const;        // nc
    std::size_t residual_length() const;    // L = 2b + 2·nc
    // Why the record cannot be solved (inconsistent sizes, unusable knots or
    // nfft), or nothing. The objective below assumes a record that passes.
    std::optional<std::string> shape_error() const;

    // --- objective ------------------------------------------------------
    Vector chi_for_coefs(const Vector& c) const;
    // 2b values: Re F0, Im F0, Re F1, … of the weighted chi.
    Vector fft_residual_head(const Vector& chi) const;
    double clamp_scale(const Vector& c) const;
    Vector residual_vec_with_scale(const Vector& c, std::optional<double> scale) const;
    // Exact L × n derivative of residual_vec_with_scale(c, scale); without a
    // scale (and with endpoint rows) it includes the dependence of S on c.
    Eigen::MatrixXd residual_jacobian_with_scale(const Vector& c,
                                                 std::optional<double> scale) const;
    // The N × n Jacobian of chi with respect to the coefficients.
    Eigen::MatrixXd chi_jacobian() const;

    // --- direct linear solve (the residual is affine in c for a fixed S) --
    Result<Vector, BackgroundError> solve_linear_direct_for_scale(
        bool use_cache, double scale, double ridge, double condition_limit,
        double residual_ratio_limit) const;
    // residual_jacobian_with_scale(c, scale), which depends only on the
    // geometry; shared with the process-wide design cache when use_cache.
    std::shared_ptr<const Eigen::MatrixXd> linear_design_matrix(double scale,
                                                                bool use_cache) const;
    // The same design with the memo of its ridge decompositions.
    std::shared_ptr<const LinearWorkspace> linear_workspace(double scale, bool use_cache) const;
};

// target − spline(grid) for the given coefficients.
Vector spline_eval(const Vector& target, const Vector& knots, const Vector& coefficients,
                   std::size_t order, const Vector& grid);

}  // namespace xafs
