// Process-wide cache of AUTOBK direct-solve workspaces. The design matrix of
// the direct solve depends only on the problem's geometry (knots, grid,
// weight, counts, kstep and clamp scale), so spectra measured on the same
// grid share it, together with the decompositions of its ridge systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <Eigen/Core>

#include "xafs/background/mru_cache.h"
#include "xafs/vector.h"

namespace xafs {

struct AUTOBKSpline;

// The geometry a design matrix was built for: its 64-bit hash and the
// values it was computed from, so that a hash collision can never hand one
// geometry another's matrix.
struct DesignKey {
    std::uint64_t hash = 0;
    std::vector<std::uint64_t> words;

    bool operator==(const DesignKey&) const = default;
};

// SipHash-1-3 (keys 0) over the little-endian words: order, irbkg, nfft,
// nclamp, clamp_lo, clamp_hi, kweight (sign-extended), the bits of scale and
// kstep, the counts of knots, coefficients, grid and weight, then the bits of
// every knot, grid value and weight value.
DesignKey design_key(const AUTOBKSpline& problem, double scale);

// Singular value decomposition of the ridge system A = [D; √λ·I]·diag(1/s),
// its columns scaled to unit norm (s_j = the column norm when finite and
// > ε, else 1). Only the first L rows of U are kept: the right-hand side
// [−r0; 0] is zero below them.
struct RidgeFactorization {
    double lambda = 0.0;
    bool decomposed = false;  // false: the system was not finite
    Vector column_scales;     // s, length n
    Vector singular_values;   // descending, length n
    Eigen::MatrixXd u_top;    // L × n
    Eigen::MatrixXd v;        // n × n
};

// The design matrix D (L × n) of one geometry with the decompositions of its
// ridge systems, made on first request. Immutable apart from that memo,
// which is behind its own lock; shared by the cache and running solves.
class LinearWorkspace {
public:
    explicit LinearWorkspace(Eigen::MatrixXd design) : design_(std::move(design)) {}

    const Eigen::MatrixXd& design() const { return design_; }
    std::shared_ptr<const RidgeFactorization> factorization(double lambda) const;

private:
    Eigen::MatrixXd design_;
    mutable std::mutex mutex_;
    mutable std::deque<std::shared_ptr<const RidgeFactorization>> factorizations_;
};

// Most recently used first, cut to `capacity` entries after each insertion,
// safe to use from many threads (one lock; workspaces are built outside it).
class DesignMatrixCache {
public:
    explicit DesignMatrixCache(std::size_t capacity) : entries_(capacity) {}

    // The workspace for an equal key (moved to the front), or null.
    std::shared_ptr<const LinearWorkspace> find(const DesignKey& key);
    // Replaces any entry with an equal key and puts this one at the front.
    void insert(DesignKey key, std::shared_ptr<const LinearWorkspace> workspace);
    // Hashes of the entries, most recently used first.
    std::vector<std::uint64_t> hashes() const;

private:
    MruCache<DesignKey, LinearWorkspace> entries_;
};

namespace autobk_workspace_cache {
inline constexpr std::size_t kCapacity = 8;
// The process-wide cache, created empty on first use.
DesignMatrixCache& CACHE();
}  // namespace autobk_workspace_cache

}  // namespace xafs
