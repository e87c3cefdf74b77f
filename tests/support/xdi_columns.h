// Reads energy and one named column from the XDI files in tests/data, for
// the tests and benchmarks (not a general XDI reader).
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "xafs/vector.h"

namespace xdi_test {

struct Spectrum {
    std::string name;
    xafs::Vector energy;
    xafs::Vector mu;
};

// Columns are named by the "# Column.N: name units" header lines; data lines
// are whitespace-separated numbers. Energy is column 1.
inline std::optional<Spectrum> read(const std::string& dir, const std::string& name,
                                    const std::string& mu_column = "mutrans") {
    std::ifstream in(dir + "/" + name);
    if (!in) return std::nullopt;
    int mu_index = -1;
    std::vector<double> energy, mu;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) == 0) {
            const auto column = line.find("Column.");
            if (column == std::string::npos) continue;
            std::istringstream header(line.substr(column + 7));
            int index = 0;
            char colon = 0;
            std::string label;
            if (header >> index >> colon >> label && label == mu_column) mu_index = index - 1;
            continue;
        }
        std::istringstream row(line);
        std::vector<double> values;
        std::string token;
        while (row >> token) values.push_back(std::strtod(token.c_str(), nullptr));
        if (mu_index < 0 || values.size() <= static_cast<std::size_t>(mu_index)) continue;
        energy.push_back(values[0]);
        mu.push_back(values[static_cast<std::size_t>(mu_index)]);
    }
    if (energy.empty()) return std::nullopt;
    Spectrum s{name, xafs::Vector(static_cast<Eigen::Index>(energy.size())),
               xafs::Vector(static_cast<Eigen::Index>(mu.size()))};
    for (std::size_t i = 0; i < energy.size(); ++i) {
        s.energy[static_cast<Eigen::Index>(i)] = energy[i];
        s.mu[static_cast<Eigen::Index>(i)] = mu[i];
    }
    return s;
}

// "cu_metal_rt.xdi" -> "cu_metal_rt", usable as a test name.
inline std::string test_name(const std::string& file) { return file.substr(0, file.find('.')); }

// The foil and oxide spectra shipped in tests/data.
inline const std::vector<std::string>& files() {
    static const std::vector<std::string> names = {"cu_metal_rt.xdi", "cu_metal_10K.xdi",
                                                   "fe_metal_rt.xdi", "ni_metal_rt.xdi",
                                                   "co_metal_rt.xdi", "fe2o3_rt.xdi"};
    return names;
}

}  // namespace xdi_test
