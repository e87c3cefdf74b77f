#include "xafs/bessel_i0.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace xafs {

namespace {

// Chebyshev coefficients of exp(-t)·I0(t) in y = t/2 − 2, for 0 ≤ t ≤ 8.
constexpr std::array<double, 30> kSmallArgument = {
    -4.41534164647933937950E-18, 3.33079451882223809783E-17, -2.43127984654795469359E-16,
    1.71539128555513303061E-15,  -1.16853328779934516808E-14, 7.67618549860493561688E-14,
    -4.85644678311192946090E-13, 2.95505266312963983461E-12, -1.72682629144155570723E-11,
    9.67580903537323691224E-11,  -5.18979560163526290666E-10, 2.65982372468238665035E-9,
    -1.30002500998624804212E-8,  6.04699502254191894932E-8,  -2.67079385394061173391E-7,
    1.11738753912010371815E-6,   -4.41673835845875056359E-6, 1.64484480707288970893E-5,
    -5.75419501008210370398E-5,  1.88502885095841655729E-4,  -5.76375574538582365885E-4,
    1.63947561694133579842E-3,   -4.32430999505057594430E-3, 1.05464603945949983183E-2,
    -2.37374148058994688156E-2,  4.93052842396707084878E-2,  -9.49010970480476444210E-2,
    1.71620901522208775349E-1,   -3.04682672343198398683E-1, 6.76795274409476084995E-1};

// Chebyshev coefficients of sqrt(t)·exp(-t)·I0(t) in y = 32/t − 2, for t > 8.
constexpr std::array<double, 25> kLargeArgument = {
    -7.23318048787475395456E-18, -4.83050448594418207126E-18, 4.46562142029675999901E-17,
    3.46122286769746109310E-17,  -2.82762398051658348494E-16, -3.42548561967721913462E-16,
    1.77256013305652638360E-15,  3.81168066935262242075E-15,  -9.55484669882830764870E-15,
    -4.15056934728722208663E-14, 1.54008621752140982691E-14,  3.85277838274214270114E-13,
    7.18012445138366623367E-13,  -1.79417853150680611778E-12, -1.32158118404477131188E-11,
    -3.14991652796324136454E-11, 1.18891471078464383424E-11,  4.94060238822496958910E-10,
    3.39623202570838634515E-9,   2.26666899049817806459E-8,   2.04891858946906374183E-7,
    2.89137052083475648297E-6,   6.88975834691682398426E-5,   3.36911647825569408990E-3,
    8.04490411014108831608E-1};

// Clenshaw recurrence for Σ' c_j T_j(y/2), the series convention of the
// tables above: b0 ← y·b1 − b2 + c_j, value (b0 − b2)/2.
template <std::size_t N>
double chebyshev_series(double y, const std::array<double, N>& c) {
    double b0 = c[0];
    double b1 = 0.0;
    double b2 = 0.0;
    for (std::size_t j = 1; j < N; ++j) {
        b2 = b1;
        b1 = b0;
        b0 = y * b1 - b2 + c[j];
    }
    return 0.5 * (b0 - b2);
}

// The same recurrence for kLanes independent arguments at once, as four
// groups of four in vector registers: the four dependency chains overlap and
// each step is one vector instruction per group. Element-wise vector
// arithmetic performs exactly the scalar IEEE operations in the same order
// (the build does not contract a·b − c into fused multiply-adds), so every
// lane equals the scalar result bit for bit.
constexpr std::size_t kGroups = 4;
constexpr std::size_t kLanes = 4 * kGroups;
using Quad = double __attribute__((vector_size(4 * sizeof(double))));

template <std::size_t N>
[[gnu::always_inline]] inline void chebyshev_series_lanes(const double* y, const std::array<double, N>& c,
                                                          double* out) {
    Quad yq[kGroups], b0[kGroups], b1[kGroups], b2[kGroups];
    for (std::size_t g = 0; g < kGroups; ++g) {
        std::memcpy(&yq[g], y + 4 * g, sizeof(Quad));
        b0[g] = Quad{} + c[0];
        b1[g] = Quad{};
        b2[g] = Quad{};
    }
    for (std::size_t j = 1; j < N; ++j) {
        for (std::size_t g = 0; g < kGroups; ++g) {
            b2[g] = b1[g];
            b1[g] = b0[g];
            b0[g] = yq[g] * b1[g] - b2[g] + c[j];
        }
    }
    for (std::size_t g = 0; g < kGroups; ++g) {
        const Quad r = 0.5 * (b0[g] - b2[g]);
        std::memcpy(out + 4 * g, &r, sizeof r);
    }
}

void small_argument_lanes(const double* y, double* out) {
    chebyshev_series_lanes(y, kSmallArgument, out);
}
void large_argument_lanes(const double* y, double* out) {
    chebyshev_series_lanes(y, kLargeArgument, out);
}

using LanesFunction = void (*)(const double*, double*);
struct LanesFunctions {
    LanesFunction small;
    LanesFunction large;
};

// On x86-64 a second copy of each uses 256-bit vectors where the processor
// has them. The copy is picked once from a CPU check and kept as plain
// function pointers: compiler-generated dispatch (target_clones) relies on
// indirect functions, which sanitizer runtimes cannot resolve at load.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("avx2")]] void small_argument_lanes_avx2(const double* y, double* out) {
    chebyshev_series_lanes(y, kSmallArgument, out);
}
[[gnu::target("avx2")]] void large_argument_lanes_avx2(const double* y, double* out) {
    chebyshev_series_lanes(y, kLargeArgument, out);
}

LanesFunctions choose_lanes() {
    __builtin_cpu_init();  // this may run before the runtime's own CPU probe
    if (__builtin_cpu_supports("avx2")) return {small_argument_lanes_avx2, large_argument_lanes_avx2};
    return {small_argument_lanes, large_argument_lanes};
}
#else
LanesFunctions choose_lanes() { return {small_argument_lanes, large_argument_lanes}; }
#endif

// Chosen on first use, so that a caller running during static
// initialisation never finds the pointers unset.
const LanesFunctions& lanes() {
    static const LanesFunctions chosen = choose_lanes();
    return chosen;
}

}  // namespace

double bessel_i0(double v) {
    const double t = std::fabs(v);
    if (t <= 8.0) return std::exp(t) * chebyshev_series(0.5 * t - 2.0, kSmallArgument);
    // Also taken by NaN, which propagates.
    return std::exp(t) * chebyshev_series(32.0 / t - 2.0, kLargeArgument) / std::sqrt(t);
}

void bessel_i0(std::span<const double> v, std::span<double> out) {
    const std::size_t n = v.size();
    const LanesFunctions& series_lanes = lanes();
    for (std::size_t i = 0; i < n; i += kLanes) {
        // A short last block is padded with zeros, whose results are dropped.
        const std::size_t count = std::min(kLanes, n - i);
        double t[kLanes] = {}, y[kLanes], series[kLanes];
        bool small = true, large = true;
        for (std::size_t s = 0; s < count; ++s) {
            t[s] = std::fabs(v[i + s]);
            small = small && t[s] <= 8.0;
            large = large && t[s] > 8.0;
        }
        if (small) {
            for (std::size_t s = 0; s < kLanes; ++s) y[s] = 0.5 * t[s] - 2.0;
            series_lanes.small(y, series);
            for (std::size_t s = 0; s < count; ++s) out[i + s] = std::exp(t[s]) * series[s];
        } else if (large && count == kLanes) {
            for (std::size_t s = 0; s < kLanes; ++s) y[s] = 32.0 / t[s] - 2.0;
            series_lanes.large(y, series);
            for (std::size_t s = 0; s < kLanes; ++s)
                out[i + s] = std::exp(t[s]) * series[s] / std::sqrt(t[s]);
        } else {
            // Mixed branches, NaN, or a short block of large arguments.
            for (std::size_t s = 0; s < count; ++s) out[i + s] = bessel_i0(t[s]);
        }
    }
}

}  // namespace xafs
