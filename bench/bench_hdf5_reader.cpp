// What reading a container in its own process adds: for each corpus HDF5
// file, the median time of a read through the reader process (a fresh
// process per read, which has read no other file) against the same walk,
// decoding and pairing done in this process, the two taking turns so that
// both see the same load on the machine. Prints both and the added cost per
// file (the median of the pairs' differences), with the allowance: 0.5 ms
// or 10 % of the read, whichever is larger.
//
// Two ways: each file read over and over (the caches hold that file's
// bytes and the library's paths through them), and the files read in turn,
// each read following one of another file on both sides, as when a
// directory of files is read.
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

bool read_in_process(std::span<const std::uint8_t> bytes) {
    measurement::hdf5::CollectedReply out;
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

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Sample {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
    bool readable = false;
    // Reads through the reader that did not end as the one in this process
    // did: a reader that fails at once would otherwise pass for a fast one.
    int disagreements = 0;
    std::vector<double> local_times;
    std::vector<double> process_times;
};

void time_pair(Sample& sample) {
    sample.local_times.push_back(seconds_of([&] { read_in_process(sample.bytes); }));
    bool read = false;
    sample.process_times.push_back(seconds_of([&] { read = measurement::hdf5::parse(sample.bytes).has_value(); }));
    if (read != sample.readable) ++sample.disagreements;
}

// Prints one table; false when a readable file is over its allowance, or
// when a read through the reader ended otherwise than in this process.
bool report(const char* title, const std::vector<Sample>& samples) {
    std::printf("%-42s %10s %10s %10s %10s\n", title, "in-process", "reader", "added", "allowed");
    bool within = true;
    for (const Sample& sample : samples) {
        // Each pair of reads saw the same load; the median of their
        // differences follows that load less than the difference of medians.
        std::vector<double> added_times;
        for (std::size_t run = 0; run < sample.local_times.size(); ++run) {
            added_times.push_back(sample.process_times[run] - sample.local_times[run]);
        }
        const double added = median(added_times);
        const double local = median(sample.local_times);
        const double process = median(sample.process_times);
        const double allowed = std::max(0.5e-3, 0.1 * local);
        if ((sample.readable && added > allowed) || sample.disagreements > 0) within = false;
        std::printf("%-42s %8.3f ms %8.3f ms %8.3f ms %8.3f ms%s", sample.path.filename().c_str(), local * 1e3,
                    process * 1e3, added * 1e3, allowed * 1e3, sample.readable ? "" : "  (fails to read either way)");
        if (sample.disagreements > 0) {
            std::printf("  (the reader %s %d of %zu times)", sample.readable ? "failed" : "read it",
                        sample.disagreements, sample.process_times.size());
        }
        std::printf("\n");
    }
    return within;
}

}  // namespace

// With an argument, only the files whose names contain it. With
// `--local N` first, each file is read N times in this process only, and
// with `--process N` N times through reader processes only, back to back;
// nothing is timed then: a steady workload for a profiler (which follows
// the readers when it follows forks).
int main(int argc, char** argv) {
    int local_only = 0;
    int process_only = 0;
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode == "--local" || mode == "--process") {
        (mode == "--local" ? local_only : process_only) = std::max(1, std::atoi(argv[2]));
        argc -= 2;
        argv += 2;
    }
    const std::filesystem::path corpus = VELMORA_TEST_DATA_DIR "/../../../shared/testdata/hdf5";
    if (!std::filesystem::is_directory(corpus)) {
        std::printf("bench_hdf5_reader: %s not found; skipped\n", corpus.c_str());
        return 0;
    }
    std::vector<Sample> samples;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (argc < 2 || entry.path().filename().string().find(argv[1]) != std::string::npos) {
            samples.push_back(Sample{entry.path(), {}, false, {}, {}});
        }
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.path < b.path; });
    for (Sample& sample : samples) {
        std::ifstream file(sample.path, std::ios::binary);
        sample.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (local_only > 0 || process_only > 0) {
            for (int run = 0; run < local_only; ++run) read_in_process(sample.bytes);
            for (int run = 0; run < process_only; ++run) (void)measurement::hdf5::parse(sample.bytes);
            continue;
        }
        sample.readable = read_in_process(sample.bytes);
    }
    if (local_only > 0 || process_only > 0) return 0;

    for (Sample& sample : samples) {
        for (int run = 0; run < kRuns; ++run) time_pair(sample);
    }
    bool within = report("HDF5 file, same file again (median of 101)", samples);

    if (samples.size() >= 2) {
        for (Sample& sample : samples) {
            sample.local_times.clear();
            sample.process_times.clear();
            sample.disagreements = 0;
        }
        for (int run = 0; run < kRuns; ++run) {
            for (Sample& sample : samples) time_pair(sample);
        }
        std::printf("\n");
        within = report("HDF5 file, files in turn (median of 101)", samples) && within;
    }
    std::printf("added cost %s the allowance\n", within ? "within" : "OVER");
    return 0;
}
