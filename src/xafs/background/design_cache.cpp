/*
 * Builds exact keys for a problem's design geometry, computes SVDs of its ridge systems, and wraps
 * the most-recently-used workspace cache with its process-wide instance. design_key's hash is used
 * for quick comparison, while its stored words make equality exact. A workspace keeps up to eight
 * decompositions, one for each λ, when its design is small enough. Two threads asking for the same
 * uncached λ may both decompose, but only the first result is stored.
 */
#include "xafs/background/design_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include <Eigen/SVD>

#include "xafs/background/autobk_spline.h"
#include "xafs/background/siphash.h"
#include "xafs/numeric.h"

namespace xafs {

namespace {

// Compares bit patterns, so 0.0 and −0.0 give different keys, and equal NaN bit patterns give
// equal keys.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
// Widening through int64 keeps negative values distinct: −1 becomes all ones.
std::uint64_t sign_extended(std::int32_t v) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
}

void append_bits(std::vector<std::uint64_t>& words, const Vector& v) {
    for (Eigen::Index i = 0; i < v.size(); ++i) words.push_back(bits(v[i]));
}

}  // namespace

DesignKey design_key(const AUTOBKSpline& p, double scale) {
    DesignKey key;
    auto& w = key.words;
    w.reserve(13 + static_cast<std::size_t>(p.knots.size() + p.grid.size() + p.weight.size()));
    // The three array counts make the boundaries between knots, grid and weight unambiguous in the
    // word list.
    w.insert(w.end(), {p.order, p.irbkg, p.nfft, sign_extended(p.nclamp),
                       sign_extended(p.clamp_lo), sign_extended(p.clamp_hi),
                       sign_extended(p.kweight), bits(scale), bits(p.kstep),
                       static_cast<std::uint64_t>(p.knots.size()),
                       static_cast<std::uint64_t>(p.coefficients.size()),
                       static_cast<std::uint64_t>(p.grid.size()),
                       static_cast<std::uint64_t>(p.weight.size())});
    append_bits(w, p.knots);
    append_bits(w, p.grid);
    append_bits(w, p.weight);
    key.hash = siphash::hash_words<1, 3>(0, 0, w);
    return key;
}

// --- ridge systems -------------------------------------------------------------

namespace {

// Decompositions are kept for the rungs of the ridge ladder (at most six per
// solve) of systems up to this size; larger ones are redone per request.
constexpr std::size_t kMaxKeptFactorizations = 8;
// 2^20 values of D; larger designs are decomposed afresh on every request.
constexpr Eigen::Index kMaxKeptFactorizationValues = Eigen::Index{1} << 20;

RidgeFactorization factorize(const Eigen::MatrixXd& D, double lambda) {
    const Eigen::Index L = D.rows();
    const Eigen::Index n = D.cols();
    RidgeFactorization f;
    f.lambda = lambda;

    // A = [D; √λ·I]: the ridge acts on the unscaled coefficients.
    Eigen::MatrixXd A(L + n, n);
    A.topRows(L) = D;
    // The √λ rows add λ·‖c‖² to the least-squares objective.
    A.bottomRows(n) = Eigen::MatrixXd::Identity(n, n) * std::sqrt(lambda);
    // Column scaling only conditions the decomposition.
    f.column_scales.resize(n);
    for (Eigen::Index j = 0; j < n; ++j) {
        const double norm = A.col(j).norm();
        // A zero or non-finite column keeps scale 1, which avoids dividing by zero.
        f.column_scales[j] = std::isfinite(norm) && norm > kEpsilon ? norm : 1.0;
        A.col(j) /= f.column_scales[j];
    }

    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    // On failure the record keeps only λ and the flag, with no vectors.
    f.decomposed = svd.info() == Eigen::Success;
    if (!f.decomposed) return f;
    f.singular_values = svd.singularValues();
    f.u_top = svd.matrixU().topRows(L);
    f.v = svd.matrixV();
    return f;
}

}  // namespace

std::shared_ptr<const RidgeFactorization> LinearWorkspace::factorization(double lambda) const {
    const auto same_lambda = [&](const std::shared_ptr<const RidgeFactorization>& f) {
        // λ is compared by bits, so 0.0 and −0.0 are separate entries.
        return std::bit_cast<std::uint64_t>(f->lambda) == std::bit_cast<std::uint64_t>(lambda);
    };
    const bool keep = design_.size() <= kMaxKeptFactorizationValues;
    if (keep) {
        const std::lock_guard lock(mutex_);
        const auto found = std::find_if(factorizations_.begin(), factorizations_.end(), same_lambda);
        if (found != factorizations_.end()) return *found;
    }
    // Decomposed outside the lock; two threads asking for the same λ at once
    // both decompose and keep equal results.
    auto made = std::make_shared<const RidgeFactorization>(factorize(design_, lambda));
    if (keep) {
        const std::lock_guard lock(mutex_);
        // Checked again under the lock because another thread may have stored the same λ
        // meanwhile; the first stored entry wins.
        if (std::none_of(factorizations_.begin(), factorizations_.end(), same_lambda)) {
            // A hit doesn't reorder the list, so the entry dropped past eight is the oldest one
            // stored.
            factorizations_.push_front(made);
            if (factorizations_.size() > kMaxKeptFactorizations)
                factorizations_.resize(kMaxKeptFactorizations);
        }
    }
    return made;
}

// --- the cache -------------------------------------------------------------------

std::shared_ptr<const LinearWorkspace> DesignMatrixCache::find(const DesignKey& key) {
    // Scans the entries with a predicate; equality compares the hash and every word.
    return entries_.find([&](const DesignKey& k, const LinearWorkspace&) { return k == key; });
}

void DesignMatrixCache::insert(DesignKey key, std::shared_ptr<const LinearWorkspace> workspace) {
    entries_.insert(std::move(key), std::move(workspace),
                    [](const DesignKey& a, const LinearWorkspace&, const DesignKey& b,
                       const LinearWorkspace&) { return a == b; });
}

std::vector<std::uint64_t> DesignMatrixCache::hashes() const {
    return entries_.keys([](const DesignKey& k) { return k.hash; });
}

namespace autobk_workspace_cache {
DesignMatrixCache& CACHE() {
    // A function-local static is created once, on first call, and that creation is thread-safe.
    static DesignMatrixCache cache(kCapacity);
    return cache;
}
}  // namespace autobk_workspace_cache

}  // namespace xafs
