// Athena JSON projects and Larix sessions through the whole entry, in C++
// alone: for each file named on the command line (default: the JSON-form
// project and the session of tests/data), the fastest and the median time
// of reading the bytes into a measurement and of writing its document.
// The Python-side comparison with Larch is bench_projects.py; this one
// separates reading from writing for profiling.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "measurement/entry/parse_measurement.h"
#include "measurement/json/write.h"

namespace {

constexpr int kRuns = 40;

// VELMORA_BENCH_RUNS overrides the number of runs (1 under callgrind).
int runs() {
    const char* named = std::getenv("VELMORA_BENCH_RUNS");
    const int n = named ? std::atoi(named) : 0;
    return n > 0 ? n : kRuns;
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Times {
    std::vector<double> read, write;
};

double at(std::vector<double>& times, double quantile) {
    std::sort(times.begin(), times.end());
    return times[static_cast<std::size_t>(quantile * static_cast<double>(times.size() - 1))] * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty()) {
        for (const char* name : {"/athena/athena3_gz.prj", "/larix/ZnSe_Feffit.larix"}) {
            paths.push_back(std::string(VELMORA_TEST_DATA_DIR) + name);
        }
    }
    std::printf("%-34s %10s %10s %10s %10s %10s\n", "file", "read min", "read med", "write min", "write med", "MB out");
    for (const std::string& path : paths) {
        const auto bytes = file_bytes(path);
        Times times;
        std::size_t written = 0;
        for (int run = 0, n = runs(); run < n; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const auto document = measurement::parse_measurement(bytes);
            const auto read = std::chrono::steady_clock::now();
            if (!document) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), document.error().message.c_str());
                return 1;
            }
            written = measurement::json::document_text(*document).size();
            const auto done = std::chrono::steady_clock::now();
            times.read.push_back(std::chrono::duration<double>(read - start).count());
            times.write.push_back(std::chrono::duration<double>(done - read).count());
        }
        const std::string name = path.substr(path.find_last_of('/') + 1);
        std::printf("%-34s %10.3f %10.3f %10.3f %10.3f %10.2f\n", name.c_str(), at(times.read, 0), at(times.read, 0.5),
                    at(times.write, 0), at(times.write, 0.5), static_cast<double>(written) / 1e6);
    }
    return 0;
}
