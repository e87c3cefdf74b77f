#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "xafs/background/low_bin_table.h"

namespace {

using xafs::low_bins::kMaxTableValues;
using xafs::low_bins::thread_table;

// Largest deviation of the table's first bins × samples block from the roots.
double largest_error(const Eigen::MatrixXd& t, std::size_t nfft, std::size_t bins,
                     Eigen::Index samples) {
    double worst = 0.0;
    for (Eigen::Index j = 0; j < samples; ++j)
        for (std::size_t m = 0; m < bins; ++m) {
            const double angle = 2.0 * std::numbers::pi * static_cast<double>(j) *
                                 static_cast<double>(m) / static_cast<double>(nfft);
            const auto row = static_cast<Eigen::Index>(2 * m);
            worst = std::max({worst, std::abs(t(row, j) - std::cos(angle)),
                              std::abs(t(row + 1, j) + std::sin(angle))});
        }
    return worst;
}

// The table grows in bins, in samples and in both, and is rebuilt for a new
// nfft; every entry stays the root it should be.
TEST(LowBinTable, GrowsAndRebuildsWithCorrectRoots) {
    struct Step {
        std::size_t nfft, bins, samples;
    };
    for (const Step s : {Step{2048, 5, 10}, Step{2048, 31, 10}, Step{2048, 3, 300},
                         Step{2048, 40, 400}, Step{1000, 7, 1000}, Step{2048, 2, 2}}) {
        const Eigen::MatrixXd* t = thread_table(s.nfft, s.bins, s.samples);
        ASSERT_NE(t, nullptr);
        ASSERT_GE(t->rows(), static_cast<Eigen::Index>(2 * s.bins));
        ASSERT_GE(t->cols(), static_cast<Eigen::Index>(s.samples));
        EXPECT_LT(largest_error(*t, s.nfft, s.bins, static_cast<Eigen::Index>(s.samples)), 1e-12)
            << s.nfft << " " << s.bins << " " << s.samples;
    }
}

TEST(LowBinTable, RefusesWhatItCannotHold) {
    EXPECT_EQ(thread_table(0, 1, 0), nullptr);
    EXPECT_EQ(thread_table(64, 0, 10), nullptr);
    EXPECT_EQ(thread_table(64, 4, 65), nullptr);  // more samples than the transform reads
    EXPECT_EQ(thread_table(std::size_t{1} << 22, kMaxTableValues / 1000, 1000), nullptr);
    EXPECT_NE(thread_table(2048, 31, 400), nullptr);  // still usable afterwards
}

}  // namespace
