// Throughput of the JSON reader on a 100 MB mostly-numeric document (arrays
// of doubles at full precision with a few strings and small objects, as in
// saved sessions): MB/s for the generic value tree and for the event tape,
// median of a few runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/median_time.h"
#include "measurement/json/events.h"
#include "measurement/json/read.h"

namespace {

constexpr std::size_t kTargetBytes = 100u * 1000u * 1000u;
constexpr std::size_t kValuesPerArray = 4096;
constexpr int kRuns = 3;

std::string numeric_document() {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> energy(1000.0, 30000.0);
    std::string text = "{\"symbols\":[";
    char buffer[32];
    for (std::size_t group = 0; text.size() < kTargetBytes; ++group) {
        if (group > 0) text += ',';
        text += "{\"name\":\"group" + std::to_string(group) + "\",\"attrs\":{\"npts\":" +
                std::to_string(kValuesPerArray) + ",\"units\":\"eV\"},\"values\":[";
        for (std::size_t i = 0; i < kValuesPerArray; ++i) {
            if (i > 0) text += ',';
            const int n = std::snprintf(buffer, sizeof buffer, "%.17g", energy(random));
            text.append(buffer, static_cast<std::size_t>(n));
        }
        text += "]}";
    }
    text += "]}";
    return text;
}


}  // namespace

int main() {
    const std::string text = numeric_document();
    const double megabytes = static_cast<double>(text.size()) / 1e6;
    std::printf("document: %.1f MB\n", megabytes);

    std::size_t members = 0;
    const double tree = support::median_seconds(kRuns, [&] {
        auto value = measurement::json::read(text);
        if (!value) {
            std::printf("read failed: %s\n", value.error().message.c_str());
            std::exit(1);
        }
        members = value->find("symbols")->array()->size();
    });
    std::printf("json::read (value tree):   %7.1f MB/s  (%zu groups)\n", megabytes / tree, members);

    std::size_t events = 0;
    const double tape = support::median_seconds(kRuns, [&] { events = measurement::json::read_events(text).events.size(); });
    std::printf("json::read_events (tape):  %7.1f MB/s  (%zu events)\n", megabytes / tape, events);
    return 0;
}
