// Median wall time of repeated runs, for the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace support {

template <class Run>
double median_seconds(int runs, Run&& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace support
