// The first bins of a long real transform by direct sums. The background fit
// uses only the lowest b bins of a transform of nfft = 2048 samples, and each
// of its design columns is non-zero on a few knot intervals only: summing
// that support against a table of the roots costs a fraction of a full
// transform per column.
#pragma once

#include <cstddef>
#include <span>

#include <Eigen/Core>

namespace xafs::low_bins {

// Largest table (2b × samples values) a thread keeps: 4 MiB. Larger bin
// counts or grids take full transforms instead.
inline constexpr std::size_t kMaxTableValues = std::size_t{1} << 19;

// Rows 2m and 2m+1, column j: cos(2π·jm/nfft) and −sin(2π·jm/nfft) for the
// bins m = 0 … bins−1, so that rows 2m, 2m+1 times a signal s give the real
// and imaginary parts of the unnormalized forward transform
// X[m] = Σ_j s[j]·e^{−2πi·jm/nfft}.
//
// This thread's table for nfft with at least `bins` bins (2·bins rows) and
// `samples` columns (samples ≤ nfft), built or widened on demand; null when
// it would exceed kMaxTableValues or nfft is 0. Every thread builds equal
// tables, so results do not depend on the thread. The pointer stays valid
// until this thread asks for another table.
const Eigen::MatrixXd* thread_table(std::size_t nfft, std::size_t bins, std::size_t samples);

// out[r] = Σ_j table(r, first + j)·values[j] for the rows r < out.size(),
// summed in the order of j. Requires out.size() ≤ table.rows() and
// first + values.size() ≤ table.cols().
void sum_columns(const Eigen::MatrixXd& table, Eigen::Index first, std::span<const double> values,
                 std::span<double> out);

}  // namespace xafs::low_bins
