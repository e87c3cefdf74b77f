// Fixed-penalty AUTOBK solver: the background spline that minimises the
// low-R Fourier content of the weighted chi plus a fixed-strength mean-square
// penalty on the clamped endpoint samples. The objective is linear in the
// spline coefficients, so one least-squares solve of the column-scaled design
// gives them. Everything that depends only on the problem's geometry
// is kept in a process-wide cache of workspaces shared by spectra measured on
// the same grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>
#include <Eigen/QR>
#include <Eigen/SVD>

#include "xafs/background.h"
#include "xafs/background/autobk_spline.h"
#include "xafs/background/mru_cache.h"
#include "xafs/errors.h"
#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs::fixed {

// An endpoint sample of chi that the penalty pulls towards zero.
struct PenaltyRow {
    std::size_t index = 0;  // grid index
    double weight = 0.0;
    bool operator==(const PenaltyRow&) const = default;
};

// Everything the design matrix depends on; never any measured data.
struct Geometry {
    Vector knots;
    Vector data_k;  // k of the fit-region samples
    Vector grid;    // uniform k grid
    Vector weight;  // k^kweight times the window, on the grid
    std::vector<PenaltyRow> penalty_rows;
    std::size_t nfft = 0;
    std::size_t irbkg = 0;
    double lambda = 0.0;

    // Geometry of a problem under the given settings: the penalty rows follow
    // from nclamp, clamp_lo, clamp_hi and clamp_lambda.
    static Geometry of(const AUTOBKSpline& problem, const AUTOBKSolveSettings& settings);

    // Number of Fourier bins in the residual: min(nfft/2 + 1, irbkg).
    std::size_t bins() const;
    // Residual length L = 2 * bins() + number of penalty rows.
    std::size_t residual_size() const;

    // Interleaved real and imaginary parts of the first bins() bins of the
    // transform of y*weight (amplitude reference 0.05), followed by the
    // scaled penalty rows f*weight_r*y[index_r], f = sqrt(2b*lambda/P).
    // Requires y to have the grid's length.
    Vector residual(const Vector& y) const;
    // The scaled penalty rows of y alone, into out (one value per row).
    void penalty_values(Eigen::Ref<const Vector> y, Eigen::Ref<Vector> out) const;

    // Element-wise ==; a NaN anywhere never matches.
    bool operator==(const Geometry& other) const;
    // SipHash-1-3 of the fields (the grid and weight sampled), with -0.0
    // taken as 0.0, so that equal geometries hash alike.
    std::uint64_t hash() const;
};

// Singular values and vectors of the scaled design, with the threshold
// below which a singular value is dropped from the solve.
struct SingularDecomposition {
    Eigen::JacobiSVD<Eigen::MatrixXd> svd;
    double tolerance = 0.0;  // L * eps * largest singular value
};

// The geometry-only part of a solve; immutable once built.
//
// The solve goes through the QR factors A = QR as long as the bound
// ||R||_F * ||R^-1||_F, never below the condition number, shows the system
// well within the condition limit and of full rank; only then are no
// singular values dropped and the SVD solution equals the QR one. Otherwise
// it goes through the SVD of A, kept here when the bound exceeds the default
// limit, else made for that solve.
struct Workspace {
    Geometry geometry;
    Eigen::MatrixXd basis;   // N x n: the background on the grid per unit coefficient
    Eigen::MatrixXd design;  // L x n: residual of each basis column, divided by its scale
    Vector column_scales;    // n: norms of the unscaled design columns
    Eigen::HouseholderQR<Eigen::MatrixXd> qr;
    Eigen::MatrixXd r_inverse;      // n x n, upper triangular
    double condition_bound = 0.0;   // ||R||_F * ||R^-1||_F; +inf or NaN when R is singular
    bool full_rank = false;         // the bound guarantees no singular value is dropped
    std::optional<SingularDecomposition> decomposition;
};

using SharedWorkspace = std::shared_ptr<const Workspace>;

// Checks the settings the solver depends on, before any data is touched.
Result<void, BackgroundError> validate(const AUTOBKSolveSettings& settings);

// The workspace of a geometry: from the cache when use_cache and an equal
// geometry is held there, else built (and inserted when use_cache).
Result<SharedWorkspace, BackgroundError> workspace_for(const Geometry& geometry, bool use_cache);

// chi on the grid (the problem's target minus the fitted background).
Result<Vector, BackgroundError> solve(const AUTOBKSpline& problem,
                                      const AUTOBKSolveSettings& settings);

namespace cache {

inline constexpr std::size_t kCapacity = 8;

// Most recently used first, at most kCapacity entries after every insertion.
// Each entry keeps its geometry's hash beside it: a lookup compares whole
// geometries only where the hash matches (hashing comes before the lock).
class WorkspaceCache {
public:
    WorkspaceCache() : entries_(kCapacity) {}
    // hash must be geometry.hash().
    SharedWorkspace find(const Geometry& geometry, std::uint64_t hash);
    void insert(std::uint64_t hash, SharedWorkspace workspace);
    // Position of the first entry with an equal geometry, for inspection.
    std::optional<std::size_t> position(const Geometry& geometry);
    std::size_t size();

private:
    MruCache<std::uint64_t, Workspace> entries_;
};

// The process-wide cache, created empty on first use.
WorkspaceCache& CACHE();

}  // namespace cache

}  // namespace xafs::fixed
