/*
 * Rewrites a scan read from a 9809 or Lytle file so that its angle axis can be turned into energy
 * by a Bragg conversion. For 9809, the crystal spacing comes from the Mono header line, and the
 * numeric Mode row gives each detector column a role name. When exactly one column is marked as
 * monitor, transmission and ratio candidates are added against it. For Lytle, the spacing and the
 * steps per degree come from the second line, and one transmission candidate is added on the
 * motor-step column.
 */
#include "measurement/beamlines/calibration.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "measurement/beamlines/line_walk.h"
#include "measurement/json/write.h"
#include "measurement/signals/signals.h"
#include "measurement/text/find.h"
#include "measurement/text/lines.h"
#include "measurement/text/number.h"
#include "measurement/text/numbers_in.h"
#include "measurement/util/unicode.h"

namespace measurement::beamlines {

namespace {

// Angle, angle, time and two detectors at least.
constexpr std::size_t kMin9809Columns = 5;
// The rows' angles are in degrees already.
constexpr double kDegreesPerAngleUnit = 1.0;
// The observed (not the requested) angle is the energy axis.
constexpr std::size_t kObservedAngleColumn = 1;
// Detector columns start after the two angles and the counting time.
constexpr std::size_t kFirstDetectorColumn = 3;
// Lytle calibration record: d spacing and steps per degree, zero-based.
constexpr std::size_t kLytleSpacingValue = 4;
constexpr std::size_t kLytleStepsValue = 5;

constexpr std::string_view kModeMismatchNote =
    "9809 Mode fields are missing or disagree with the row width; detector roles require explicit selection.";
constexpr std::string_view kFluorescenceNote =
    "9809 fluorescence acquisition conflicts with transmission-only detector Mode fields; select the signal "
    "arithmetic explicitly.";
constexpr std::string_view k9809Note =
    "9809 uses the observed Bragg angle and header crystal spacing. Counts and offsets are preserved without "
    "applying an additional offset or dead-time correction; auxiliary modes 101/103 are never summed "
    "automatically.";

bool contains(std::string_view text, std::string_view part) { return text::contains_text(text, part); }

// The first number after "D=" on the first line holding "Mono" and "D=".
std::optional<double> crystal_spacing(text::SplitText text) {
    // Only the text after the first D= is scanned, so in "Mono Si(311) D=1.6375" the 311 is
    // skipped and 1.6375 is taken.
    const auto line = first_line_with(text, "Mono", [](std::string_view l) { return contains(l, "D="); });
    if (!line) return std::nullopt;
    const std::vector<double> found = text::numbers_in(line->substr(line->find("D=") + 2));
    if (found.empty()) return std::nullopt;
    return found.front();
}

// The values of the first line whose trimmed text begins "Mode" and whose
// remainder is a numeric row.
std::optional<std::vector<double>> detector_modes(text::SplitText text) {
    std::vector<double> modes;
    // The numbers after the four letters of Mode are parsed into modes, which is returned only
    // when the predicate accepted a line.
    const auto line = first_line_with(text, "Mode", [&modes](std::string_view l) {
        const std::string_view trimmed = util::trim(l);
        return trimmed.starts_with("Mode") && text::numbers(trimmed.substr(4), modes);
    });
    if (!line) return std::nullopt;
    return modes;
}

std::string modes_json(const std::vector<double>& modes) {
    std::string out = "[";
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (i > 0) out.push_back(',');
        json::write_float(out, modes[i]);
    }
    out.push_back(']');
    return out;
}

// `column` is the zero-based column position, so a transmission detector in column 5 is named
// it_5. Codes 101 and 103 share the auxiliary name, and any other unlisted code gives
// detector_<n>.
std::string role_name(std::int32_t code, std::size_t column) {
    const std::string position = std::to_string(column);
    switch (code) {
        case 1: return "i0_" + position;
        case 2: return "it_" + position;
        case 3: return "fluorescence_" + position;
        case 4: return "yield_" + position;
        case 101:
        case 103: return "auxiliary_" + position;
        default: return "detector_" + position;
    }
}

// The one column whose mode is exactly 1; none when no column or several are.
std::optional<std::size_t> single_monitor(const std::vector<double>& modes) {
    std::optional<std::size_t> monitor;
    for (std::size_t k = 0; k < modes.size(); ++k) {
        if (modes[k] != 1.0) continue;
        if (monitor) return std::nullopt;
        monitor = k + 1;  // the k-th mode (from 0) describes column k + 1
    }
    return monitor;
}

// Modes of a known width: role names, the stored list and the candidates.
void apply_modes(MeasurementScan& scan, const std::vector<double>& modes, double spacing) {
    scan.metadata["9809_modes"] = modes_json(modes);
    // Column j takes modes[j - 1]; the caller has checked there is one mode per column after the
    // first, which keeps j - 1 in range. Columns 3 and 4, named i0 and detector_1 by the caller,
    // are renamed here as well.
    for (std::size_t j = kFirstDetectorColumn; j < scan.columns.size(); ++j) {
        scan.columns[j].name = role_name(mode_code(modes[j - 1]), j);
    }
    const auto monitor = single_monitor(modes);
    // Without a single monitor, no candidate is added, but the role names and stored modes remain.
    if (!monitor) return;
    const EnergyBragg bragg{spacing, kDegreesPerAngleUnit};
    for (std::size_t j = kFirstDetectorColumn; j < scan.columns.size(); ++j) {
        const std::int32_t code = mode_code(modes[j - 1]);
        // Example: six columns with modes [0,0,0,1,2] give monitor column 4 named i0_4, and a
        // transmission candidate it_5 from columns 4 and 5.
        if (code == 2) {
            signals::add(scan, scan.columns[j].name, kObservedAngleColumn, bragg, SignalTransmission{*monitor, j});
        } else if (code == 3 || code == 4) {
            signals::add(scan, scan.columns[j].name, kObservedAngleColumn, bragg, SignalRatio{{j}, *monitor});
        }
    }
}

// A fluorescence acquisition line ("... Fluorescence( 3) Repetition= 1 Points= 1426").
bool fluorescence_acquisition(text::SplitText text) {
    return first_line_with(text, "Repetition", [](std::string_view line) {
               return contains(line, "Points") && contains(util::to_lower(line), "fluorescence");
           }).has_value();
}

bool transmission_only(const MeasurementScan& scan) {
    // An empty candidate list does not count as transmission-only, so the fluorescence check then
    // clears nothing.
    if (scan.signals.empty()) return false;
    for (const SignalCandidate& candidate : scan.signals) {
        if (!std::holds_alternative<SignalTransmission>(candidate.mapping.signal)) return false;
    }
    return true;
}

}  // namespace

std::int32_t mode_code(double mode) {
    constexpr auto kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto kHighest = std::numeric_limits<std::int32_t>::max();
    // Example: 2.9 gives 2, -2.9 gives -2 and 1e12 gives the 32-bit maximum. The range checks come
    // first because converting an out-of-range double to int32 is undefined.
    if (std::isnan(mode)) return 0;
    if (mode <= static_cast<double>(kLowest)) return kLowest;
    if (mode >= static_cast<double>(kHighest)) return kHighest;
    return static_cast<std::int32_t>(mode);  // in range: truncates toward zero
}

ReadResult<void> calibrate_9809(MeasurementScan& scan, text::SplitText text) {
    if (scan.columns.size() < kMin9809Columns) {
        return fail("9809: expected angle, angle, time and at least two detectors");
    }
    const auto spacing = crystal_spacing(text);
    if (!spacing) return fail("9809: missing monochromator D spacing");

    // All units are cleared first, so afterwards only the two angle columns and the time column
    // carry units.
    for (MeasurementColumn& column : scan.columns) column.units.reset();
    const char* const names[] = {"requested_angle", "observed_angle", "time", "i0", "detector_1"};
    for (std::size_t i = 0; i < kMin9809Columns; ++i) scan.columns[i].name = names[i];
    scan.columns[0].units.emplace("deg");
    scan.columns[1].units.emplace("deg");
    scan.columns[2].units.emplace("s");

    const auto modes = detector_modes(text);
    // There must be one mode for every column but the first, such as seven columns and six modes.
    // Any other count, or no Mode line, leaves the renamed columns and adds the warning.
    if (modes && scan.columns.size() == modes->size() + 1) {
        apply_modes(scan, *modes, *spacing);
    } else {
        scan.warnings.emplace_back(kModeMismatchNote);
    }

    // When every candidate is a transmission but the header announces a fluorescence acquisition,
    // all candidates are dropped.
    if (transmission_only(scan) && fluorescence_acquisition(text)) {
        scan.signals.clear();
        scan.warnings.emplace_back(kFluorescenceNote);
    }
    scan.warnings.emplace_back(k9809Note);
    return {};
}

ReadResult<void> calibrate_lytle(MeasurementScan& scan, text::SplitText text) {
    text::LineCursor walk(text);
    std::string_view line;
    // The first line is skipped; the calibration record is the second line and must parse entirely
    // as numbers.
    walk.next(line);
    std::vector<double> record;
    if (!walk.next(line) || !text::numbers(line, record)) return fail("Lytle: invalid calibration record");
    // At least six values are needed, since the spacing and the steps per degree sit at indexes 4
    // and 5.
    if (record.size() <= kLytleStepsValue) return fail("Lytle: missing d spacing or steps per degree");

    const char* const names[] = {"motor_steps", "i0", "it", "if", "ir"};
    for (std::size_t i = 0; i < std::size(names) && i < scan.columns.size(); ++i) scan.columns[i].name = names[i];
    // Degrees per step is the reciprocal of steps per degree, so 4000 steps per degree gives
    // 0.00025. The candidate is column 1 (i0) over column 2 (it), with energy taken from
    // motor-step column 0.
    const EnergyBragg bragg{record[kLytleSpacingValue], 1.0 / record[kLytleStepsValue]};
    signals::add(scan, "transmission", 0, bragg, SignalTransmission{1, 2});
    return {};
}

}  // namespace measurement::beamlines
