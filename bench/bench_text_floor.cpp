// Plain-text table reading against its floor: the same text cut into lines
// and fields and converted with fast_float, values stored in one reserved
// buffer (no names, no checks, no document). Inputs are an XDI-like table of
// 851k rows x 10 columns (~80 MB) and a 20 MB comma-separated table; the
// runs alternate between inputs so that neither is cache-warm, and the
// ratios of the same run are the figure. document_json() of the big table
// is timed too.
#include <fast_float/fast_float.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "measurement/entry/parse_measurement.h"
#include "measurement/json/write.h"
#include "support/median_time.h"

namespace {

constexpr std::size_t kXdiRows = 851'000;
constexpr std::size_t kCsvBytes = 20'000'000;
constexpr int kRuns = 5;

std::string xdi_table() {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string text = "# XDI/1.0 GSE/1.0\n# Column.1: energy eV\n";
    const char* names[] = {"i0", "itrans", "irefer", "mutrans", "murefer", "ifluor", "i1", "i2", "time"};
    for (int c = 0; c < 9; ++c) text += "# Column." + std::to_string(c + 2) + ": " + names[c] + "\n";
    text += "# Element.symbol: Cu\n# Element.edge: K\n# Mono.d_spacing: 3.13550\n#////////\n# synthetic\n";
    text += "#------\n# energy i0 itrans irefer mutrans murefer ifluor i1 i2 time\n";
    text.reserve(kXdiRows * 100);
    char buffer[64];
    for (std::size_t r = 0; r < kXdiRows; ++r) {
        int n = std::snprintf(buffer, sizeof buffer, "%.4f", 8779.0 + 0.05 * static_cast<double>(r % 20000));
        text.append(buffer, static_cast<std::size_t>(n));
        for (int c = 0; c < 5; ++c) {
            n = std::snprintf(buffer, sizeof buffer, " %.6f", unit(random));
            text.append(buffer, static_cast<std::size_t>(n));
        }
        for (int c = 0; c < 4; ++c) {
            n = std::snprintf(buffer, sizeof buffer, " %.5e", 1e5 * unit(random));
            text.append(buffer, static_cast<std::size_t>(n));
        }
        text += '\n';
    }
    return text;
}

std::string csv_table() {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string text = "energy,i0,it,if,iref,time\n";
    text.reserve(kCsvBytes + 200);
    char buffer[160];
    for (std::size_t r = 0; text.size() < kCsvBytes; ++r) {
        const int n = std::snprintf(buffer, sizeof buffer, "%.3f,%.6e,%.6e,%.6e,%.6e,%.2f\n",
                                    7000.0 + 0.1 * static_cast<double>(r % 30000), unit(random) * 1e-6,
                                    unit(random) * 1e4, unit(random), unit(random) * 1e-3, 1.0 + unit(random));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The floor: lines by memchr, fields at blanks or commas, fast_float, every
// value appended to one buffer reserved once. Lines beginning '#' or
// holding a letter-led first field (the heading) are passed over.
std::size_t floor_read(const std::string& text, char separator) {
    std::vector<double> values;
    values.reserve(text.size() / 2);
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const line_end = feed ? feed : end;
        if (*p != '#' && !(*p >= 'a' && *p <= 'z')) {
            const char* q = p;
            while (q < line_end) {
                while (q < line_end && (*q == ' ' || *q == '\t' || *q == separator)) ++q;
                if (q == line_end) break;
                double value = 0.0;
                const auto result = fast_float::from_chars(q, line_end, value);
                if (result.ec != std::errc()) std::abort();
                values.push_back(value);
                q = result.ptr;
            }
        }
        p = line_end + 1;
    }
    return values.size();
}

std::size_t velmora_read(const std::string& text) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto read = measurement::parse_measurement(bytes);
    if (!read) {
        std::printf("read failed: %s\n", read.error().message.c_str());
        std::exit(1);
    }
    std::size_t values = 0;
    for (const auto& column : read->scans.front().columns) values += column.values.size();
    return values;
}

struct Timing {
    std::vector<double> floor, velmora;
    double median(std::vector<double> v) const {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

}  // namespace

int main() {
    const std::string xdi = xdi_table();
    const std::string csv = csv_table();
    const double xdi_mb = static_cast<double>(xdi.size()) / 1e6;
    const double csv_mb = static_cast<double>(csv.size()) / 1e6;
    std::printf("inputs: XDI-like %.1f MB (%zu rows x 10), CSV %.1f MB\n", xdi_mb, kXdiRows, csv_mb);

    Timing x, c;
    std::size_t sink = 0;
    // Alternating, so that each read starts with the other input in cache.
    for (int run = 0; run < kRuns; ++run) {
        x.floor.push_back(support::median_seconds(1, [&] { sink += floor_read(xdi, ' '); }));
        c.floor.push_back(support::median_seconds(1, [&] { sink += floor_read(csv, ','); }));
        x.velmora.push_back(support::median_seconds(1, [&] { sink += velmora_read(xdi); }));
        c.velmora.push_back(support::median_seconds(1, [&] { sink += velmora_read(csv); }));
    }
    const double xf = xdi_mb / x.median(x.floor), xv = xdi_mb / x.median(x.velmora);
    const double cf = csv_mb / c.median(c.floor), cv = csv_mb / c.median(c.velmora);
    std::printf("XDI-like table: floor %7.1f MB/s  velmora %7.1f MB/s  ratio %5.1f %%\n", xf, xv, 100.0 * xv / xf);
    std::printf("CSV table:      floor %7.1f MB/s  velmora %7.1f MB/s  ratio %5.1f %%\n", cf, cv, 100.0 * cv / cf);

    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(xdi.data()), xdi.size());
    auto document = measurement::parse_measurement(bytes);
    if (!document) return 1;
    std::size_t json_size = 0;
    const double json_time = support::median_seconds(3, [&] {
        json_size = measurement::json::document_json(*document).size();
    });
    std::printf("document_json (XDI-like table): %.1f ms, %.1f MB of JSON, %.1f MB/s of input\n", 1e3 * json_time,
                static_cast<double>(json_size) / 1e6, xdi_mb / json_time);
    return sink == 0 ? 1 : 0;
}
