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

// Four columns per pass over out, each still added in turn, so the sums are
// those of the plain loop over j with a quarter of its loads and stores of out.
[[gnu::always_inline]] inline void sum_columns_body(const double* __restrict table,
                                                    std::size_t stride,
                                                    const double* __restrict values,
                                                    std::size_t count, double* __restrict out,
                                                    std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r) out[r] = 0.0;
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const double* c0 = table + j * stride;
        const double* c1 = c0 + stride;
        const double* c2 = c1 + stride;
        const double* c3 = c2 + stride;
        const double v0 = values[j], v1 = values[j + 1], v2 = values[j + 2], v3 = values[j + 3];
        for (std::size_t r = 0; r < rows; ++r)
            out[r] = (((out[r] + c0[r] * v0) + c1[r] * v1) + c2[r] * v2) + c3[r] * v3;
    }
    for (; j < count; ++j) {
        const double* c = table + j * stride;
        const double v = values[j];
        for (std::size_t r = 0; r < rows; ++r) out[r] += c[r] * v;
    }
}

using SumColumns = void (*)(const double*, std::size_t, const double*, std::size_t, double*,
                            std::size_t);

void sum_columns_baseline(const double* table, std::size_t stride, const double* values,
                          std::size_t count, double* out, std::size_t rows) {
    sum_columns_body(table, stride, values, count, out, rows);
}

// A copy with 256-bit vectors (and no fused multiply-add, so that it rounds
// as the baseline does), picked by a processor check on first use.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("avx2")]] void sum_columns_avx2(const double* table, std::size_t stride,
                                              const double* values, std::size_t count,
                                              double* out, std::size_t rows) {
    sum_columns_body(table, stride, values, count, out, rows);
}

SumColumns chosen_sum_columns() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? sum_columns_avx2 : sum_columns_baseline;
}
#else
SumColumns chosen_sum_columns() { return sum_columns_baseline; }
#endif

}  // namespace

void sum_columns(const Eigen::MatrixXd& table, Eigen::Index first, std::span<const double> values,
                 std::span<double> out) {
    static const SumColumns kernel = chosen_sum_columns();
    const auto stride = static_cast<std::size_t>(table.rows());
    kernel(table.data() + static_cast<std::size_t>(first) * stride, stride,
                       values.data(), values.size(), out.data(), out.size());
}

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
