/*
 * Applies the header-keyed beamline rules to a scan. An XDAC header gets a transmission signal for
 * each of four sample pairs, or a ratio for each fluorescence channel found. A header naming the
 * bmexafs user gets a note only. Column lookups go through `named` and `unique`, signals are added
 * through `signals::add` and `ratio`, and every note is appended to `scan.warnings`.
 */
#include "measurement/beamlines/header_rules.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "measurement/beamlines/columns.h"
#include "measurement/signals/signals.h"
#include "measurement/text/find.h"
#include "measurement/util/unicode.h"

namespace measurement::beamlines {

namespace {

// Sample pairs probed; the pair rule applies only when all of them are present.
constexpr std::size_t kSamplePairs = 4;
// Probes the channels "ifch1" through "ifch4"; any that are missing are skipped.
constexpr std::size_t kChannels = 4;

constexpr std::string_view kPairsNote =
    "Four independent XDAC transmission pairs are available. Choose a sample; reference geometry and saved "
    "energy shifts are not inferred.";
constexpr std::string_view kChannelsNote =
    "XDAC multi-element signals are uncorrected ratios. ROI, slow/fast counts, integration time and original "
    "offsets are retained. Apply any required detector correction separately.";
constexpr std::string_view kCmcNote =
    "CMC raw and previously corrected columns are retained separately, including nonfinite values. Select "
    "corrected channels explicitly; no dark-current estimate or replacement of NaN with zero is applied.";

bool is_xdac(std::string_view header) {
    // When the header has no line feed, `find` returns npos and `substr` keeps the whole header,
    // so a one-line header is still tested. Leading white space is ignored.
    return util::trim_start(header.substr(0, header.find('\n'))).starts_with("XDAC");
}

struct Pair {
    std::optional<std::size_t> incident;
    std::optional<std::size_t> transmitted;
};

// Sample n's incident column is "I0n" ("I0" or "I01" for the first sample)
// and its transmitted column "ITn".
Pair sample_pair(const MeasurementScan& scan, std::size_t n) {
    const std::string number = std::to_string(n);
    Pair pair;
    // The first sample accepts either spelling of its incident column.
    if (n == 1) {
        pair.incident = unique(scan.columns, [](std::string_view folded) { return folded == "i0" || folded == "i01"; });
    } else {
        pair.incident = named(scan, "i0" + number);
    }
    pair.transmitted = named(scan, "it" + number);
    return pair;
}

void xdac(MeasurementScan& scan) {
    const auto energy = named(scan, "energy");
    // Without an energy column neither rule has an axis, so the scan is left as it is.
    if (!energy) return;

    std::array<Pair, kSamplePairs> pairs;
    bool all_pairs = true;
    for (std::size_t n = 1; n <= kSamplePairs; ++n) {
        pairs[n - 1] = sample_pair(scan, n);
        // Any missing incident or transmitted column in any of the four samples sends the scan to
        // the channel rule instead.
        all_pairs = all_pairs && pairs[n - 1].incident && pairs[n - 1].transmitted;
    }
    if (all_pairs) {
        // The four transmissions replace any signals inferred earlier rather than adding to them.
        scan.signals.clear();
        for (std::size_t n = 1; n <= kSamplePairs; ++n) {
            const Pair& pair = pairs[n - 1];
            signals::add(scan, "sample " + std::to_string(n) + " transmission", *energy, EnergyEv{},
                         SignalTransmission{*pair.incident, *pair.transmitted});
        }
        scan.warnings.emplace_back(kPairsNote);
        return;
    }

    // The channel rule needs a plain "i0" monitor. If it is absent, the scan keeps its inferred
    // signals and gets no note.
    const auto monitor = named(scan, "i0");
    if (!monitor) return;
    bool any_channel = false;
    for (std::size_t n = 1; n <= kChannels; ++n) {
        if (const auto channel = named(scan, "ifch" + std::to_string(n))) {
            ratio(scan, *energy, *monitor, *channel);
            any_channel = true;
        }
    }
    // The note is added only when at least one channel produced a ratio.
    if (any_channel) scan.warnings.emplace_back(kChannelsNote);
}

}  // namespace

void header_rules(MeasurementScan& scan) {
    if (is_xdac(scan.header)) xdac(scan);
    // Runs independently of the XDAC test, so a header may receive both the XDAC signals and this
    // note.
    if (text::contains_text(scan.header, "User = bmexafs")) scan.warnings.emplace_back(kCmcNote);
}

}  // namespace measurement::beamlines
