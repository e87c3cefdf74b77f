// Builds AUTOBK spline problems the way background removal does for the
// legacy endpoint policies (Fixed, TwoPass): k from energy, the uniform grid,
// weight, anchors, the interpolated start spline and the linear target.
// Shared by the solver tests and the solver benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "xafs/background/autobk_spline.h"
#include "xafs/interpolate.h"
#include "xafs/mathutils.h"
#include "xafs/numeric.h"
#include "xafs/spline.h"
#include "xafs/window.h"

namespace autobk_fixture {

using xafs::as_span;
using xafs::Vector;

// Multiplies eV above e0 to give k², so k = sqrt(ΔE·kEnergyToK).
inline constexpr double kEnergyToK = 0.26246842396479836;
inline constexpr double kPi = 3.14159265358979323846;

struct Spectrum {
    Vector energy;
    Vector mu;
};

struct Settings {
    double e0 = 0.0;
    double rbkg = 1.0;
    double kmin = 0.0;
    double kstep = 0.05;
    double dk = 0.1;
    std::size_t nfft = 2048;
    std::int32_t kweight = 1;
    std::int32_t nclamp = 3;
    std::int32_t clamp_lo = 0;
    std::int32_t clamp_hi = 1;
    std::optional<std::int32_t> nknots;
    bool with_jacobian = false;  // the iterative solvers get the chi Jacobian
};

// Energy and the "mutrans" column of an XDI file.
inline Spectrum load_xdi(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string line;
    int mu_column = -1;
    std::vector<double> e, m;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) == 0) {
            const auto at = line.find("# Column.");
            // A header such as "# Column.N ... mutrans" selects a column. The 9-character prefix
            // is skipped, stoi reads N, and the 1-based N becomes a 0-based index.
            if (at == 0 && line.find("mutrans") != std::string::npos)
                mu_column = std::stoi(line.substr(9)) - 1;
            continue;
        }
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v) row.push_back(v);
        // Rows before the column is known, or rows too short to hold it, are skipped.
        if (mu_column < 0 || static_cast<int>(row.size()) <= mu_column) continue;
        e.push_back(row[0]);
        m.push_back(row[static_cast<std::size_t>(mu_column)]);
    }
    Spectrum s{Vector(static_cast<Eigen::Index>(e.size())), Vector(static_cast<Eigen::Index>(m.size()))};
    for (std::size_t i = 0; i < e.size(); ++i) {
        s.energy[static_cast<Eigen::Index>(i)] = e[i];
        s.mu[static_cast<Eigen::Index>(i)] = m[i];
    }
    return s;
}

// Edge energy at the steepest rise of mu (enough for a realistic problem).
inline double steepest_rise(const Spectrum& s) {
    // Starting at 1 keeps best − 1 valid. The result is the midpoint of the steepest interval.
    Eigen::Index best = 1;
    double slope = -std::numeric_limits<double>::infinity();
    for (Eigen::Index i = 1; i < s.energy.size(); ++i) {
        const double d = (s.mu[i] - s.mu[i - 1]) / (s.energy[i] - s.energy[i - 1]);
        if (d > slope) slope = d, best = i;
    }
    return 0.5 * (s.energy[best] + s.energy[best - 1]);
}

// A K-edge-like synthetic spectrum: sloped pre-edge, arctan step, a smooth
// post-edge decline and two damped EXAFS shells.
inline Spectrum synthetic_spectrum(double e0 = 9000.0) {
    std::vector<double> e;
    // Steps are 5 eV before the edge, 0.5 eV across it and 3 eV after it, up to e0 + 900.
    for (double v = e0 - 150.0; v < e0 - 20.0; v += 5.0) e.push_back(v);
    for (double v = e0 - 20.0; v < e0 + 30.0; v += 0.5) e.push_back(v);
    for (double v = e0 + 30.0; v <= e0 + 900.0; v += 3.0) e.push_back(v);
    Spectrum s{Vector(static_cast<Eigen::Index>(e.size())), Vector(static_cast<Eigen::Index>(e.size()))};
    for (std::size_t i = 0; i < e.size(); ++i) {
        const double de = e[i] - e0;
        // The arctan term steps from 0 to 1 across a few eV around e0, and the 1e-4 factor makes
        // the post-edge decline.
        double mu = 0.2 - 2e-5 * de + (0.5 + std::atan(de / 2.0) / kPi) * (1.0 - 1e-4 * std::max(de, 0.0));
        if (de > 0) {
            const double k = std::sqrt(de * kEnergyToK);
            mu += 0.08 * std::sin(2.0 * k * 2.5 + 0.3) * std::exp(-0.02 * k * k) / (1.0 + k) +
                  0.04 * std::sin(2.0 * k * 4.1) * std::exp(-0.03 * k * k) / (1.0 + k);
        }
        s.energy[static_cast<Eigen::Index>(i)] = e[i];
        s.mu[static_cast<Eigen::Index>(i)] = mu;
    }
    return s;
}

// The problem record background removal hands to solve_spline_problem.
inline xafs::AUTOBKSpline build_problem(const Spectrum& s, const Settings& cfg) {
    const Vector& E = s.energy;
    const Eigen::Index n = E.size();
    const double e0 = cfg.e0;

    Eigen::Index below = 0;
    while (below < n && E[below] <= e0) ++below;
    // iemin is the last energy at or below e0, or 0 if there is none, so data_k starts at or below
    // k = 0 and keeps its sign.
    const Eigen::Index iemin = std::max<Eigen::Index>(below - 1, 0);
    Vector data_k(n - iemin);
    for (Eigen::Index i = iemin; i < n; ++i) {
        const double de = E[i] - e0;
        data_k[i - iemin] = (de < 0 ? -1.0 : 1.0) * std::sqrt(std::abs(de) * kEnergyToK);
    }
    const double kmax = data_k[data_k.size() - 1];

    // Adding 1.01 counts the k = 0 point and absorbs rounding. For example, kmax = 15 with kstep
    // 0.05 gives floor(301.01) = 301 points.
    const auto npts = static_cast<Eigen::Index>(std::floor(kmax / cfg.kstep + 1.01));
    Vector grid(npts);
    for (Eigen::Index j = 0; j < npts; ++j) grid[j] = static_cast<double>(j) * cfg.kstep;

    // This is the R spacing of an nfft-point transform. The defaults give π/(2048·0.05) ≈ 0.0307.
    const double rgrid = kPi / (static_cast<double>(cfg.nfft) * cfg.kstep);
    const double rstep = cfg.rbkg < 2.0 * rgrid ? 2.0 * rgrid : rgrid;

    Eigen::Index p = 0;
    while (p < n && E[p] <= e0 + kmax * kmax / kEnergyToK) ++p;
    // iemax is one past the last energy within kmax, at least 2, and never past n.
    const Eigen::Index iemax = std::min<Eigen::Index>(std::max<Eigen::Index>(p, 1) + 1, n);
    const Vector fit_k = data_k.head(iemax - iemin);
    const Vector fit_mu = s.mu.segment(iemin, iemax - iemin);

    const Vector window =
        *xafs::ftwindow(grid, cfg.kmin, kmax, cfg.dk, cfg.dk, xafs::FTWindow::Hanning);
    Vector weight(npts);
    for (Eigen::Index j = 0; j < npts; ++j)
        weight[j] = std::pow(grid[j], cfg.kweight) * window[j];

    const double span = kmax - cfg.kmin;
    // Worked example: rbkg = 1 over a span of 15 gives floor(9.55) = 9, so by default there are 10
    // knots, clamped to the range 5 to 128.
    const int nspl0 = static_cast<int>(std::floor(2.0 * cfg.rbkg * span / kPi));
    const double x = nspl0 * kPi / (2.0 * rstep * span) + 1.0;
    // With rstep = 0.0307, the same example gives 9π/(2·0.0307·15) + 1 ≈ 31.7, which rounds to
    // irbkg = 32.
    const auto irbkg = static_cast<std::size_t>(std::max(std::round(x), 1.0));
    const int nspl = std::clamp(cfg.nknots.value_or(nspl0 + 1), 5, 128);

    Vector anchor_k(nspl), anchor_mu(nspl);
    const auto count = data_k.size();
    for (int i = 0; i < nspl; ++i) {
        // Anchors are spaced evenly from kmin to kmax. Each one snaps to the nearest data k.
        const double q = cfg.kmin + i * span / (nspl - 1);
        const auto ik = static_cast<Eigen::Index>(*xafs::index_nearest_sorted(as_span(data_k), q));
        const Eigen::Index i1 = std::min<Eigen::Index>(count - 1, ik + 5);
        const Eigen::Index i2 = std::max<Eigen::Index>(0, ik - 5);
        anchor_k[i] = data_k[ik];
        // mu is smoothed as a 1-2-1 average of the samples five apart, with the neighbours clamped
        // at both ends of data_k.
        anchor_mu[i] = (2.0 * s.mu[iemin + ik] + s.mu[iemin + i1] + s.mu[iemin + i2]) * 0.25;
    }
    auto start = xafs::spline::interpolate(as_span(anchor_k), as_span(anchor_mu), 3);
    if (!start) throw std::runtime_error(start.error());

    xafs::AUTOBKSpline problem;
    problem.coefficients = start->coefficients;
    problem.knots = start->knots;
    problem.data_k = fit_k;
    // The target is mu interpolated onto the uniform k grid over the fit range.
    problem.target = *xafs::MathUtils::interpolate(grid, as_span(fit_k), as_span(fit_mu));
    problem.grid = grid;
    problem.weight = weight;
    if (cfg.with_jacobian)
        problem.spline_jacobian = -xafs::splev_jacobian(as_span(problem.knots),
                                                        as_span(problem.coefficients), 3,
                                                        as_span(grid), 3);
    problem.order = 3;
    problem.irbkg = irbkg;
    problem.nfft = cfg.nfft;
    problem.kstep = cfg.kstep;
    problem.kweight = cfg.kweight;
    problem.nclamp = cfg.nclamp;
    problem.clamp_lo = cfg.clamp_lo;
    problem.clamp_hi = cfg.clamp_hi;
    return problem;
}

}  // namespace autobk_fixture
