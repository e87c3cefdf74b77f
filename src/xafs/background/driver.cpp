// AUTOBK background removal: from mu(E) to chi(k) on a uniform k grid. A
// cubic B-spline in k is fitted as the atomic background so that the
// background-subtracted signal has as little low-R Fourier content as
// possible; chi = (mu - background) / edge_step on the grid.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "xafs/background.h"
#include "xafs/background/autobk_spline.h"
#include "xafs/background/driver.h"
#include "xafs/background/fixed_penalty.h"
#include "xafs/input_checks.h"
#include "xafs/interpolate.h"
#include "xafs/mathutils.h"
#include "xafs/number_format.h"
#include "xafs/numeric.h"
#include "xafs/spline.h"
#include "xafs/window.h"

namespace xafs {

namespace {

using Policy = AUTOBKClampScalePolicy;

// k^2 = kEnergyToK * (E - e0), k in 1/angstrom and E in eV.
constexpr double kEnergyToK = 0.26246842396479836;
// The grid count is floor(kmax / kstep + 1.01), so the grid runs from 0 up to kmax inclusive. For
// example, kmax = 15 and kstep = 0.05 give floor(300 + 1.01) = 301 points. The extra 0.01 keeps a
// quotient such as 299.9999 from losing its last point.
constexpr double kGridCountOffset = 1.01;
// Legacy policies divide by max(step, 1e-12), so a zero or negative edge step becomes this tiny
// positive value rather than being rejected.
constexpr double kLegacyEdgeFloor = 1e-12;
// Each anchor value averages the nearest sample with the samples this many places below and above
// it.
constexpr Eigen::Index kAnchorNeighbourhood = 5;
constexpr std::int64_t kMinCoefficients = 5;
constexpr std::int64_t kMaxCoefficients = 128;
constexpr int kSplineOrder = 3;
// Resource bound: the grid count is an allocation, checked as a float before
// anything is converted or allocated (nfft is bounded by kMaxNfft).
constexpr double kMaxGridPoints = 1 << 20;

// Wraps a message as the generic background failure used by the checks in this file.
BackgroundError failed(const std::string& text) { return BackgroundError::failed(text); }

// --- the measured arrays -----------------------------------------------------------

Result<void, BackgroundError> check_data(const Vector& energy, const Vector& mu) {
    if (auto ok = check_energy_mu(as_span(energy), as_span(mu)); !ok)
        return unexpected(BackgroundError::from(ok.error()));
    return {};
}

// --- settings that need no data --------------------------------------------------

Result<void, BackgroundError> check_settings(const AUTOBK& s) {
    // FixedPenalty is checked before any data is read: it needs the LinearDirect solver and must
    // pass fixed::validate.
    if (*s.clamp_scale_policy == Policy::FixedPenalty) {
        if (*s.solver != AUTOBKSolver::LinearDirect)
            return unexpected(BackgroundError::linear_solver_failed(
                "FixedPenalty requires LinearDirect; select Fixed or TwoPass for legacy solvers"));
        if (auto ok = fixed::validate(s); !ok) return ok;
    }
    // The negated comparisons also reject NaN, which fails every ordered comparison.
    if (!(std::isfinite(*s.rbkg) && *s.rbkg > 0.0))
        return unexpected(BackgroundError::invalid_rbkg(*s.rbkg));
    if (!(std::isfinite(*s.kstep) && *s.kstep > 0.0))
        return unexpected(failed("invalid kstep: " + format_float(*s.kstep)));
    // nfft must lie in 1 .. kMaxNfft; the bound also limits later transform sizes.
    if (!(*s.nfft >= 1 && static_cast<std::size_t>(*s.nfft) <= kMaxNfft))
        return unexpected(failed("invalid nfft: " + std::to_string(*s.nfft)));
    return {};
}

// --- E0 and the edge step ----------------------------------------------------------

struct Edge {
    double e0 = 0.0;
    double step = 0.0;  // as the policy uses it
};

// Resolves E0 and the edge step, writing the chosen E0 back into s.ek0. It may run the
// normalization, which fills its own E0 and step in place.
Result<Edge, BackgroundError> resolve_edge(AUTOBK& s, const Vector& energy, const Vector& mu,
                                           NormalizationMethod& normalization) {
    std::optional<double>& norm_e0 = method_e0(normalization);
    const std::optional<double>& norm_step = method_edge_step(normalization);

    // An ek0 that is not a finite energy inside the scan cannot place the
    // edge; it is dropped together with the normalization E0 it seeded.
    if (s.ek0) {
        const double lo = energy.minCoeff();
        const double hi = energy.maxCoeff();
        if (!(std::isfinite(*s.ek0) && lo <= *s.ek0 && *s.ek0 <= hi)) {
            s.ek0.reset();
            norm_e0.reset();
        }
    }
    // Normalization runs only when the step is missing, or when neither ek0 nor the normalization
    // supplies an E0; otherwise the existing values are kept.
    if (!norm_step || (!norm_e0 && !s.ek0))
        if (auto ok = normalize(normalization, energy, mu); !ok)
            return unexpected(BackgroundError::from(ok.error()));

    // A valid ek0 takes precedence over the normalization's E0.
    const std::optional<double> e0 = s.ek0 ? s.ek0 : norm_e0;
    if (!e0) return unexpected(BackgroundError::from(DataError::missing_data("ek0/e0")));
    s.ek0 = *e0;
    if (!norm_step) return unexpected(BackgroundError::from(DataError::missing_data("edge_step")));
    const double step = *norm_step;
    if (!std::isfinite(step)) return unexpected(failed("edge_step is not finite: " + format_float(step)));
    if (*s.clamp_scale_policy == Policy::FixedPenalty) {
        if (!(step > 0.0)) return unexpected(failed("FixedPenalty requires a positive edge step"));
        return Edge{*e0, step};
    }
    // Legacy path: any finite step is accepted, then floored at kLegacyEdgeFloor.
    return Edge{*e0, std::max(step, kLegacyEdgeFloor)};
}

// --- k of the data, the grid, the fit region ----------------------------------------

struct KAxis {
    Eigen::Index iemin = 0;  // first sample converted to k
    Vector data_k;           // k of samples iemin .. n-1, ascending
    double kmax = 0.0;       // effective upper bound of the fit
    Vector grid;             // j * kstep, j = 0 .. N-1
    Eigen::Index fit_size = 0;  // samples iemin .. iemin + fit_size - 1 form the fit region
};

Result<KAxis, BackgroundError> build_k_axis(const AUTOBK& s, const Vector& energy, double e0) {
    const Eigen::Index n = energy.size();
    KAxis axis;
    // upper_bound finds the first sample above e0, so one less is the last sample at or below it.
    // It is clamped to 0 when every sample lies above e0. For example, energies 7100, 7110, 7120
    // with e0 = 7112 give index 2, so iemin = 1.
    const Eigen::Index at_or_below_e0 =
        std::upper_bound(energy.data(), energy.data() + n, e0) - energy.data();
    axis.iemin = std::max<Eigen::Index>(at_or_below_e0 - 1, 0);

    axis.data_k.resize(n - axis.iemin);
    for (Eigen::Index i = axis.iemin; i < n; ++i) {
        const double d = energy[i] - e0;
        // The signed square root gives samples below E0 a negative k, so data_k stays ascending.
        // In the example above, 7110 maps to about -0.72.
        const double sign = d > 0.0 ? 1.0 : (d < 0.0 ? -1.0 : 0.0);
        axis.data_k[i - axis.iemin] = sign * std::sqrt(std::abs(d) * kEnergyToK);
    }
    const double largest = axis.data_k[axis.data_k.size() - 1];
    // A user kmax is clamped to [0, largest data k]; without one, the last data k is used.
    axis.kmax = s.kmax ? std::fmax(0.0, std::fmin(*s.kmax, largest)) : largest;
    if (!(*s.kmin < axis.kmax))
        return unexpected(BackgroundError::insufficient_k_range(*s.kmin, axis.kmax));

    const double kstep = *s.kstep;
    const double count = std::floor(axis.kmax / kstep + kGridCountOffset);
    // Written as a negated comparison so that NaN or infinite counts are rejected before
    // dvector_arange allocates.
    if (!(count <= kMaxGridPoints)) return unexpected(failed("invalid kstep: " + format_float(kstep)));
    axis.grid = dvector_arange(count) * kstep;
    if (axis.grid.size() < 2)
        return unexpected(BackgroundError::from(
            DataError::insufficient_data(2, static_cast<std::size_t>(axis.grid.size()))));

    // Converts kmax back to an energy, then takes the first sample above it. iemax is one past
    // that sample, capped at n, so the fit region reaches one sample beyond kmax where the data
    // allows.
    const double e_max = e0 + axis.kmax * axis.kmax / kEnergyToK;
    const Eigen::Index p = std::upper_bound(energy.data(), energy.data() + n, e_max) - energy.data();
    const Eigen::Index iemax = std::min(std::max<Eigen::Index>(p, 1) + 1, n);
    // Requires iemax - iemin >= 2, so the fit region holds at least two samples.
    if (!(iemax - 1 > axis.iemin))
        return unexpected(BackgroundError::from(DataError::insufficient_data(3, 1)));
    axis.fit_size = iemax - axis.iemin;
    return axis;
}

// --- the objective's weight ----------------------------------------------------------

Result<Vector, BackgroundError> objective_weight(const AUTOBK& s, const KAxis& axis) {
    // The window spans [kmin, kmax] with dk as the taper on both sides. The weight is k^kweight
    // times the window on each grid point.
    auto window = ftwindow(axis.grid, *s.kmin, axis.kmax, *s.dk, *s.dk, s.window);
    if (!window) return unexpected(BackgroundError::from(window.error()));
    Vector weight(axis.grid.size());
    for (Eigen::Index j = 0; j < weight.size(); ++j)
        weight[j] = integer_power(axis.grid[j], *s.kweight) * (*window)[j];
    return weight;
}

// --- the spline problem and its solution ----------------------------------------------

struct SplineStart {
    Vector knots;
    Vector coefficients;
};

// FixedPenalty takes cubic knots from the anchor k values and zero coefficients, because its
// linear solve needs no start. The other policies start from the interpolating cubic spline
// through the anchors.
Result<SplineStart, BackgroundError> spline_start(Policy policy,
                                                  const autobk_detail::Anchors& anchors) {
    if (policy == Policy::FixedPenalty) {
        auto knots = spline::cubic_knots(as_span(anchors.k));
        if (!knots) return unexpected(failed(knots.error()));
        return SplineStart{std::move(*knots), Vector::Zero(anchors.k.size())};
    }
    auto fitted = spline::interpolate(as_span(anchors.k), as_span(anchors.value), kSplineOrder);
    if (!fitted) return unexpected(failed(fitted.error()));
    return SplineStart{std::move(fitted->knots), std::move(fitted->coefficients)};
}

// Only FixedPenalty divides the resampled mu by the edge step here, because fixed::solve returns
// chi directly. The other policies divide after solving, in solve_chi.
Result<Vector, BackgroundError> grid_target(Policy policy, const KAxis& axis, const Vector& mu,
                                            double edge) {
    const Vector fit_k = axis.data_k.head(axis.fit_size);
    const Vector fit_mu = mu.segment(axis.iemin, axis.fit_size);
    if (policy == Policy::FixedPenalty) {
        auto resampled = spline::cubic_resample(as_span(fit_k), as_span(fit_mu), as_span(axis.grid));
        if (!resampled) return unexpected(failed(resampled.error()));
        return Vector(*resampled / edge);
    }
    auto interpolated = MathUtils::interpolate(axis.grid, as_span(fit_k), as_span(fit_mu));
    if (!interpolated) return unexpected(BackgroundError::from(interpolated.error()));
    return std::move(*interpolated);
}

Result<Vector, BackgroundError> solve_chi(AUTOBK& s, AUTOBKSpline problem, Policy policy,
                                          double edge) {
    if (policy == Policy::FixedPenalty) return fixed::solve(problem, s);
    auto solved = s.solve_spline_problem(std::move(problem));
    if (!solved) return unexpected(std::move(solved).error());
    // The legacy result is spline_eval of the solved problem on the grid, scaled by the edge step
    // to give chi.
    const Vector residual = spline_eval(solved->target, solved->knots, solved->coefficients,
                                        solved->order, solved->grid);
    return Vector(residual / edge);
}

// Steps that need neither the normalization nor anything derived from it.
Result<void, BackgroundError> resolve_and_check(AUTOBK& s, const Vector& energy, const Vector& mu) {
    // fill_parameter must run first: the checks that follow dereference the record's optional
    // settings.
    s.fill_parameter();
    if (auto ok = check_data(energy, mu); !ok) return ok;
    return check_settings(s);
}

Result<void, BackgroundError> remove_background(AUTOBK& s, const Vector& energy, const Vector& mu,
                                                NormalizationMethod& normalization) {
    const Policy policy = *s.clamp_scale_policy;
    // The order matters. E0 fixes the k axis, the k axis fixes the weight and the anchors, and the
    // anchors fix the knots that the target and the solver use.
    auto edge = resolve_edge(s, energy, mu, normalization);
    if (!edge) return unexpected(std::move(edge).error());

    auto axis = build_k_axis(s, energy, edge->e0);
    if (!axis) return unexpected(std::move(axis).error());
    auto weight = objective_weight(s, *axis);
    if (!weight) return unexpected(std::move(weight).error());

    const autobk_detail::SplineCounts counts = autobk_detail::spline_counts(s, axis->kmax);
    // mu.tail keeps mu aligned with data_k, both starting at sample iemin.
    auto anchors = autobk_detail::place_anchors(axis->data_k, mu.tail(axis->data_k.size()),
                                                *s.kmin, axis->kmax, counts.nspl);
    if (!anchors) return unexpected(std::move(anchors).error());
    if (auto ok = AUTOBK::build_knot_domain(anchors->k); !ok) return ok;

    auto start = spline_start(policy, *anchors);
    if (!start) return unexpected(std::move(start).error());
    auto target = grid_target(policy, *axis, mu, edge->step);
    if (!target) return unexpected(std::move(target).error());

    Eigen::MatrixXd jacobian;
    // The spline Jacobian is built only for the iterative solvers. It is negated because the
    // fitted quantity is the target minus the spline.
    if (*s.solver != AUTOBKSolver::LinearDirect)
        jacobian = -splev_jacobian(as_span(start->knots), as_span(start->coefficients),
                                   kSplineOrder, as_span(axis->grid), kClampToKnotRange);

    AUTOBKSpline problem;
    problem.coefficients = std::move(start->coefficients);
    problem.knots = std::move(start->knots);
    problem.data_k = axis->data_k.head(axis->fit_size);
    problem.target = std::move(*target);
    problem.grid = axis->grid;
    problem.weight = std::move(*weight);
    problem.spline_jacobian = std::move(jacobian);
    problem.order = kSplineOrder;
    // At least one low-R bin is always suppressed, even when spline_counts yields 0.
    problem.irbkg = static_cast<std::size_t>(std::max(counts.irbkg, std::int32_t{1}));
    problem.nfft = static_cast<std::size_t>(*s.nfft);
    problem.kstep = *s.kstep;
    problem.kweight = *s.kweight;
    problem.nclamp = *s.nclamp;
    problem.clamp_lo = *s.clamp_lo;
    problem.clamp_hi = *s.clamp_hi;

    auto chi = solve_chi(s, std::move(problem), policy, edge->step);
    if (!chi) return unexpected(std::move(chi).error());
    // k and chi are replaced only after a successful solve, but s.ek0 has already been overwritten
    // by resolve_edge.
    s.k = std::move(axis->grid);
    s.chi = std::move(*chi);
    return {};
}

}  // namespace

// --- counts and anchors ---------------------------------------------------------------

namespace autobk_detail {

// Worked example: rbkg = 1, kmin = 0, kmax = 15, nfft = 2048, kstep = 0.05. Then rgrid = pi /
// 102.4 ≈ 0.0307, and since rbkg >= 2·rgrid, rstep = rgrid. nspl0 = floor(30/pi) = 9 and x = 9·pi
// / (2·0.0307·15) + 1 ≈ 31.7. FixedPenalty gives irbkg = 31 (floor), the other policies give 32
// (round), and nspl = 10.
SplineCounts spline_counts(const AUTOBK& s, double kmax_eff) {
    const double span = kmax_eff - *s.kmin;
    const double rgrid = std::numbers::pi / (static_cast<double>(*s.nfft) * *s.kstep);
    // R resolution of the cutoff: a cutoff below two R steps counts two.
    const double rstep = *s.rbkg < 2.0 * rgrid ? 2.0 * rgrid : rgrid;
    const std::int32_t nspl0 = saturate_cast<std::int32_t>(std::floor(2.0 * *s.rbkg * span / std::numbers::pi));
    const double x = static_cast<double>(nspl0) * std::numbers::pi / (2.0 * rstep * span) + 1.0;
    SplineCounts counts;
    counts.irbkg = saturate_cast<std::int32_t>(
        *s.clamp_scale_policy == Policy::FixedPenalty ? std::floor(x) : std::round(x));
    const std::int64_t wanted = s.nknots ? std::int64_t{*s.nknots} : std::int64_t{nspl0} + 1;
    // Computed in 64 bits so that nspl0 + 1 cannot overflow before the clamp to 5 .. 128. An
    // explicit nknots is clamped the same way.
    counts.nspl = static_cast<Eigen::Index>(std::clamp(wanted, kMinCoefficients, kMaxCoefficients));
    return counts;
}

Result<Anchors, BackgroundError> place_anchors(const Vector& data_k, const Vector& mu, double kmin,
                                               double kmax_eff, Eigen::Index nspl) {
    const double span = kmax_eff - kmin;
    const Eigen::Index last = data_k.size() - 1;
    Anchors anchors{Vector(nspl), Vector(nspl)};
    for (Eigen::Index i = 0; i < nspl; ++i) {
        // nspl is at least 5 when it comes from spline_counts, so nspl - 1 is never zero. For
        // example, kmin = 0, kmax = 15, nspl = 10 gives targets 0, 1.667, ..., 15.
        const double q = kmin + static_cast<double>(i) * span / static_cast<double>(nspl - 1);
        auto nearest = index_nearest_sorted(as_span(data_k), q);
        if (!nearest) return unexpected(BackgroundError::from(nearest.error()));
        const auto ik = static_cast<Eigen::Index>(*nearest);
        const Eigen::Index i1 = std::min(last, ik + kAnchorNeighbourhood);
        const Eigen::Index i2 = std::max<Eigen::Index>(0, ik - kAnchorNeighbourhood);
        anchors.k[i] = data_k[ik];
        // Weights are 2:1:1 over 4. Near either end of the data, i1 or i2 clamps onto ik itself,
        // so the centre sample then counts three times.
        anchors.value[i] = (2.0 * mu[ik] + mu[i1] + mu[i2]) * 0.25;
    }
    return anchors;
}

}  // namespace autobk_detail

// Any exception from the steps, including allocation failure, is returned as a BackgroundError
// instead of propagating to the caller.
Result<void, BackgroundError> AUTOBK::calc_background(const Vector& energy, const Vector& mu,
                                                      NormalizationMethod& normalization) {
    try {
        if (auto ok = resolve_and_check(*this, energy, mu); !ok) return ok;
        return remove_background(*this, energy, mu, normalization);
    } catch (const std::bad_alloc&) {
        return unexpected(BackgroundError::failed("out of memory"));
    } catch (const std::exception& e) {
        return unexpected(BackgroundError::failed(e.what()));
    }
}

Result<void, BackgroundError> AUTOBK::calc_background(
    const Vector& energy, const Vector& mu, std::optional<NormalizationMethod>& normalization) {
    try {
        if (auto ok = resolve_and_check(*this, energy, mu); !ok) return ok;
        // Without a selection, normalize with automatic settings seeded with ek0.
        if (!normalization) {
            PrePostEdge automatic;
            automatic.e0 = ek0;
            normalization = NormalizationMethod(std::move(automatic));
        }
        return remove_background(*this, energy, mu, *normalization);
    } catch (const std::bad_alloc&) {
        return unexpected(BackgroundError::failed("out of memory"));
    } catch (const std::exception& e) {
        return unexpected(BackgroundError::failed(e.what()));
    }
}

}  // namespace xafs
