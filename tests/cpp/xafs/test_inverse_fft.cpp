// The inverse (R to q) transform, round trips, and transforms on many threads.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "xafs/forward_fft.h"
#include "xafs/inverse_fft.h"
#include "xafs/window.h"

using namespace xafs;

namespace {

// Tests the library's inverse (R to q) transform, run bare and through the XrayFFTR::xftr record,
// against a long-double reference sum. It also checks the record's defaults and how it resolves
// unset settings, its validation errors, a round trip through the forward transform, and that
// transforms run on many threads match a one-thread run bit for bit. Helpers build a uniform k
// grid and a model chi(k) made of two damped sines, and run the forward record XrayFFTF::xftf.
// That forward run supplies the R grid and half spectrum each inverse test feeds to xftr. Failure
// cases are table-driven: each one changes a fresh record or the R grid, then expects one message
// and unchanged settings.
constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds k[i] = step·i starting at zero; with the default step 0.05 and n = 321 the last point is
// 16.0.
Vector k_grid(Eigen::Index n, double step = 0.05) {
    Vector k(n);
    for (Eigen::Index i = 0; i < n; ++i) k[i] = step * static_cast<double>(i);
    return k;
}

// Each term is divided by max(k, 0.5), so at k = 0 the divisor is 0.5 and the model stays finite.
Vector model_chi(const Vector& k) {
    Vector chi(k.size());
    for (Eigen::Index i = 0; i < k.size(); ++i) {
        const double kk = k[i];
        chi[i] = 0.8 * std::sin(5.0 * kk + 0.3) * std::exp(-0.006 * kk * kk) / std::max(kk, 0.5) +
                 0.3 * std::sin(7.4 * kk) * std::exp(-0.01 * kk * kk) / std::max(kk, 0.5);
    }
    return chi;
}

// A forward record run on the model chi(k) with the given settings.
XrayFFTF forward(const Vector& k, XrayFFTF f = {}) {
    // The settings are taken by value, so the caller's record is copied; a failed run only adds a
    // test failure and still returns f, whose r and chir callers then dereference.
    auto ok = f.xftf(k, model_chi(k));
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().to_string());
    return f;
}

// √π/(kstep·N) · Σ_m X[m]·e^{+2πi·mt/N} over the Hermitian spectrum built from
// c: X[0] = Re c[0], X[m] = c[m] for 1 ≤ m ≤ min(len − 1, N/2) (the Nyquist bin
// of an even N made real), X[N − m] = conj X[m], zero elsewhere.
std::vector<double> direct_inverse(const std::vector<std::complex<double>>& c, std::size_t n, double kstep) {
    // Sums in long double so the reference is much more precise than the 1e-12 tolerance it is
    // checked against.
    std::vector<std::complex<long double>> x(n);
    const std::size_t h = n / 2;
    x[0] = c.empty() ? 0.0L : static_cast<long double>(c[0].real());
    // Bins past N/2 are dropped and missing ones stay zero: for n = 8 and 3 bins, m runs 1..2
    // (x[1], x[2], x[7], x[6]); with 5 bins m runs 1..4 and m = 4 is the Nyquist bin.
    for (std::size_t m = 1; m <= std::min(c.size() - 1, h); ++m) {
        std::complex<long double> v(c[m].real(), c[m].imag());
        // For even n the Nyquist bin is its own mirror (n − h = h), so it must be real; x[h] is
        // then written twice with the same value.
        if (n % 2 == 0 && m == h) v = {v.real(), 0.0L};
        x[m] = v;
        x[n - m] = std::conj(v);
    }
    std::vector<double> s(n);
    for (std::size_t t = 0; t < n; ++t) {
        long double sum = 0;
        for (std::size_t m = 0; m < n; ++m) {
            const long double phase = 2.0L * std::numbers::pi_v<long double> *
                                      static_cast<long double>((m * t) % n) / static_cast<long double>(n);
            sum += (x[m] * std::complex<long double>(std::cos(phase), std::sin(phase))).real();
        }
        // Applies the √π/(kstep·N) scale from the description above, with kSqrtPi taken from the
        // library headers.
        s[t] = static_cast<double>(sum) * kSqrtPi / kstep / static_cast<double>(n);
    }
    return s;
}

// A fixed seed makes every run draw the same bins; real and imaginary parts are each uniform in
// [-1, 1).
std::vector<std::complex<double>> random_bins(std::size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::complex<double>> c(count);
    for (auto& b : c) b = {u(gen), u(gen)};
    return c;
}

// Equality for optional settings where two empties match and two NaNs match; plain == would call
// NaN settings different.
bool same(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b || (std::isnan(*a) && std::isnan(*b));
}

// Compares qmax_out, dr, dr2, rmin, rmax, rweight, nfft, kstep and window, using the NaN-aware
// comparison for the optional values.
void expect_settings_equal(const XrayFFTR& a, const XrayFFTR& b) {
    EXPECT_TRUE(same(a.qmax_out, b.qmax_out));
    EXPECT_TRUE(same(a.dr, b.dr));
    EXPECT_TRUE(same(a.dr2, b.dr2));
    EXPECT_TRUE(same(a.rmin, b.rmin));
    EXPECT_TRUE(same(a.rmax, b.rmax));
    EXPECT_TRUE(same(a.rweight, b.rweight));
    EXPECT_EQ(a.nfft, b.nfft);
    EXPECT_TRUE(same(a.kstep, b.kstep));
    EXPECT_EQ(a.window, b.window);
}

// --- inverse core ----------------------------------------------------------------

struct InverseCase {
    // Length of the signal the inverse must return.
    std::size_t nfft;
    std::size_t bins;  // number of input bins (≠ nfft/2 + 1: dropped or zero-filled)
};

// Gives gtest readable names for the parameter cases instead of a byte dump.
void PrintTo(const InverseCase& c, std::ostream* os) { *os << "nfft " << c.nfft << ", " << c.bins << " bins"; }

class InverseAgainstDirectSum : public ::testing::TestWithParam<InverseCase> {};

// Each case seeds its own bins (for {8, 5} the seed is 109) and compares every output sample to
// the direct sum within an absolute 1e-12.
TEST_P(InverseAgainstDirectSum, EqualsTheHermitianSum) {
    const auto [nfft, count] = GetParam();
    const auto c = random_bins(count, static_cast<unsigned>(nfft * 13 + count));
    const Vector s = inverse_fft::inverse(c, nfft, 0.07);
    const auto expected = direct_inverse(c, nfft, 0.07);
    ASSERT_EQ(s.size(), static_cast<Eigen::Index>(nfft));
    for (std::size_t t = 0; t < nfft; ++t) EXPECT_NEAR(s[static_cast<Eigen::Index>(t)], expected[t], 1e-12) << t;
}

// Even lengths (with a Nyquist bin whose imaginary part is cleared), odd and
// prime lengths (none), bins missing and bins beyond nfft/2.
INSTANTIATE_TEST_SUITE_P(Lengths, InverseAgainstDirectSum,
                         ::testing::Values(InverseCase{2, 2}, InverseCase{2, 5}, InverseCase{3, 2},
                                           InverseCase{7, 4}, InverseCase{8, 5}, InverseCase{8, 3},
                                           InverseCase{16, 30}, InverseCase{17, 9}, InverseCase{97, 20},
                                           InverseCase{256, 129}, InverseCase{1031, 516}));

// An empty spectrum still yields nfft zeros, while nfft 0 or beyond kMaxNfft yields an empty
// vector rather than an error.
TEST(InverseCore, EmptyInputAndUnsupportedLengths) {
    const std::vector<std::complex<double>> none;
    EXPECT_EQ(inverse_fft::inverse(none, 8, 0.05), Vector::Zero(8));
    EXPECT_EQ(inverse_fft::inverse(random_bins(3, 1), 0, 0.05).size(), 0);
    EXPECT_EQ(inverse_fft::inverse(random_bins(3, 1), kMaxNfft + 1, 0.05).size(), 0);
}

// --- xftr ------------------------------------------------------------------------

TEST(Xftr, DefaultsAfterForwardDefaults) {
    // kstep recovered from the R spacing is 0.049999999999999996, one unit in the last place below
    // 0.05, yet 200 times it rounds to exactly 10.0. So q has 10/kstep + 1 = 201 points, while
    // chiq keeps all 2048 samples and get_chiq trims it to q's length.
    const XrayFFTF f = forward(k_grid(321));
    XrayFFTR inv;
    ASSERT_TRUE(inv.xftr(*f.r, *f.chir));
    EXPECT_EQ(inv.kstep, 0.049999999999999996);
    EXPECT_EQ(inv.rweight, 0.0);
    EXPECT_EQ(inv.rmin, 0.0);
    EXPECT_EQ(inv.rmax, 20.0);
    EXPECT_EQ(inv.dr, 1.0);
    EXPECT_FALSE(inv.dr2);
    EXPECT_EQ(inv.nfft, 2048u);
    EXPECT_EQ(inv.qmax_out, 10.0);
    ASSERT_TRUE(inv.q && inv.chiq);
    ASSERT_EQ(inv.q->size(), 201);
    EXPECT_EQ((*inv.q)[200], 200 * 0.049999999999999996);
    EXPECT_EQ((*inv.q)[200], 10.0);
    EXPECT_EQ(inv.chiq->size(), 2048);
    const Vector chiq = *inv.get_chiq();
    ASSERT_EQ(chiq.size(), 201);
    EXPECT_EQ(chiq, inv.chiq->head(201));
}

// With rmax unset it becomes the last displayed R value, and an unset rweight becomes 0.
TEST(Xftr, UnsetRmaxAndKstepComeFromTheDisplayedAxis) {
    const XrayFFTF f = forward(k_grid(321));
    XrayFFTR inv;
    inv.rmax = std::nullopt;
    inv.rweight = std::nullopt;
    ASSERT_TRUE(inv.xftr(*f.r, *f.chir));
    EXPECT_EQ(inv.rmax, (*f.r)[f.r->size() - 1]);
    EXPECT_EQ(inv.rweight, 0.0);
}

// get_chiq is empty until a run has produced output.
TEST(Xftr, AccessorIsAbsentBeforeARun) {
    EXPECT_FALSE(XrayFFTR{}.get_chiq());
}

// qmax_out 0 leaves only q = 0, so both q and the trimmed chiq hold one value.
TEST(Xftr, ZeroQmaxOutGivesOneValue) {
    const XrayFFTF f = forward(k_grid(321));
    XrayFFTR inv;
    inv.qmax_out = 0.0;
    ASSERT_TRUE(inv.xftr(*f.r, *f.chir));
    EXPECT_EQ(*inv.q, Vector::Zero(1));
    EXPECT_EQ(inv.get_chiq()->size(), 1);
}

// Doubling nfft to 4096 with kstep on Auto halves kstep to 0.025, so qmax_out 10 gives 400 steps
// plus the origin. An explicit kstep of 0.05 contradicts the R spacing at that length and is
// rejected.
TEST(Xftr, LongerInverseRefinesQ) {
    const XrayFFTF f = forward(k_grid(321));
    XrayFFTR inv;
    inv.nfft = 4096;
    ASSERT_TRUE(inv.xftr(*f.r, *f.chir));
    EXPECT_NEAR(*inv.kstep, 0.025, 1e-15);
    EXPECT_EQ(inv.q->size(), 401);
    EXPECT_EQ(inv.chiq->size(), 4096);

    XrayFFTR explicit_step;
    explicit_step.nfft = 4096;
    explicit_step.kstep = 0.05;
    auto failed = explicit_step.xftr(*f.r, *f.chir);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(),
              "invalid FFT parameter kstep/nfft: must match the input R-grid spacing; leave kstep "
              "on Auto when changing nfft");
}

// A kstep held by the record is checked like one the caller set; the
// spectrum therefore starts every run from the caller's settings.
TEST(Xftr, StaleKstepFailsAfterTheForwardSpacingChanges) {
    // The first run stores the resolved kstep (about 0.05) in the record. After the forward run at
    // nfft 4096 changes the R spacing, that stored value no longer matches. Clearing it and
    // setting nfft to the same 4096 lets the run succeed again.
    XrayFFTR inv;
    const XrayFFTF f = forward(k_grid(321));
    ASSERT_TRUE(inv.xftr(*f.r, *f.chir));
    XrayFFTF longer;
    longer.nfft = 4096;
    const XrayFFTF f2 = forward(k_grid(321), longer);
    auto failed = inv.xftr(*f2.r, *f2.chir);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().to_string().find("kstep/nfft"), std::string::npos);
    inv.kstep.reset();
    inv.nfft = 4096;
    EXPECT_TRUE(inv.xftr(*f2.r, *f2.chir));
}

// rweight 2.5 is stored back as 2.0, and the output is bit-identical to an explicit weight of 2.
TEST(Xftr, WeightIsUsedAsAnInteger) {
    const XrayFFTF f = forward(k_grid(321));
    XrayFFTR fractional, integral;
    fractional.rweight = 2.5;
    integral.rweight = 2.0;
    ASSERT_TRUE(fractional.xftr(*f.r, *f.chir));
    ASSERT_TRUE(integral.xftr(*f.r, *f.chir));
    EXPECT_EQ(fractional.rweight, 2.0);
    EXPECT_EQ(*fractional.chiq, *integral.chiq);
}

TEST(Xftr, RWeightMultipliesTheWindowByRPower) {
    // The result must equal the inverse of chir · W · ρ^v, with ρ the internal
    // grid over every stored bin.
    const XrayFFTF f = forward(k_grid(321));
    XrayFFTR inv;
    inv.rweight = 1.0;
    inv.rmin = 1.0;
    inv.rmax = 4.0;
    inv.window = FTWindow::Hanning;
    ASSERT_TRUE(inv.xftr(*f.r, *f.chir));
    const std::size_t n = f.chir->bins.size();
    // Internal R spacing is (π/kstep)/nfft; for kstep ≈ 0.05 and 2048 points that is about 0.0307,
    // so ρ[i] = i·0.0307.
    const double step = (kPi / *inv.kstep) / 2048.0;
    Vector rho(static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) rho[static_cast<Eigen::Index>(i)] = static_cast<double>(i) * step;
    // Same window parameters as the record: rmin 1, rmax 4, dr 1, dr2 unset, Hanning.
    const Vector w = *ftwindow(rho, 1.0, 4.0, 1.0, std::nullopt, FTWindow::Hanning);
    std::vector<std::complex<double>> c(n);
    // Weight 1 means one factor of ρ on each windowed bin.
    for (std::size_t i = 0; i < n; ++i) c[i] = f.chir->bins[i] * w[static_cast<Eigen::Index>(i)] * rho[static_cast<Eigen::Index>(i)];
    const Vector expected = inverse_fft::inverse(c, 2048, *inv.kstep);
    // Tolerance is relative to the largest expected sample, 1e-13 of it.
    EXPECT_LT((*inv.chiq - expected).cwiseAbs().maxCoeff(), 1e-13 * expected.cwiseAbs().maxCoeff());
}

struct RoundTripCase {
    std::size_t nfft;
    FTWindow k_window;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << "nfft " << c.nfft << ", " << name(c.k_window); }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// With an R window of weight 1 on every bin except the zero-frequency bin and
// the last bin (where every window starting at R = 0 and ending on the grid
// has its tapers), the inverse returns the windowed, weighted input less the
// components of exactly those two bins.
TEST_P(RoundTrip, ReturnsTheWindowedWeightedInput) {
    // Covers even and odd lengths, including 600, where nfft is larger than the 300 k points only
    // by zero padding, and a different k window per case.
    const auto [nfft, k_window] = GetParam();
    const Vector k = k_grid(300);
    const Vector chi = model_chi(k);
    XrayFFTF fs;
    fs.nfft = nfft;
    fs.window = k_window;
    fs.kweight = 2.0;
    const XrayFFTF f = forward(k, fs);

    XrayFFTR inv;
    inv.nfft = nfft;
    inv.rmin = 0.0;
    inv.rmax = 1e3;  // beyond the last bin
    // Together with rmin 0 and rmax beyond the grid, this leaves only the two end bins tapered, as
    // the comment on this test states.
    inv.dr = 0.0;
    inv.window = FTWindow::Hanning;
    inv.qmax_out = 1e9;
    ASSERT_TRUE(inv.xftr(*f.r, *f.chir));

    // g = k^2 · chi · W(k), zero-padded to nfft.
    std::vector<double> g(nfft, 0.0);
    // Copies at most nfft points, so longer k data would be cut off; here all 300 points fit, and
    // the remaining slots stay zero.
    for (Eigen::Index i = 0; i < std::min<Eigen::Index>(k.size(), static_cast<Eigen::Index>(nfft)); ++i)
        g[static_cast<std::size_t>(i)] = k[i] * k[i] * chi[i] * (*f.kwin)[i];
    // The components of bin 0 and bin h = nfft/2 of g.
    const std::size_t h = nfft / 2;
    // x0 and xh are the unnormalized DFT components of g at bin 0 and bin h, the two bins the
    // window removes.
    std::complex<long double> x0 = 0, xh = 0;
    for (std::size_t j = 0; j < nfft; ++j) {
        const long double phase = -2.0L * std::numbers::pi_v<long double> *
                                  static_cast<long double>((j * h) % nfft) / static_cast<long double>(nfft);
        x0 += g[j];
        xh += static_cast<long double>(g[j]) * std::complex<long double>(std::cos(phase), std::sin(phase));
    }
    const double scale = 0.0 + static_cast<double>(nfft);
    double worst = 0.0, largest = 0.0;
    for (std::size_t t = 0; t < nfft; ++t) {
        const long double phase = 2.0L * std::numbers::pi_v<long double> *
                                  static_cast<long double>((h * t) % nfft) / static_cast<long double>(nfft);
        const std::complex<long double> e(std::cos(phase), std::sin(phase));
        // A Nyquist bin (even nfft) appears once, a regular bin with its conjugate.
        const long double last = (nfft % 2 == 0) ? (xh * e).real() : 2.0L * (xh * e).real();
        // The inverse DFT divides by nfft, so each removed component is scaled by 1/nfft before it
        // is subtracted from g.
        const double expected = g[t] - static_cast<double>((x0.real() + last) / scale);
        worst = std::max(worst, std::fabs((*inv.chiq)[static_cast<Eigen::Index>(t)] - expected));
        largest = std::max(largest, std::fabs(g[t]));
    }
    // Error bound is relative to the largest windowed, weighted input sample.
    EXPECT_LT(worst, 1e-12 * largest);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RoundTrip,
                         ::testing::Values(RoundTripCase{2048, FTWindow::KaiserBessel},
                                           RoundTripCase{2047, FTWindow::Hanning},
                                           RoundTripCase{1031, FTWindow::Sine},
                                           RoundTripCase{600, FTWindow::Welch}));

// --- xftr failures -------------------------------------------------------------

struct InverseFailure {
    // Label shown by PrintTo.
    const char* name;
    // Puts the record or the R grid into the faulty state before the run.
    void (*setup)(XrayFFTR&, Vector& r);
    // Exact expected error text.
    const char* message;
};

void PrintTo(const InverseFailure& c, std::ostream* os) { *os << c.name; }

class XftrFailures : public ::testing::TestWithParam<InverseFailure> {};

// After a failure, the record's settings must equal the copy taken before the run, so the unset
// rmax is not resolved in place, and no q or chiq is produced.
TEST_P(XftrFailures, ReportTheFirstFaultAndChangeNothing) {
    const InverseFailure& c = GetParam();
    const XrayFFTF f = forward(k_grid(321));
    Vector r = *f.r;
    XrayFFTR inv;
    inv.rmax = std::nullopt;  // something fill_parameter would resolve
    c.setup(inv, r);
    const XrayFFTR before = inv;
    auto result = inv.xftr(r, *f.chir);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), c.message);
    expect_settings_equal(inv, before);
    EXPECT_FALSE(inv.q || inv.chiq);
}

// Message for r faults of count or finiteness; kGridText covers faults in the grid's start,
// direction or spacing.
constexpr const char* kRText =
    "invalid FFT parameter r: requires at least two finite, uniformly spaced values starting at zero";
constexpr const char* kGridText = "invalid FFT parameter r: must be a uniformly increasing grid starting at zero";

// Builds the shared range message for one named setting.
std::string range_text(const char* name) {
    return std::string("invalid FFT parameter ") + name +
           ": must be finite and nonnegative (kstep must be positive)";
}

// Texts that need building are kept alive here for the table below.
const std::string kKstepRange = range_text("kstep");
// These are namespace-scope strings, so the c_str pointers stored in the table stay valid while
// the tests run.
const std::string kQmaxRange = range_text("qmax_out");
const std::string kRweightRange = range_text("rweight");
const std::string kDrRange = range_text("dr");
const std::string kDr2Range = range_text("dr2");
const std::string kRminRange = range_text("rmin");
const std::string kRmaxRange = range_text("rmax");

// Some cases set two faults to fix which one is reported first: r before nfft, nfft before kstep,
// kstep before qmax_out. Cases are named by index, since the labels contain spaces that gtest does
// not allow in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, XftrFailures,
    ::testing::Values(
        InverseFailure{"one r value", [](XrayFFTR&, Vector& r) { r.conservativeResize(1); }, kRText},
        InverseFailure{"no r values, before a bad nfft",
                       [](XrayFFTR& s, Vector& r) { r.resize(0); s.nfft = 1; }, kRText},
        InverseFailure{"NaN in r", [](XrayFFTR&, Vector& r) { r[5] = kNaN; }, kRText},
        InverseFailure{"infinite r", [](XrayFFTR&, Vector& r) { r[1] = kInf; }, kRText},
        InverseFailure{"r not starting at zero", [](XrayFFTR&, Vector& r) { r.array() += 0.01; }, kGridText},
        InverseFailure{"r decreasing", [](XrayFFTR&, Vector& r) { r = -r; }, kGridText},
        InverseFailure{"r not uniform", [](XrayFFTR&, Vector& r) { r[100] += 1e-4; }, kGridText},
        InverseFailure{"nfft 1", [](XrayFFTR& s, Vector&) { s.nfft = 1; },
                       "invalid FFT parameter nfft: must be at least 2"},
        InverseFailure{"nfft 2^40 before a bad kstep",
                       [](XrayFFTR& s, Vector&) { s.nfft = std::size_t{1} << 40; s.kstep = -1.0; },
                       "invalid FFT parameter nfft: must be at most 16777216"},
        InverseFailure{"kstep 0 before a bad qmax_out",
                       [](XrayFFTR& s, Vector&) { s.kstep = 0.0; s.qmax_out = -1.0; }, kKstepRange.c_str()},
        InverseFailure{"qmax_out NaN", [](XrayFFTR& s, Vector&) { s.qmax_out = kNaN; }, kQmaxRange.c_str()},
        InverseFailure{"rweight -1", [](XrayFFTR& s, Vector&) { s.rweight = -1.0; }, kRweightRange.c_str()},
        InverseFailure{"dr inf", [](XrayFFTR& s, Vector&) { s.dr = kInf; }, kDrRange.c_str()},
        InverseFailure{"dr2 -1", [](XrayFFTR& s, Vector&) { s.dr2 = -1.0; }, kDr2Range.c_str()},
        InverseFailure{"rmin -1", [](XrayFFTR& s, Vector&) { s.rmin = -1.0; }, kRminRange.c_str()},
        InverseFailure{"rmax NaN", [](XrayFFTR& s, Vector&) { s.rmax = kNaN; }, kRmaxRange.c_str()},
        InverseFailure{"rmin above rmax", [](XrayFFTR& s, Vector&) { s.rmin = 3.0; s.rmax = 1.0; },
                       "invalid FFT parameter rmin/rmax: requires rmin < rmax"},
        InverseFailure{"rmin equal to rmax", [](XrayFFTR& s, Vector&) { s.rmin = 2.0; s.rmax = 2.0; },
                       "invalid FFT parameter rmin/rmax: requires rmin < rmax"},
        InverseFailure{"kstep off the R spacing", [](XrayFFTR& s, Vector&) { s.kstep = 0.051; },
                       "invalid FFT parameter kstep/nfft: must match the input R-grid spacing; leave "
                       "kstep on Auto when changing nfft"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Every request must fail with the InvalidWindow kind, not just any error, for each of three
// window shapes, and no chiq may be produced.
TEST(Xftr, WindowsWithNoSamplesOnTheRGridAreInvalidWindowErrors) {
    const XrayFFTF f = forward(k_grid(321));
    struct Request {
        double rmin, rmax, dr;
    };
    // The internal R grid runs from 0 to about 31.4.
    for (const Request& req : {Request{40.0, 50.0, 1.0}, Request{0.0, 0.2, 1.0}, Request{1.0, 3.0, 1e300},
                               Request{1e12, 2e12, 1.0}}) {
        for (FTWindow window : {FTWindow::Hanning, FTWindow::KaiserBessel, FTWindow::Gaussian}) {
            XrayFFTR inv;
            inv.rmin = req.rmin;
            inv.rmax = req.rmax;
            inv.dr = req.dr;
            inv.window = window;
            auto result = inv.xftr(*f.r, *f.chir);
            ASSERT_FALSE(result) << req.rmin << " " << req.rmax << " " << req.dr;
            EXPECT_EQ(result.error().kind(), FFTErrorKind::InvalidWindow) << result.error().to_string();
            EXPECT_FALSE(inv.chiq);
        }
    }
}

// A half spectrum with no bins is not an error; the result is nfft zeros.
TEST(Xftr, EmptyHalfSpectrumGivesAZeroSignal) {
    const XrayFFTF f = forward(k_grid(321));
    XrayFFTR inv;
    ASSERT_TRUE(inv.xftr(*f.r, HalfSpectrum{}));
    EXPECT_EQ(*inv.chiq, Vector::Zero(2048));
}

// --- several threads ---------------------------------------------------------------

// One unit of work: forward and inverse transforms and a bare transform of a
// length that rotates through more lengths than a thread keeps planned.
struct JobResult {
    // Half spectrum from the forward run.
    std::vector<std::complex<double>> chir;
    // Full-length inverse output.
    Vector chiq;
    // Bins of a bare forward transform of length 100 to 108.
    std::vector<std::complex<double>> bare;
};

// Settings cycle with job modulo 7, 6, 4, 3 and 9. Since 42 = 6·7, jobs 0 to 41 pair every nfft
// length with every forward window index exactly once. A failed run returns an empty result, which
// the reference loop rejects.
JobResult run_job(int job) {
    const Vector k = k_grid(250 + 10 * (job % 7));
    XrayFFTF fs;
    const std::size_t lengths[] = {2048, 1024, 2047, 1031, 4096, 777};
    fs.nfft = lengths[job % 6];
    fs.window = static_cast<FTWindow>(job % 7);
    fs.kweight = job % 4;
    XrayFFTF f = fs;
    JobResult out;
    if (!f.xftf(k, model_chi(k))) return out;
    XrayFFTR inv;
    inv.nfft = fs.nfft;
    inv.rweight = job % 3;
    inv.window = static_cast<FTWindow>((job + 3) % 7);
    if (!inv.xftr(*f.r, *f.chir)) return out;
    out.chir = f.chir->bins;
    out.chiq = *inv.chiq;
    out.bare = xftf_fast(model_chi(k), 100 + static_cast<std::size_t>(job % 9), 0.05).bins;
    return out;
}

// References are computed on one thread first; results are then compared with exact equality, not
// a tolerance, so output must not depend on thread or on which lengths a thread still has planned.
TEST(Threads, EightThreadsMatchOneThreadExactly) {
    constexpr int kJobs = 42;
    std::vector<JobResult> reference;
    for (int job = 0; job < kJobs; ++job) {
        reference.push_back(run_job(job));
        ASSERT_FALSE(reference.back().chir.empty()) << job;
    }

    constexpr int kThreads = 8;
    std::vector<std::vector<JobResult>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Thread t starts at job 5t mod 42, so threads begin on different jobs.
        threads.emplace_back([t, &results] {
            // Each thread runs every job, starting at a different one, three times.
            for (int round = 0; round < 3; ++round)
                for (int j = 0; j < kJobs; ++j) results[static_cast<std::size_t>(t)].push_back(run_job((j + 5 * t) % kJobs));
        });
    }
    for (auto& th : threads) th.join();

    for (int t = 0; t < kThreads; ++t) {
        const auto& mine = results[static_cast<std::size_t>(t)];
        ASSERT_EQ(mine.size(), static_cast<std::size_t>(3 * kJobs));
        for (std::size_t i = 0; i < mine.size(); ++i) {
            // Maps item i back to its job: (i mod 42 + 5t) mod 42, matching the order the thread
            // ran them.
            const JobResult& expected = reference[static_cast<std::size_t>((static_cast<int>(i % kJobs) + 5 * t) % kJobs)];
            ASSERT_EQ(mine[i].chir, expected.chir) << "thread " << t << " item " << i;
            ASSERT_EQ(mine[i].chiq, expected.chiq) << "thread " << t << " item " << i;
            ASSERT_EQ(mine[i].bare, expected.bare) << "thread " << t << " item " << i;
        }
    }
}

}  // namespace
