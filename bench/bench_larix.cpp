// Throughput of the Larix session reader: the ZnSe corpus session (unpacked
// once, outside the timing) and a generated 100 MB session of groups holding
// legacy float64 arrays at full precision; then the corpus file through the
// whole entry (gzip included). Prints MB/s of session text, median of a few runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/median_time.h"
#include "measurement/entry/gzip.h"
#include "measurement/entry/parse_measurement.h"
#include "measurement/larix/parse.h"

namespace {

// Decimal megabytes: generation stops once the groups reach 100,000,000 bytes.
constexpr std::size_t kTargetBytes = 100u * 1000u * 1000u;
constexpr std::size_t kValuesPerArray = 20'000;
constexpr int kRuns = 5;

std::vector<std::uint8_t> corpus_file() {
    std::ifstream file(VELMORA_TEST_DATA_DIR "/larix/ZnSe_Feffit.larix", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The corpus session text, or empty when the file is missing.
std::string corpus_session(const std::vector<std::uint8_t>& file) {
    // A missing file reads as no bytes, which fails to unpack and leaves the text empty.
    const auto unpacked = measurement::entry::gunzip(file, std::size_t{1} << 28);
    if (!unpacked) return {};
    // Unpacking and copying happen once here, so the timed parse sees only session text.
    return std::string(reinterpret_cast<const char*>(unpacked->bytes().data()), unpacked->size());
}

void append_array(std::string& text, std::mt19937_64& random, double low, double high) {
    std::uniform_real_distribution<double> value(low, high);
    char buffer[32];
    // Each array is written in the legacy Array form: class, one-element shape of kValuesPerArray,
    // float64 dtype, then the value list.
    text += R"({"__class__": "Array", "__shape__": [)" + std::to_string(kValuesPerArray) +
            R"(], "__dtype__": "float64", "value": [)";
    for (std::size_t i = 0; i < kValuesPerArray; ++i) {
        if (i > 0) text += ", ";
        // %.17g writes enough digits to round-trip any double, so the reader does full-precision
        // conversion.
        const int n = std::snprintf(buffer, sizeof buffer, "%.17g", value(random));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    text += "]}";
}

// Groups of energy, mu and i0 arrays until the text reaches 100 MB.
std::string generated_session() {
    // A fixed seed makes every run generate the same text.
    std::mt19937_64 random(17);
    std::vector<std::string> symbols;
    std::size_t size = 0;
    // Only group text is counted, and the loop stops after the group that crosses the target, so
    // the session ends a little above 100 MB.
    while (size < kTargetBytes) {
        std::string json = R"({"__class__": "Group", "datatype": "xas", "energy_units": "eV", "energy": )";
        append_array(json, random, 8000.0, 9000.0);
        json += R"(, "i0": )";
        append_array(json, random, 1e5, 1e6);
        json += R"(, "mu": )";
        append_array(json, random, -1.0, 3.0);
        json += "}";
        size += json.size();
        symbols.push_back(std::move(json));
    }
    // The count in the header matches the number of groups, each under its own "<:groupN:>" line.
    std::string text = "##LARIX: 1.0      generated session\n##<Symbols: count=" + std::to_string(symbols.size()) + ">\n";
    for (std::size_t i = 0; i < symbols.size(); ++i) text += "<:group" + std::to_string(i) + ":>\n" + symbols[i] + "\n";
    text += "##</Symbols>\n";
    return text;
}


template <class Read>
bool report(const char* name, std::size_t text_size, Read&& read) {
    std::size_t scans = 0, datasets = 0;
    bool ok = true;
    const double seconds = support::median_seconds(kRuns, [&] {
        const auto m = read();
        if (!m) {
            std::fprintf(stderr, "%s: %s\n", name, m.error().message.c_str());
            ok = false;
            // This leaves only the timed lambda; the remaining runs still execute.
            return;
        }
        scans = m->scans.size();
        datasets = m->datasets.size();
    });
    if (!ok) return false;
    const double megabytes = static_cast<double>(text_size) / 1e6;
    // MB/s is size over the median time: 100 MB read in 0.5 s prints 200 MB/s.
    std::printf("%-22s %9.1f MB %6zu scans %7zu arrays %9.1f ms %8.1f MB/s\n", name, megabytes, scans, datasets,
                seconds * 1e3, megabytes / seconds);
    return true;
}

}  // namespace

int main() {
    bool ok = true;
    const auto file = corpus_file();
    const std::string corpus = corpus_session(file);
    if (corpus.empty()) {
        std::printf("%-22s skipped (corpus file missing)\n", "ZnSe_Feffit.larix");
    } else {
        // Calling report before `&& ok` runs every case even after an earlier failure.
        ok = report("ZnSe_Feffit.larix", corpus.size(), [&] { return measurement::larix::parse(corpus); }) && ok;
    }
    const std::string generated = generated_session();
    ok = report("generated legacy", generated.size(), [&] { return measurement::larix::parse(generated); }) && ok;
    if (!corpus.empty()) {
        // The entry gets the compressed bytes, gunzip included, but throughput uses the unpacked
        // size so it compares with the direct line above.
        ok = report("ZnSe_Feffit via entry", corpus.size(), [&] { return measurement::parse_measurement(file); }) && ok;
    }
    // Any failed read makes the exit status 1.
    return ok ? 0 : 1;
}
