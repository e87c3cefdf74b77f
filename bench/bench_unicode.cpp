// Speed of the Unicode helpers the text readers call per character: property
// lookups in millions of code points per second over every scalar value, and
// lower casing in MB/s of short mixed-script labels.
#include <cstdio>
#include <string>
#include <vector>

#include "support/median_time.h"
#include "measurement/util/unicode.h"

namespace {

constexpr int kRuns = 5;
constexpr int kPropertyPasses = 20;
constexpr std::size_t kLabelBytes = 20u * 1000u * 1000u;

// Header-like keys: ASCII, Latin-1, Greek with final sigma, CJK, İ.
std::string labels() {
    const char* const samples[] = {"Energy (eV)", "I0 Detector", "\xC3\x84NDERUNG \xC3\x9C", "\xCE\xA3\xCE\x97\xCE\x9C\xCE\x91\xCE\xA3",
                                   "\xE5\xBC\xBA\xE5\xBA\xA6 Intensity", "\xC4\xB0ZMIR HAT", "mu(E) TRANS"};
    std::string text;
    for (std::size_t i = 0; text.size() < kLabelBytes; ++i) {
        text += samples[i % std::size(samples)];
        text += '\n';
    }
    return text;
}

}  // namespace

int main() {
    std::size_t hits = 0;
    const double properties = support::median_seconds(kRuns, [&] {
        for (int pass = 0; pass < kPropertyPasses; ++pass) {
            for (char32_t c = 0; c <= 0x10FFFF; ++c) {
                hits += measurement::util::is_alphabetic(c) + measurement::util::is_printable(c);
            }
        }
    });
    const double lookups = 2.0 * kPropertyPasses * 0x110000;
    std::printf("is_alphabetic + is_printable: %7.0f M lookups/s  (%zu)\n", lookups / properties / 1e6, hits);

    const std::string text = labels();
    std::size_t size = 0;
    const double lower = support::median_seconds(kRuns, [&] { size += measurement::util::to_lower(text).size(); });
    std::printf("to_lower (mixed labels):      %7.1f MB/s    (%zu)\n", static_cast<double>(text.size()) / 1e6 / lower, size);
    return 0;
}
