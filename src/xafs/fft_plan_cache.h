// Real discrete Fourier transforms of any length, planned once per thread and
// per length.
//
// FFTW plans are not shareable across threads for planning (the planner is
// not thread-safe), but executing a plan is. Each thread therefore keeps its
// own few plans, with the aligned scratch arrays they were made for, in a
// small least-recently-used cache; planning and plan destruction are
// serialised by one process-wide lock.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

#include "xafs/numeric.h"

namespace xafs::fft {

// Number of transform lengths each thread keeps planned: enough for the
// smoothing lengths of a run over many different spectra besides the fixed
// transform lengths, so that such a run plans each length once per thread.
inline constexpr std::size_t kLengthsPerThread = 16;
// Scratch memory a thread keeps beyond its most recent transform: older
// lengths are dropped while their arrays together exceed it.
inline constexpr std::size_t kKeptScratchBytesPerThread = std::size_t{32} << 20;

// Plans and aligned scratch for one transform length n: a real signal of n
// samples and its half spectrum of n/2 + 1 bins. Unnormalized in both
// directions: forward X[m] = Σ_j s[j]·e^{−2πi·jm/n}, inverse
// s[t] = Σ_m X[m]·e^{+2πi·mt/n} over the Hermitian extension of the bins.
class RealTransform {
public:
    // Plans length n (1 ≤ n ≤ kMaxNfft). Throws std::bad_alloc when memory
    // for the scratch arrays or the plans cannot be had.
    explicit RealTransform(std::size_t n);
    ~RealTransform();
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;

    std::size_t size() const { return n_; }
    // Bytes of the aligned signal and spectrum arrays.
    std::size_t scratch_bytes() const;
    std::span<double> signal() { return {signal_, n_}; }
    std::span<std::complex<double>> spectrum() { return {spectrum_, n_ / 2 + 1}; }

    // Loads data into the signal, zero-padding past its end (data longer than
    // n is truncated). Only the part that earlier use may have dirtied is
    // cleared, so a repeated short input costs O(len(data)), not O(n).
    void load_signal(std::span<const double> data);

    // signal → spectrum; the signal is preserved.
    void forward();
    // signal → out (n/2 + 1 bins), bypassing the scratch spectrum when out
    // has the scratch's memory alignment (the plan's vector code relies on
    // it), else through the scratch spectrum and a copy.
    void forward_into(std::complex<double>* out);
    // spectrum → signal; the spectrum is overwritten.
    void inverse();

private:
    void plan_inverse();

    std::size_t n_;
    double* signal_ = nullptr;
    std::complex<double>* spectrum_ = nullptr;
    void* forward_plan_ = nullptr;
    void* inverse_plan_ = nullptr;
    std::size_t dirty_ = 0;  // signal samples at and past this index are known to be zero
};

// This thread's transform of length n (1 ≤ n ≤ kMaxNfft), planned on first
// use and kept among the kLengthsPerThread most recently used lengths (fewer
// when their scratch arrays exceed kKeptScratchBytesPerThread). The
// reference stays valid until this thread asks for another length. Throws
// std::bad_alloc when a new length cannot be planned for lack of memory.
RealTransform& thread_transform(std::size_t n);

}  // namespace xafs::fft
