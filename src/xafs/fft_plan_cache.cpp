#include "xafs/fft_plan_cache.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace xafs::fft {

namespace {

// FFTW's planner and plan destruction touch process-wide planner state.
std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}

// FFTW_ESTIMATE picks an algorithm by heuristics without timing trial runs:
// planning is cheap (no trial transforms of large lengths), the inputs are not
// overwritten while planning, and every thread gets the same algorithm for
// the same length, so results do not depend on the thread that computes them.
constexpr unsigned kPlanFlags = FFTW_ESTIMATE;

fftw_complex* as_fftw(std::complex<double>* p) { return reinterpret_cast<fftw_complex*>(p); }

}  // namespace

RealTransform::RealTransform(std::size_t n) : n_(n) {
    signal_ = static_cast<double*>(fftw_malloc(sizeof(double) * n_));
    spectrum_ = static_cast<std::complex<double>*>(
        fftw_malloc(sizeof(std::complex<double>) * (n_ / 2 + 1)));
    if (signal_ == nullptr || spectrum_ == nullptr) {
        fftw_free(signal_);
        fftw_free(spectrum_);
        throw std::bad_alloc();
    }
    std::fill_n(signal_, n_, 0.0);
    {
        std::lock_guard lock(planner_mutex());
        forward_plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n_), signal_, as_fftw(spectrum_),
                                             kPlanFlags);
    }
    if (forward_plan_ == nullptr) {
        fftw_free(signal_);
        fftw_free(spectrum_);
        throw std::bad_alloc();
    }
}

RealTransform::~RealTransform() {
    {
        std::lock_guard lock(planner_mutex());
        if (forward_plan_) fftw_destroy_plan(static_cast<fftw_plan>(forward_plan_));
        if (inverse_plan_) fftw_destroy_plan(static_cast<fftw_plan>(inverse_plan_));
    }
    fftw_free(signal_);
    fftw_free(spectrum_);
}

std::size_t RealTransform::scratch_bytes() const {
    return sizeof(double) * n_ + sizeof(std::complex<double>) * (n_ / 2 + 1);
}

void RealTransform::load_signal(std::span<const double> data) {
    const std::size_t used = std::min(n_, data.size());
    std::copy_n(data.data(), used, signal_);
    if (dirty_ > used) std::fill(signal_ + used, signal_ + dirty_, 0.0);
    dirty_ = used;
}

void RealTransform::forward() {
    fftw_execute(static_cast<fftw_plan>(forward_plan_));
}

void RealTransform::forward_into(std::complex<double>* out) {
    if (fftw_alignment_of(reinterpret_cast<double*>(out)) ==
        fftw_alignment_of(reinterpret_cast<double*>(spectrum_))) {
        fftw_execute_dft_r2c(static_cast<fftw_plan>(forward_plan_), signal_, as_fftw(out));
        return;
    }
    forward();
    std::copy_n(spectrum_, n_ / 2 + 1, out);
}

void RealTransform::plan_inverse() {
    std::lock_guard lock(planner_mutex());
    inverse_plan_ = fftw_plan_dft_c2r_1d(static_cast<int>(n_), as_fftw(spectrum_), signal_,
                                         kPlanFlags);
    if (inverse_plan_ == nullptr) throw std::bad_alloc();
}

void RealTransform::inverse() {
    if (inverse_plan_ == nullptr) plan_inverse();
    fftw_execute(static_cast<fftw_plan>(inverse_plan_));
    dirty_ = n_;
}

namespace {

// The per-thread cache: most recently used first.
class ThreadCache {
public:
    ThreadCache() { entries_.reserve(kLengthsPerThread); }

    RealTransform& get(std::size_t n) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i]->size() == n) {
                std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                            entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return *entries_.front();
            }
        }
        auto fresh = std::make_unique<RealTransform>(n);
        if (entries_.size() == kLengthsPerThread) entries_.pop_back();
        entries_.insert(entries_.begin(), std::move(fresh));  // within the reserved capacity
        // Drop the least recently used lengths beyond the scratch budget; the
        // new one always stays.
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            bytes += entries_[i]->scratch_bytes();
            if (i > 0 && bytes > kKeptScratchBytesPerThread) {
                entries_.resize(i);
                break;
            }
        }
        return *entries_.front();
    }

private:
    std::vector<std::unique_ptr<RealTransform>> entries_;
};

}  // namespace

RealTransform& thread_transform(std::size_t n) {
    thread_local ThreadCache cache;
    return cache.get(n);
}

}  // namespace xafs::fft
