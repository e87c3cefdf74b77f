/*
 * Tests load_spectrum_QAS_trans on files written into a temporary directory for each test. The
 * loader reads white-space rows of at least three numbers, ignoring '#' comments, blank lines and
 * carriage returns. It takes the first column as energy and the log of the second over the third
 * as mu, then orders rows by energy while duplicates keep their input order. Failures are IOError
 * ReadFailed, whose message ends in "invalid data" for files without a usable three-column table
 * and "other error" for malformed numbers, ragged rows, and paths that cannot be read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "measurement/to_spectrum.h"

using namespace xafs;

namespace {

// A file in a per-test temporary directory, removed with the directory.
class QasFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterized tests have '/' in both the suite and the test name (for example
        // "Cases/QasLoaderRejects"). Replacing it keeps the name a single directory component.
        std::string name = std::string("velmora_qas_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(dir_);
    }
    // Removes the directory and everything written into it, so tests share no files.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& text, const std::string& name = "scan.dat") {
        const auto path = dir_ / name;
        // Binary mode writes "\r\n" and other bytes exactly as given, so the loader sees the same
        // file on every platform.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    std::filesystem::path dir_;
};

// Copies the loader's Vector into a std::vector so gtest can compare whole sequences.
std::vector<double> to_std(const Vector& v) { return {v.data(), v.data() + v.size()}; }

TEST_F(QasFile, SortsByEnergyAndCarriesMuAlong) {
    const auto path = write("# QAS scan\n8980 2.0 1.0 # comment\n8970 4.0 1.0\n");
    auto s = measurement::load_spectrum_QAS_trans(path);
    ASSERT_TRUE(s.has_value()) << s.error().to_string();
    EXPECT_EQ(to_std(*s->energy()), (std::vector<double>{8970, 8980}));
    // mu is log(second / third): log(4 / 1) for the 8970 row and log(2 / 1) for 8980, listed in
    // energy order.
    EXPECT_EQ(to_std(*s->mu()), (std::vector<double>{std::log(4.0), std::log(2.0)}));
    // The loader fills only energy and mu, leaving e0 and the normalization method unset.
    EXPECT_FALSE(s->e0().has_value());
    EXPECT_FALSE(s->normalization_method().has_value());
}

TEST_F(QasFile, IgnoresColumnsAfterTheThirdAndAcceptsTabsBlankLinesAndCrlf) {
    const auto path = write("\r\n1\t6.0  2.0\t\t99\r\n   \r\n# x\r\n2 9.0 3.0 -1e3\r\n");
    auto s = measurement::load_spectrum_QAS_trans(path);
    ASSERT_TRUE(s.has_value()) << s.error().to_string();
    EXPECT_EQ(to_std(*s->energy()), (std::vector<double>{1, 2}));
    // Column four (99 and -1e3) is ignored: 6 / 2 and 9 / 3 both give log(3).
    EXPECT_EQ(to_std(*s->mu()), (std::vector<double>{std::log(3.0), std::log(3.0)}));
}

TEST_F(QasFile, KeepsNonfiniteMuAndUnsortedDuplicates) {
    // A zero transmitted intensity gives +inf, a negative ratio NaN; duplicate
    // energies stay and keep their input order.
    const auto path = write("3 1 0\n1 -1 1\n1 5 1\n");
    auto s = measurement::load_spectrum_QAS_trans(path);
    ASSERT_TRUE(s.has_value()) << s.error().to_string();
    // Energies 1, 1, 3: the two rows with energy 1 keep their input order, so log(-1) (NaN) comes
    // before log(5), and log(1 / 0) = +inf comes last.
    EXPECT_EQ(to_std(*s->energy()), (std::vector<double>{1, 1, 3}));
    const Vector& mu = *s->mu();
    EXPECT_TRUE(std::isnan(mu[0]));
    EXPECT_EQ(mu[1], std::log(5.0));
    EXPECT_EQ(mu[2], std::numeric_limits<double>::infinity());
}

TEST_F(QasFile, ReadsSignedExponentAndSpecialNumberForms) {
    const auto path = write("+1.5e1 .5 5. \n16 INF nan\n");
    auto s = measurement::load_spectrum_QAS_trans(path);
    ASSERT_TRUE(s.has_value()) << s.error().to_string();
    EXPECT_EQ(to_std(*s->energy()), (std::vector<double>{15, 16}));
    // .5 / 5. = 0.1, and the second row's inf divided by nan is NaN, so its mu is NaN.
    EXPECT_DOUBLE_EQ((*s->mu())[0], std::log(0.1));
    EXPECT_TRUE(std::isnan((*s->mu())[1]));
}

struct BadFile {
    const char* name;
    const char* text;
    const char* kind;  // printed I/O error kind
};

class QasLoaderRejects : public QasFile, public ::testing::WithParamInterface<BadFile> {};

TEST_P(QasLoaderRejects, WithReadFailed) {
    const auto path = write(GetParam().text);
    auto s = measurement::load_spectrum_QAS_trans(path);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind(), IOError::Kind::ReadFailed);
    // The message holds the path as given, followed by the error kind.
    EXPECT_EQ(s.error().to_string(), "failed to read file " + path + ": " + GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QasLoaderRejects,
    ::testing::Values(BadFile{"TwoColumns", "1 2\n3 4\n", "invalid data"},
                      BadFile{"Empty", "", "invalid data"},
                      BadFile{"OnlyComments", "# a\n\n  # b\n", "invalid data"},
                      BadFile{"NonNumericField", "1 2 3\n4 five 6\n", "other error"},
                      BadFile{"NonNumericExtraColumn", "1 2 3 x\n", "other error"},
                      BadFile{"RaggedRow", "1 2 3\n4 5\n", "other error"},
                      BadFile{"LongerLaterRow", "1 2\n4 5 6\n", "other error"},
                      BadFile{"CommaSeparated", "1,2,3\n", "other error"},
                      BadFile{"HexNumber", "0x10 2 3\n", "other error"},
                      BadFile{"OutOfFloatRange", "1e999 2 3\n", "other error"},
                      BadFile{"DoubleSign", "+-1 2 3\n", "other error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QasFile, MissingFileOrDirectoryIsOtherError) {
    const std::string missing = (dir_ / "absent.dat").string();
    auto s = measurement::load_spectrum_QAS_trans(missing);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().to_string(), "failed to read file " + missing + ": other error");

    auto d = measurement::load_spectrum_QAS_trans(dir_.string());
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().to_string(), "failed to read file " + dir_.string() + ": other error");
}

TEST_F(QasFile, PathWithEmbeddedNulIsOtherError) {
    const std::string good = write("1 2 3\n2 3 4\n");
    // The text before the NUL names a readable, valid file, yet the whole path must still fail
    // with ReadFailed.
    const std::string path = good + std::string(1, '\0') + "x";
    auto s = measurement::load_spectrum_QAS_trans(path);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind(), IOError::Kind::ReadFailed);
}

}  // namespace
