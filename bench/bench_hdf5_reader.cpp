// What reading a container in its own process adds: for each corpus HDF5
// file, the median time of a read through the reader process (a fresh
// process per read, which has read no other file) against the same walk,
// decoding and pairing done in this process, the two taking turns so that
// both see the same load on the machine. Prints both and the added cost per
// file (the median of the pairs' differences), with the allowance: 0.5 ms
// or 10 % of the read, whichever is larger.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "measurement/hdf5/parse.h"
#include "measurement/hdf5/reply.h"
#include "measurement/hdf5/walk/walk.h"

namespace {

constexpr int kRuns = 101;

class Collected final : public measurement::hdf5::ReplySink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        reply.insert(reply.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::vector<std::uint8_t> reply;
};

bool read_in_process(std::span<const std::uint8_t> bytes) {
    Collected out;
    measurement::hdf5::walk_container(bytes, out);
    auto walk = measurement::hdf5::decode_reply(out.reply);
    return walk && measurement::hdf5::document_of(std::move(*walk)).has_value();
}

template <class Run>
double seconds_of(Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

// With an argument, only the files whose names contain it. With
// `--local N` first, each file is read N times in this process only and
// nothing is timed: a steady workload for a profiler.
int main(int argc, char** argv) {
    int local_only = 0;
    if (argc >= 3 && std::string(argv[1]) == "--local") {
        local_only = std::max(1, std::atoi(argv[2]));
        argc -= 2;
        argv += 2;
    }
    const std::filesystem::path corpus = VELMORA_TEST_DATA_DIR "/../../../shared/testdata/hdf5";
    if (!std::filesystem::is_directory(corpus)) {
        std::printf("bench_hdf5_reader: %s not found; skipped\n", corpus.c_str());
        return 0;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (argc < 2 || entry.path().filename().string().find(argv[1]) != std::string::npos) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::printf("%-42s %10s %10s %10s %10s\n", "HDF5 file (median of 101)", "in-process", "reader", "added",
                "allowed");
    bool within = true;
    for (const auto& path : files) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (local_only > 0) {
            for (int run = 0; run < local_only; ++run) read_in_process(bytes);
            continue;
        }
        const bool readable = read_in_process(bytes);
        std::vector<double> local_times;
        std::vector<double> process_times;
        for (int run = 0; run < kRuns; ++run) {
            local_times.push_back(seconds_of([&] { read_in_process(bytes); }));
            process_times.push_back(seconds_of([&] { (void)measurement::hdf5::parse(bytes); }));
        }
        // Each pair of reads saw the same load; the median of their
        // differences follows that load less than the difference of medians.
        std::vector<double> added_times;
        for (int run = 0; run < kRuns; ++run) added_times.push_back(process_times[run] - local_times[run]);
        const double added = median(added_times);
        const double local = median(local_times);
        const double process = median(process_times);
        const double allowed = std::max(0.5e-3, 0.1 * local);
        if (readable && added > allowed) within = false;
        std::printf("%-42s %8.3f ms %8.3f ms %8.3f ms %8.3f ms%s\n", path.filename().c_str(), local * 1e3,
                    process * 1e3, added * 1e3, allowed * 1e3, readable ? "" : "  (fails to read either way)");
    }
    std::printf("added cost %s the allowance\n", within ? "within" : "OVER");
    return 0;
}
