/*
 * Runs the profile step for one scan. `profile` first applies either a format calibration ("9809",
 * "lytle") or generic signal inference. It then calls `configure`, which applies the format-keyed
 * profile, then the header-keyed rules unless that profile returned false. Finally `configure`
 * clears every signal when channel metadata conflicts. An error from any step is returned at once
 * and the later steps are skipped.
 */
#include "measurement/beamlines/profile.h"

#include <string>

#include "measurement/beamlines/calibration.h"
#include "measurement/beamlines/format_rules.h"
#include "measurement/beamlines/header_rules.h"
#include "measurement/signals/signals.h"
#include "measurement/text/find.h"

namespace measurement::beamlines {

namespace {

constexpr std::string_view kConflictNote = "Conflicting channel metadata requires explicit signal selection.";

// The table reader's warning about declarations that disagree with the table.
constexpr std::string_view kDeclaredConflict = "conflicts with the table";
// True when the table reader left a warning about declarations disagreeing with the table, or when
// the text declares a sample channel.
bool has_conflicting_channels(const MeasurementScan& scan, bool sample_channel) {
    for (const std::string& warning : scan.warnings) {
        if (text::contains_text(warning, kDeclaredConflict)) return true;
    }
    return sample_channel;
}

// Format-keyed profile; false when the header-keyed profiles are to be skipped.
ReadResult<bool> format_profile(MeasurementScan& scan, std::string_view format) {
    // A format not named here leaves the scan untouched and allows the header rules.
    if (format == "b18") {
        b18(scan);
    } else if (format == "bm23") {
        // Only bm23 can return false, which skips the header rules; its error passes through
        // unchanged.
        return bm23(scan);
    } else if (format == "aps_12bm") {
        if (auto done = aps_12bm(scan); !done) return base::unexpected(std::move(done.error()));
    } else if (format == "ssrl_ascii") {
        ssrl_ascii(scan);
    } else if (format == "ssrl_micro") {
        ssrl_micro(scan);
    } else if (format == "cls_acquisition") {
        if (auto done = cls_acquisition(scan); !done) return base::unexpected(std::move(done.error()));
    }
    return true;
}

}  // namespace

ReadResult<void> profile(MeasurementScan& scan, text::SplitText text, std::string_view format,
                         bool sample_channel) {
    if (format == "9809") {
        // A failed calibration returns before `configure`, so no profile or rule touches the scan.
        if (auto done = calibrate_9809(scan, text); !done) return done;
    } else if (format == "lytle") {
        if (auto done = calibrate_lytle(scan, text); !done) return done;
    } else {
        signals::infer(scan);
    }
    return configure(scan, format, sample_channel);
}

ReadResult<void> configure(MeasurementScan& scan, std::string_view format, bool sample_channel) {
    const auto header_profiles = format_profile(scan, format);
    if (!header_profiles) return base::unexpected(header_profiles.error());
    if (*header_profiles) header_rules(scan);
    // Tested after the header rules, so signals those rules added are withdrawn too, and the note
    // follows every earlier warning.
    if (has_conflicting_channels(scan, sample_channel)) {
        scan.signals.clear();
        scan.warnings.emplace_back(kConflictNote);
    }
    return {};
}

}  // namespace measurement::beamlines
