// Pre/post-edge normalization.
//
// A line fitted to mu * E^nv below the edge (divided by E^nv again) is the
// pre-edge baseline; a polynomial fitted to mu - pre_edge above the edge,
// added to the baseline, is the post-edge curve. Their difference at E0 is
// the edge step; norm = (mu - pre_edge) / step, and flat additionally
// removes the post-edge trend above E0.
#include "xafs/normalization.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "xafs/edge.h"
#include "xafs/input_checks.h"
#include "xafs/mathutils.h"
#include "xafs/polyfit.h"

namespace xafs {

namespace {

constexpr double kMinEdgeStep = 1e-12;
constexpr std::int32_t kMaxPolyorder = 5;

// Automatic fit ranges are multiples of these (eV).
constexpr double kFinePreEdgeGrid = 2.0;    // E0 within the first 20 samples
constexpr double kCoarsePreEdgeGrid = 5.0;  // otherwise
constexpr std::size_t kFinePreEdgeSamples = 20;
constexpr double kRangeGrid = 5.0;
constexpr double kMaxAutoNormStart = 25.0;

// Largest i with energy[i] <= value, or 0 when there is none (or value is NaN).
std::size_t index_at_or_below(const Vector& energy, double value) {
    if (std::isnan(value)) return 0;
    const double* begin = energy.data();
    const double* above = std::upper_bound(begin, begin + energy.size(), value);
    return above == begin ? 0 : static_cast<std::size_t>(above - begin) - 1;
}

Result<std::size_t, NormalizationError> nearest_index(const Vector& energy, double value) {
    auto index = index_nearest_sorted(as_span(energy), value);
    if (!index) return unexpected(NormalizationError::from(index.error()));
    return *index;
}

// E^n for the Victoreen pre-edge model; exactly 1 for n = 0.
double victoreen_power(double energy, double exponent) {
    return exponent == 0.0 ? 1.0 : std::pow(energy, exponent);
}

// Degree of the post-edge polynomial for a fit range of `span` eV.
std::int32_t auto_polyorder(double span) {
    if (span < 50) return 0;
    if (span < 350) return 1;
    return 2;
}

// The (energy, mu) pairs in which both values are finite, in input order.
void keep_finite_pairs(const Vector& energy, const Vector& mu, Vector& kept_energy,
                       Vector& kept_mu) {
    kept_energy.resize(energy.size());
    kept_mu.resize(mu.size());
    Eigen::Index kept = 0;
    for (Eigen::Index i = 0; i < energy.size(); ++i) {
        if (!std::isfinite(energy[i]) || !std::isfinite(mu[i])) continue;
        kept_energy[kept] = energy[i];
        kept_mu[kept] = mu[i];
        ++kept;
    }
    kept_energy.conservativeResize(kept);
    kept_mu.conservativeResize(kept);
}

bool all_pairs_finite(const Vector& energy, const Vector& mu) {
    return energy.allFinite() && mu.allFinite();
}

// fill_parameter on inputs that passed validate_inputs.
Result<void, NormalizationError> resolve_settings(PrePostEdge& s, const Vector& energy,
                                                  const Vector& mu) {
    const Eigen::Index n = energy.size();
    const double first = energy[0];
    const double last = energy[n - 1];

    // E0: a given value inside [E[0], E[n-2]] is kept, anything else is
    // replaced by the detected edge.
    const bool e0_usable =
        s.e0 && std::isfinite(*s.e0) && first <= *s.e0 && *s.e0 <= energy[n - 2];
    if (!e0_usable) {
        auto found = find_e0(energy, mu);
        if (!found) return unexpected(NormalizationError::failed(found.error()));
        s.e0 = *found;
    }
    auto ie0 = nearest_index(energy, *s.e0);
    if (!ie0) return unexpected(std::move(ie0).error());
    // Automatic ranges are offsets from the sample nearest E0.
    const double v = energy[static_cast<Eigen::Index>(*ie0)];

    s.n_victoreen = s.n_victoreen.value_or(0);

    const double pre_grid = *ie0 <= kFinePreEdgeSamples ? kFinePreEdgeGrid : kCoarsePreEdgeGrid;
    const double pre_start = s.pre_edge_start.value_or(
        std::fmax(pre_grid * std::round((energy[1] - v) / pre_grid), first - v));
    const double pre_end = s.pre_edge_end.value_or(kRangeGrid * std::round(pre_start / 15));

    const double post_end =
        s.norm_end.value_or(std::fmin(kRangeGrid * std::round((last - v) / kRangeGrid), last - v));
    double post_start =
        s.norm_start.value_or(std::fmin(kRangeGrid * std::round(post_end / 15), kMaxAutoNormStart));
    double post_stop = post_end;
    if (post_start > post_stop + 5) std::swap(post_start, post_stop);
    post_start = std::fmin(post_start, post_stop - 10);

    const std::int32_t degree =
        s.norm_polyorder ? std::clamp(*s.norm_polyorder, std::int32_t{0}, kMaxPolyorder)
                         : auto_polyorder(post_stop - post_start);

    s.pre_edge_start = std::fmin(pre_start, pre_end);
    s.pre_edge_end = std::fmax(pre_start, pre_end);
    s.norm_start = post_start;
    s.norm_end = post_stop;
    s.norm_polyorder = degree;
    return {};
}

// Pre-edge baseline over the whole scan: a line fitted to mu * E^nv on the
// samples of [p1, p2], divided by E^nv.
Result<Vector, NormalizationError> pre_edge_baseline(const Vector& energy, const Vector& mu,
                                                     double e0, double start, double end,
                                                     std::int32_t nv) {
    const std::size_t n = static_cast<std::size_t>(energy.size());
    const double p1 = e0 + start;
    const double p2 = e0 + end;
    const std::size_t i1 = index_at_or_below(energy, p1);
    auto nearest = nearest_index(energy, p2);
    if (!nearest) return unexpected(std::move(nearest).error());
    std::size_t i2 = *nearest;
    if (i2 <= i1 || i2 - i1 < 2) {
        i2 = i1 + 2;
        if (i2 > n) return unexpected(NormalizationError::pre_edge_fit_failed(p1, p2));
    }

    const double exponent = static_cast<double>(nv);
    std::vector<double> xs, ys;
    xs.reserve(i2 - i1);
    ys.reserve(i2 - i1);
    for (std::size_t i = i1; i < i2; ++i) {
        const double x = energy[static_cast<Eigen::Index>(i)];
        const double y = mu[static_cast<Eigen::Index>(i)] * victoreen_power(x, exponent);
        if (std::isfinite(x) && std::isfinite(y)) {
            xs.push_back(x);
            ys.push_back(y);
        }
    }
    if (xs.size() < 2) return unexpected(NormalizationError::pre_edge_fit_failed(p1, p2));

    auto line = polyfit(xs, ys, 1);
    if (!line) return unexpected(NormalizationError::failed(line.error()));
    const double c0 = (*line)[0], c1 = (*line)[1];

    Vector baseline(energy.size());
    for (Eigen::Index i = 0; i < energy.size(); ++i)
        baseline[i] = (c0 + c1 * energy[i]) * victoreen_power(energy[i], -exponent);
    // An energy of 0 with nv >= 1 (or powers beyond the float range) make
    // the baseline infinite or NaN, and everything derived from it with it.
    if (!baseline.allFinite())
        return unexpected(NormalizationError::failed("pre-edge baseline is not finite"));
    return baseline;
}

// Post-edge curve over the whole scan: the baseline plus a polynomial fitted
// to mu - baseline on the samples of [p3, p4].
Result<Vector, NormalizationError> post_edge_curve(const Vector& energy, const Vector& mu,
                                                   const Vector& baseline, double e0, double start,
                                                   double end, std::int32_t degree) {
    const std::size_t n = static_cast<std::size_t>(energy.size());
    const std::size_t order = static_cast<std::size_t>(degree);
    std::size_t i3 = index_at_or_below(energy, e0 + start);
    auto nearest = nearest_index(energy, e0 + end);
    if (!nearest) return unexpected(std::move(nearest).error());
    std::size_t i4 = *nearest;
    if (i4 <= i3 || i4 - i3 < 2) {
        i4 = i3 + 2;
        if (i4 > n) return unexpected(NormalizationError::post_edge_order_too_high(order, 0));
        i3 = std::min(i3 + 1, n - 1);
    }
    const std::size_t count = i4 - i3;
    if (count <= order)
        return unexpected(NormalizationError::post_edge_order_too_high(order, count));

    const auto first = static_cast<Eigen::Index>(i3);
    const auto length = static_cast<Eigen::Index>(count);
    const Vector ys = mu.segment(first, length) - baseline.segment(first, length);
    auto poly = polyfit({energy.data() + i3, count}, as_span(ys), degree);
    if (!poly) return unexpected(NormalizationError::failed(poly.error()));
    const Vector& b = *poly;

    Vector curve(energy.size());
    for (Eigen::Index i = 0; i < energy.size(); ++i) {
        double value = baseline[i] + b[0];
        double power = 1.0;
        for (Eigen::Index j = 1; j < b.size(); ++j) {
            power *= energy[i];
            value += b[j] * power;
        }
        curve[i] = value;
    }
    return curve;
}

}  // namespace

Result<void, NormalizationError> PrePostEdge::validate_inputs(const Vector& energy,
                                                              const Vector& mu) {
    if (auto ok = check_energy_mu(as_span(energy), as_span(mu)); !ok)
        return unexpected(NormalizationError::from(ok.error()));
    return {};
}

Result<void, NormalizationError> PrePostEdge::fill_parameter(const Vector& energy,
                                                             const Vector& mu) {
    if (auto ok = validate_inputs(energy, mu); !ok) return ok;
    return resolve_settings(*this, energy, mu);
}

Result<void, NormalizationError> PrePostEdge::normalize(const Vector& energy,
                                                        const Vector& mu) try {
    if (energy.size() != mu.size()) return validate_inputs(energy, mu);
    // Pairs with a non-finite member are dropped before anything else; the
    // common all-finite input is used as it is.
    Vector kept_energy, kept_mu;
    const bool as_given = all_pairs_finite(energy, mu);
    if (!as_given) keep_finite_pairs(energy, mu, kept_energy, kept_mu);
    const Vector& E = as_given ? energy : kept_energy;
    const Vector& M = as_given ? mu : kept_mu;

    if (auto ok = validate_inputs(E, M); !ok) return ok;
    if (auto ok = resolve_settings(*this, E, M); !ok) return ok;
    const double edge = *e0;

    auto pre = pre_edge_baseline(E, M, edge, *pre_edge_start, *pre_edge_end, *n_victoreen);
    if (!pre) return unexpected(std::move(pre).error());
    auto post = post_edge_curve(E, M, *pre, edge, *norm_start, *norm_end, *norm_polyorder);
    if (!post) return unexpected(std::move(post).error());

    auto nearest = nearest_index(E, edge);
    if (!nearest) return unexpected(std::move(nearest).error());
    const Eigen::Index ie0 = static_cast<Eigen::Index>(*nearest);
    const double step = edge_step.value_or((*post)[ie0] - (*pre)[ie0]);
    if (!std::isfinite(step))
        return unexpected(NormalizationError::edge_step_too_small(step, kMinEdgeStep));
    const double s = std::max(step, kMinEdgeStep);

    Vector normalized = (M - *pre) / s;
    // flat removes the post-edge trend above E0, keeping its value at E0.
    const Vector trend = (*post - *pre) / s;
    Vector flattened = normalized - trend;
    flattened.array() += trend[ie0];
    flattened.head(ie0) = normalized.head(ie0);

    edge_step = s;
    pre_edge = std::move(pre).value();
    post_edge = std::move(post).value();
    norm = std::move(normalized);
    flat = std::move(flattened);
    return {};
} catch (const std::bad_alloc&) {
    return unexpected(NormalizationError::failed("out of memory"));
}

Result<void, NormalizationError> normalize(NormalizationMethod& method, const Vector& energy,
                                           const Vector& mu) {
    if (auto* settings = std::get_if<PrePostEdge>(&method))
        return settings->normalize(energy, mu);
    return unexpected(NormalizationError::method_not_implemented("MBack normalization"));
}

}  // namespace xafs
