// Every file of the shared corpus either reads or fails with a message, and
// reading the whole corpus from eight threads at once gives exactly what one
// thread gives. Run under the sanitizers, this is also the corpus check for
// memory and thread faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "measurement/entry/parse_measurement.h"
#include "measurement/json/write.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    const fs::path root = VELMORA_SHARED_DATA_DIR;
    if (!fs::is_directory(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().filename() != "SOURCES.md") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The document's JSON, or the error text behind a marker no JSON starts with.
std::string outcome(const std::vector<std::uint8_t>& bytes) {
    const auto result = measurement::parse_measurement(bytes);
    if (result) return measurement::json::document_json(*result);
    return "error: " + result.error().message;
}

TEST(CorpusReading, EveryFileReadsOrFailsWithAMessage) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "shared test data not present";
    for (const auto& path : files) {
        const std::string result = outcome(read_bytes(path));
        EXPECT_NE(result, "error: ") << path;
    }
}

TEST(CorpusReading, EightThreadsAtOnceGiveTheSingleThreadResults) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "shared test data not present";
    std::vector<std::vector<std::uint8_t>> inputs;
    std::vector<std::string> expected;
    for (const auto& path : files) {
        inputs.push_back(read_bytes(path));
        expected.push_back(outcome(inputs.back()));
    }
    constexpr int kThreads = 8;
    std::vector<std::vector<std::string>> seen(kThreads, std::vector<std::string>(inputs.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts at a different file so that different
            // readers (patterns, HDF5, zlib) overlap in time.
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                const std::size_t k = (i + static_cast<std::size_t>(t) * inputs.size() / kThreads) % inputs.size();
                seen[t][k] = outcome(inputs[k]);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(seen[t][i], expected[i]) << files[i];
    }
}

}  // namespace
