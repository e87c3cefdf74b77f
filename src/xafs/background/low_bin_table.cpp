#include "xafs/background/low_bin_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace xafs::low_bins {

namespace {

struct Table {
    std::size_t nfft = 0;
    Eigen::MatrixXd rows;

    // Bins [first_bin, last_bin) of the samples [first, last): the angle's
    // integer part jm is reduced modulo nfft before scaling, so every entry
    // is the correctly reduced root.
    void fill(std::size_t first_bin, std::size_t last_bin, Eigen::Index first, Eigen::Index last) {
        const double step = 2.0 * std::numbers::pi / static_cast<double>(nfft);
        for (Eigen::Index j = first; j < last; ++j) {
            for (std::size_t m = first_bin; m < last_bin; ++m) {
                const std::uint64_t k = (static_cast<std::uint64_t>(j) * m) % nfft;
                const double angle = step * static_cast<double>(k);
                const auto row = static_cast<Eigen::Index>(2 * m);
                rows(row, j) = std::cos(angle);
                rows(row + 1, j) = -std::sin(angle);
            }
        }
    }
};

}  // namespace

const Eigen::MatrixXd* thread_table(std::size_t nfft, std::size_t bins, std::size_t samples) {
    if (nfft == 0 || samples > nfft || bins == 0) return nullptr;
    thread_local Table table;
    if (table.nfft != nfft) {
        table.rows.resize(0, 0);
        table.nfft = nfft;
    }
    const std::size_t had_bins = static_cast<std::size_t>(table.rows.rows()) / 2;
    const Eigen::Index had_samples = table.rows.cols();
    const std::size_t want_bins = std::max(bins, had_bins);
    const Eigen::Index want_samples = std::max(static_cast<Eigen::Index>(samples), had_samples);
    if (want_bins == had_bins && want_samples == had_samples) return &table.rows;
    if (static_cast<std::size_t>(want_samples) > kMaxTableValues / (2 * want_bins)) return nullptr;

    // Grown in place: the new bins of the old samples, then every bin of the new samples.
    table.rows.conservativeResize(static_cast<Eigen::Index>(2 * want_bins), want_samples);
    table.fill(had_bins, want_bins, 0, had_samples);
    table.fill(0, want_bins, had_samples, want_samples);
    return &table.rows;
}

}  // namespace xafs::low_bins
