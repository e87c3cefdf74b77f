// Process-wide cache of AUTOBK direct-solve design matrices. A design matrix
// depends only on the problem's geometry (knots, grid, weight, counts, kstep
// and clamp scale), so spectra measured on the same grid share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <Eigen/Core>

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

// One cache entry; the matrix is shared read-only with running solves.
struct AutobkLinearWorkspace {
    DesignKey key;
    std::shared_ptr<const Eigen::MatrixXd> design;
};

// Most recently used first, cut to `capacity` entries after each insertion,
// safe to use from many threads (one lock; matrices are built outside it).
class DesignMatrixCache {
public:
    explicit DesignMatrixCache(std::size_t capacity) : capacity_(capacity) {}

    // The matrix for an equal key (moved to the front), or null.
    std::shared_ptr<const Eigen::MatrixXd> find(const DesignKey& key);
    // Replaces any entry with an equal key and puts this one at the front.
    void insert(DesignKey key, std::shared_ptr<const Eigen::MatrixXd> design);
    // Hashes of the entries, most recently used first.
    std::vector<std::uint64_t> hashes() const;

private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<AutobkLinearWorkspace> entries_;
};

namespace autobk_workspace_cache {
inline constexpr std::size_t kCapacity = 8;
// The process-wide cache, created empty on first use.
DesignMatrixCache& CACHE();
}  // namespace autobk_workspace_cache

}  // namespace xafs
