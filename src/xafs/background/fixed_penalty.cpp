#include "xafs/background/fixed_penalty.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <numbers>
#include <string>

#include "xafs/background/low_bin_table.h"
#include "xafs/background/siphash.h"
#include "xafs/background/svd_solve.h"
#include "xafs/forward_fft.h"
#include "xafs/number_format.h"
#include "xafs/numeric.h"
#include "xafs/spline.h"

namespace xafs::fixed {

namespace {

// Amplitude reference of the Fourier residual: bins are scaled by 0.05/sqrt(pi)
// whatever the grid's kstep, so lambda keeps its meaning when kstep changes.
constexpr double kFourierReference = 0.05;
constexpr double kStationarityTolerance = 1e-9;
// The geometry hash reads every knot and data k but only every 16th grid and
// weight value (and the last): the grid follows from kstep and its length,
// the weight from a few settings on it, and equal hashes are always
// confirmed by comparing every value.
constexpr Eigen::Index kHashStride = 16;
// The QR route needs bound * L * eps at most this: the smallest singular
// value then lies well above the SVD route's tolerance L * eps * largest.
constexpr double kRankMargin = 0.5;
constexpr int kSplineDegree = 3;

BackgroundError failure(std::string text) {
    return BackgroundError::linear_solver_failed(std::move(text));
}

bool equal_elements(const Vector& a, const Vector& b) {
    return a.size() == b.size() && (a.array() == b.array()).all();
}

// Penalty rows of the clamped endpoints: `count` samples at each end whose
// weight is non-zero; the two ends may overlap on a short grid.
std::vector<PenaltyRow> endpoint_rows(double lambda, std::int32_t nclamp, std::int32_t clamp_lo,
                                     std::int32_t clamp_hi, std::size_t grid_size) {
    std::vector<PenaltyRow> rows;
    if (!(lambda > 0.0)) return rows;
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::max(nclamp, std::int32_t{0})), grid_size);
    if (count == 0) return rows;
    if (clamp_lo != 0)
        for (std::size_t i = 0; i < count; ++i)
            rows.push_back({i, std::abs(static_cast<double>(clamp_lo))});
    if (clamp_hi != 0)
        for (std::size_t i = grid_size - count; i < grid_size; ++i)
            rows.push_back({i, std::abs(static_cast<double>(clamp_hi))});
    return rows;
}

// True when B (the spline basis on the grid) already equals the cubic
// resampling of the spline's values at the data samples: every interior knot
// inside the data range is one of the samples x[2] .. x[m-3], i.e. a knot of
// the not-a-knot resampling spline as well.
bool knots_on_resampling_knots(const Vector& knots, const Vector& data_k) {
    const Eigen::Index m = data_k.size();
    if (m == 0) return true;
    const double first = data_k[0];
    const double last = data_k[m - 1];
    const auto* begin = data_k.data();
    const auto* end = data_k.data() + m;
    for (Eigen::Index j = 4; j + 4 < knots.size(); ++j) {
        const double t = knots[j];
        if (!(first < t && t < last)) continue;
        const auto* after = std::upper_bound(begin, end, t);
        if (after == begin || *(after - 1) != t) return false;
        const Eigen::Index i = (after - begin) - 1;
        if (!(i >= 2 && i + 2 < m)) return false;
    }
    return true;
}

// The background on the grid per unit coefficient (N x n).
Result<Eigen::MatrixXd, BackgroundError> grid_basis(const Geometry& g, std::size_t ncoef) {
    Eigen::MatrixXd basis = spline::coefficient_jacobian(as_span(g.knots), ncoef, kSplineDegree,
                                                         as_span(g.grid), false);
    if (knots_on_resampling_knots(g.knots, g.data_k)) return basis;
    // Otherwise resample each basis function from its values at the data
    // samples, exactly as the target is resampled from mu.
    const Eigen::MatrixXd at_data = spline::coefficient_jacobian(
        as_span(g.knots), ncoef, kSplineDegree, as_span(g.data_k), false);
    for (Eigen::Index i = 0; i < basis.cols(); ++i) {
        const Vector column = at_data.col(i);
        auto resampled = spline::cubic_resample(as_span(g.data_k), as_span(column), as_span(g.grid));
        if (!resampled) return unexpected(failure(std::move(resampled).error()));
        basis.col(i) = *resampled;
    }
    return basis;
}

// The Fourier rows of y (2·bins values into out): the bins of the weighted y
// summed directly over the samples where it is non-zero, against this
// thread's table of roots. False (out untouched) when the table would be too
// large.
bool fourier_rows_by_direct_sums(const Geometry& g, Eigen::Ref<const Vector> y,
                                 Eigen::Ref<Vector> out) {
    // The transform reads at most nfft samples.
    const auto samples = static_cast<Eigen::Index>(
        std::min(static_cast<std::size_t>(g.grid.size()), g.nfft));
    const Eigen::MatrixXd* table =
        low_bins::thread_table(g.nfft, g.bins(), static_cast<std::size_t>(samples));
    if (table == nullptr) return false;
    thread_local Vector weighted;
    weighted = y.head(samples).cwiseProduct(g.weight.head(samples));
    Eigen::Index first = 0;
    Eigen::Index last = samples;
    while (first < last && weighted[first] == 0.0) ++first;
    while (last > first && weighted[last - 1] == 0.0) --last;
    low_bins::sum_columns(*table, first,
                          {weighted.data() + first, static_cast<std::size_t>(last - first)},
                          {out.data(), static_cast<std::size_t>(out.size())});
    out *= kFourierReference * std::numbers::inv_sqrtpi;
    return true;
}

// The residual of every basis column, its Fourier rows by direct sums over
// the column's support. False (design untouched) when the table would be too
// large.
bool design_by_direct_sums(const Geometry& g, const Eigen::MatrixXd& basis,
                           Eigen::MatrixXd& design) {
    const auto fourier_rows = static_cast<Eigen::Index>(2 * g.bins());
    for (Eigen::Index i = 0; i < basis.cols(); ++i) {
        auto column = design.col(i);
        if (!fourier_rows_by_direct_sums(g, basis.col(i), column.head(fourier_rows))) return false;
        g.penalty_values(basis.col(i), column.tail(column.size() - fourier_rows));
    }
    return true;
}

SingularDecomposition decompose(const Eigen::MatrixXd& design) {
    SingularDecomposition d;
    d.svd.compute(design, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const double largest = d.svd.singularValues().size() > 0 ? d.svd.singularValues()[0] : 0.0;
    d.tolerance = static_cast<double>(design.rows()) * kEpsilon * largest;
    return d;
}

Result<SharedWorkspace, BackgroundError> build_workspace(Geometry g) {
    if (g.knots.size() < 2 * (kSplineDegree + 1))
        return unexpected(failure("underdetermined fixed-penalty system"));
    const auto ncoef = static_cast<std::size_t>(g.knots.size() - (kSplineDegree + 1));
    auto basis = grid_basis(g, ncoef);
    if (!basis) return unexpected(std::move(basis).error());

    const auto n = static_cast<Eigen::Index>(ncoef);
    const auto rows = static_cast<Eigen::Index>(g.residual_size());
    Eigen::MatrixXd design(rows, n);
    if (!design_by_direct_sums(g, *basis, design))
        for (Eigen::Index i = 0; i < n; ++i) design.col(i) = g.residual(basis->col(i));
    if (!design.allFinite()) return unexpected(failure("non-finite fixed-penalty system"));

    // Unit-norm columns: the decomposition then sees the geometry, not the
    // very different magnitudes of the basis functions' transforms.
    Vector scales(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        scales[i] = design.col(i).norm();
        if (!(std::isfinite(scales[i]) && scales[i] != 0.0))
            return unexpected(failure("zero/non-finite design column"));
        design.col(i) /= scales[i];
    }
    if (rows < n) return unexpected(failure("underdetermined fixed-penalty system"));

    auto ws = std::make_shared<Workspace>();
    ws->basis = std::move(*basis);
    ws->qr.compute(design);
    const auto r = ws->qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
    ws->r_inverse = r.solve(Eigen::MatrixXd::Identity(n, n));
    ws->condition_bound = Eigen::MatrixXd(r).norm() * ws->r_inverse.norm();
    ws->full_rank = ws->condition_bound * static_cast<double>(rows) * kEpsilon <= kRankMargin;
    // The workspace serves every condition limit; the SVD is made up front
    // where the default limit would already need it.
    if (!(ws->full_rank && ws->condition_bound <= kAUTOBKDefaults.linear_condition_limit))
        ws->decomposition = decompose(design);
    ws->design = std::move(design);
    ws->column_scales = std::move(scales);
    ws->geometry = std::move(g);
    return SharedWorkspace(std::move(ws));
}

// Least-squares solution of A z = r through the SVD, dropping singular
// values at or below the tolerance.
Vector least_squares(const SingularDecomposition& d, const Vector& r) {
    const auto& svd = d.svd;
    return svd_solve_projected(svd.matrixU().transpose() * r, svd.singularValues(), svd.matrixV(),
                               d.tolerance);
}

// The solution through the SVD after its rank and condition checks.
Result<Vector, BackgroundError> solve_by_svd(const SingularDecomposition& d, const Vector& r,
                                             double limit) {
    const Vector& sigma = d.svd.singularValues();
    const double sigma_max = sigma[0];
    const double sigma_min = sigma[sigma.size() - 1];
    const double condition = sigma_max / sigma_min;
    if (!std::isfinite(sigma_min) || sigma_min <= d.tolerance || condition > limit)
        return unexpected(failure("rank-deficient or ill-conditioned fixed-penalty system (condition " +
                                  format_float(condition) + ")"));
    return least_squares(d, r);
}

// z minimising |A z - r|: through the QR factors when the bound vouches for
// the system, else through the SVD.
Result<Vector, BackgroundError> scaled_solution(const Workspace& ws, const Vector& r, double limit) {
    if (ws.full_rank && ws.condition_bound <= limit) {
        // Q^T r = H_{n-1} ... H_0 r with H_k = I - tau_k v_k v_k^T, v_k = [1; the
        // stored part below the diagonal of column k]: one dot and one update
        // per reflector, applied in place.
        const Eigen::MatrixXd& reflectors = ws.qr.matrixQR();
        const Vector& tau = ws.qr.hCoeffs();
        const Eigen::Index n = ws.r_inverse.cols();
        Vector qtr = r;
        for (Eigen::Index k = 0; k < n; ++k) {
            const Eigen::Index below = qtr.size() - k - 1;
            const auto v = reflectors.col(k).tail(below);
            const double w = tau[k] * (qtr[k] + v.dot(qtr.tail(below)));
            qtr[k] -= w;
            qtr.tail(below) -= w * v;
        }
        return Vector(ws.r_inverse.triangularView<Eigen::Upper>() * qtr.head(n));
    }
    if (ws.decomposition) return solve_by_svd(*ws.decomposition, r, limit);
    return solve_by_svd(decompose(ws.design), r, limit);
}

// The workspace of a geometry, which a newly built workspace takes over.
Result<SharedWorkspace, BackgroundError> obtain_workspace(Geometry geometry, bool use_cache) {
    if (!use_cache) return build_workspace(std::move(geometry));
    const std::uint64_t hash = geometry.hash();
    if (SharedWorkspace hit = cache::CACHE().find(geometry, hash)) return hit;
    auto built = build_workspace(std::move(geometry));
    if (built) cache::CACHE().insert(hash, *built);
    return built;
}

Result<Vector, BackgroundError> solve_unguarded(const AUTOBKSpline& problem,
                                                const AUTOBKSolveSettings& settings) {
    // Sizes, knots, nfft and the memory budget of the residual Jacobian.
    if (const auto why = problem.shape_error()) return unexpected(failure(*why));
    const Vector& y = problem.target;

    auto workspace = obtain_workspace(Geometry::of(problem, settings),
                                      settings.linear_workspace_cache);
    if (!workspace) return unexpected(std::move(workspace).error());
    const Workspace& ws = **workspace;
    const Geometry& geometry = ws.geometry;  // equal to the problem's

    // chi = y - B c has residual r - A_unscaled c, so minimising it is the
    // least-squares problem A z = r in the scaled coefficients z = s .* c.
    const Vector r = geometry.residual(y);
    if (!r.allFinite()) return unexpected(failure("non-finite fixed-penalty system"));

    auto solved = scaled_solution(ws, r, settings.linear_condition_limit);
    if (!solved) return unexpected(std::move(solved).error());
    const Vector& z = *solved;
    // Stationarity of the normal equations: A^T (A z - r) = 0.
    const Vector gradient = ws.design.transpose() * (ws.design * z - r);
    if (!z.allFinite() ||
        !(gradient.norm() <= std::max(r.norm(), 1.0) * kStationarityTolerance))
        return unexpected(failure("fixed-penalty solution failed stationarity/finite validation"));

    const Vector coefficients = z.cwiseQuotient(ws.column_scales);
    return Vector(y - ws.basis * coefficients);
}

}  // namespace

// --- Geometry ------------------------------------------------------------------

Geometry Geometry::of(const AUTOBKSpline& problem, const AUTOBKSolveSettings& settings) {
    Geometry g;
    g.lambda = settings.clamp_lambda;
    g.penalty_rows = endpoint_rows(g.lambda, problem.nclamp, problem.clamp_lo, problem.clamp_hi,
                                  static_cast<std::size_t>(problem.grid.size()));
    g.knots = problem.knots;
    g.data_k = problem.data_k;
    g.grid = problem.grid;
    g.weight = problem.weight;
    g.nfft = problem.nfft;
    g.irbkg = problem.irbkg;
    return g;
}

std::size_t Geometry::bins() const { return std::min(nfft / 2 + 1, irbkg); }

std::size_t Geometry::residual_size() const { return 2 * bins() + penalty_rows.size(); }

Vector Geometry::residual(const Vector& y) const {
    Vector out = Vector::Zero(static_cast<Eigen::Index>(residual_size()));
    auto fourier_rows = static_cast<Eigen::Index>(2 * bins());
    if (!fourier_rows_by_direct_sums(*this, y, out.head(fourier_rows))) {
        // Per-thread scratch: a repeated residual of one length allocates only its result.
        thread_local Vector weighted;
        thread_local HalfSpectrum spectrum;
        weighted = y.cwiseProduct(weight);
        xftf_fast(as_span(weighted), nfft, kFourierReference, spectrum);
        const std::size_t written = FFTUtils::realimg(
            spectrum, bins(), std::span<double>(out.data(), static_cast<std::size_t>(out.size())));
        fourier_rows = static_cast<Eigen::Index>(2 * written);
    }
    penalty_values(y, out.segment(fourier_rows, static_cast<Eigen::Index>(penalty_rows.size())));
    return out;
}

void Geometry::penalty_values(Eigen::Ref<const Vector> y, Eigen::Ref<Vector> out) const {
    if (penalty_rows.empty()) return;
    // Balances the mean square of the endpoint values against the mean
    // square of the 2b Fourier values.
    const double f = std::sqrt(static_cast<double>(2 * bins()) * lambda /
                               static_cast<double>(penalty_rows.size()));
    Eigen::Index row = 0;
    for (const PenaltyRow& p : penalty_rows)
        out[row++] = f * p.weight * y[static_cast<Eigen::Index>(p.index)];
}

bool Geometry::operator==(const Geometry& other) const {
    return lambda == other.lambda && nfft == other.nfft && irbkg == other.irbkg &&
           penalty_rows == other.penalty_rows && equal_elements(knots, other.knots) &&
           equal_elements(data_k, other.data_k) && equal_elements(grid, other.grid) &&
           equal_elements(weight, other.weight);
}

std::uint64_t Geometry::hash() const {
    siphash::WordHasher<1, 3> h(0, 0);
    const auto word = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
    const auto add_all = [&](const Vector& v, Eigen::Index stride) {
        h.add(static_cast<std::uint64_t>(v.size()));
        for (Eigen::Index i = 0; i < v.size(); i += stride) h.add(word(v[i]));
        if (v.size() > 0) h.add(word(v[v.size() - 1]));
    };
    h.add(word(lambda));
    h.add(nfft);
    h.add(irbkg);
    h.add(penalty_rows.size());
    for (const PenaltyRow& p : penalty_rows) {
        h.add(p.index);
        h.add(word(p.weight));
    }
    add_all(knots, 1);
    add_all(data_k, 1);
    add_all(grid, kHashStride);
    add_all(weight, kHashStride);
    return h.finish();
}

// --- settings check, workspace, solve ------------------------------------------

Result<void, BackgroundError> validate(const AUTOBKSolveSettings& settings) {
    if (!(std::isfinite(settings.clamp_lambda) && settings.clamp_lambda >= 0.0))
        return unexpected(failure("clamp_lambda must be finite and nonnegative"));
    const double limit = settings.linear_condition_limit;
    if (!(std::isfinite(limit) && limit >= 1.0))
        return unexpected(failure("linear_condition_limit must be finite and at least one"));
    if (settings.nclamp < 0)
        return unexpected(failure("nclamp must be nonnegative"));
    return {};
}

Result<SharedWorkspace, BackgroundError> workspace_for(const Geometry& geometry, bool use_cache) {
    return obtain_workspace(geometry, use_cache);
}

Result<Vector, BackgroundError> solve(const AUTOBKSpline& problem,
                                      const AUTOBKSolveSettings& settings) {
    try {
        return solve_unguarded(problem, settings);
    } catch (const std::bad_alloc&) {
        return unexpected(failure("out of memory"));
    } catch (const std::exception& e) {
        return unexpected(failure(e.what()));
    }
}

// --- cache -----------------------------------------------------------------------

namespace cache {

namespace {

// Matches the entries holding this geometry.
auto holding(const Geometry& geometry, std::uint64_t hash) {
    return [&geometry, hash](std::uint64_t h, const Workspace& ws) {
        return h == hash && ws.geometry == geometry;
    };
}

}  // namespace

SharedWorkspace WorkspaceCache::find(const Geometry& geometry, std::uint64_t hash) {
    return entries_.find(holding(geometry, hash));
}

void WorkspaceCache::insert(std::uint64_t hash, SharedWorkspace workspace) {
    entries_.insert(hash, std::move(workspace),
                    [](std::uint64_t a, const Workspace& wa, std::uint64_t b, const Workspace& wb) {
                        return a == b && wa.geometry == wb.geometry;
                    });
}

std::optional<std::size_t> WorkspaceCache::position(const Geometry& geometry) {
    return entries_.position(holding(geometry, geometry.hash()));
}

std::size_t WorkspaceCache::size() { return entries_.size(); }

WorkspaceCache& CACHE() {
    static WorkspaceCache instance;
    return instance;
}

}  // namespace cache

}  // namespace xafs::fixed
