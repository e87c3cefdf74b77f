/*
 * Turns one scan's columns into energy (eV) and signal arrays under one mapping. arrays() picks
 * the mapping, using the scan's single candidate when none is given. It then checks that every
 * role column exists, is distinct and has the energy column's length, and only after that builds a
 * Converter, whose constructor indexes columns without checks. Rows are converted in order:
 * Converter::energy before Converter::signal. The first failing row stops the loop and is reported
 * through a RowFault, which holds either a fixed message or the index of a nonfinite column.
 */
#include "measurement/model/arrays.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace measurement {

namespace {

constexpr double kHcEvAngstrom = 12398.419843320025;     // h·c in eV·Å
constexpr double kRadiansPerDegree = 0.017453292519943295;  // π / 180
constexpr double kEvPerKev = 1000.0;
// Bragg angles above this are rejected, as are zero and negative ones.
constexpr double kMaxBraggDegrees = 90.0;

std::string out_of_range(const MeasurementScan& scan, std::size_t column) {
    return "Scan '" + scan.id + "': column " + std::to_string(column) + " is out of range";
}

// The columns the mapping reads: the energy column, then the signal's in
// their order (ratio: detectors, then the monitor).
std::vector<std::size_t> roles(const SpectrumMapping& mapping) {
    std::vector<std::size_t> out{mapping.energy_column};
    if (const auto* direct = std::get_if<SignalDirect>(&mapping.signal)) {
        out.push_back(direct->column);
    } else if (const auto* transmission = std::get_if<SignalTransmission>(&mapping.signal)) {
        out.push_back(transmission->incident);
        out.push_back(transmission->transmitted);
    } else {
        const auto& ratio = std::get<SignalRatio>(mapping.signal);
        out.insert(out.end(), ratio.detectors.begin(), ratio.detectors.end());
        out.push_back(ratio.incident);
    }
    return out;
}

// Takes a copy so sorting leaves the caller's role order intact; for {0, 3, 3} the sorted repeats
// sit side by side, adjacent_find finds them and the result is false.
bool distinct(std::vector<std::size_t> indices) {
    std::sort(indices.begin(), indices.end());
    return std::adjacent_find(indices.begin(), indices.end()) == indices.end();
}

// One row's failure: a fixed message, or the column holding a nonfinite value.
struct RowFault {
    // Null when the failure is a nonfinite source value; not_finite_column then names that column
    // instead.
    const char* message = nullptr;
    std::size_t not_finite_column = 0;
};

class Converter {
public:
    // Valid only for a scan whose role columns arrays() has already range-checked; raw pointers
    // into the column data are kept, so the scan must outlive the converter and its columns must
    // not be resized meanwhile.
    Converter(const MeasurementScan& scan, const SpectrumMapping& mapping) : mapping_(mapping) {
        energy_ = scan.columns[mapping.energy_column].values.data();
        if (const auto* ratio = std::get_if<SignalRatio>(&mapping.signal)) {
            detectors_.reserve(ratio->detectors.size());
            for (const std::size_t d : ratio->detectors) detectors_.push_back(scan.columns[d].values.data());
        }
        columns_ = &scan.columns;
    }

    // E for row j, or a fault.
    bool energy(std::size_t j, double& e, RowFault& fault) const {
        const double x = energy_[j];
        // The index follows EnergyConversion's declared order: 0 Ev, 1 Kev, 2 OffsetEv, anything
        // else Bragg; for Kev, 7.112 becomes 7112 eV.
        switch (mapping_.energy.index()) {
            case 0: e = x; break;
            case 1: e = x * kEvPerKev; break;
            case 2: e = x + std::get<EnergyOffsetEv>(mapping_.energy).offset_ev; break;
            default: {
                const auto& bragg = std::get<EnergyBragg>(mapping_.energy);
                const double angle = x * bragg.degrees_per_unit;
                // Written as a negated conjunction so that a NaN angle, spacing or scale also
                // fails, since every comparison with NaN is false; the angle must lie in (0, 90]
                // degrees.
                if (!(angle <= kMaxBraggDegrees && bragg.d_spacing > 0 && std::isfinite(bragg.d_spacing) &&
                      bragg.degrees_per_unit > 0 && std::isfinite(bragg.degrees_per_unit) && angle > 0)) {
                    fault.message = "invalid crystal spacing or Bragg angle";
                    return false;
                }
                // E = hc / (2 d sin θ); with d = 1 Å, a value of 30 and degrees_per_unit 1, sin
                // 30° = 0.5, so the denominator is 1 and E ≈ 12398 eV.
                e = kHcEvAngstrom / (std::sin(angle * kRadiansPerDegree) * 2.0 * bragg.d_spacing);
            }
        }
        // Applies to every conversion, so a raw value of 100 with offset -200 gives -100 and fails
        // here.
        if (!(e > 0 && std::isfinite(e))) {
            fault.message = "energy must be positive and finite";
            return false;
        }
        return true;
    }

    // S for row j, or a fault.
    bool signal(std::size_t j, double& s, RowFault& fault) const {
        if (const auto* direct = std::get_if<SignalDirect>(&mapping_.signal)) {
            if (!value(direct->column, j, s, fault)) return false;
        } else if (const auto* transmission = std::get_if<SignalTransmission>(&mapping_.signal)) {
            double i0 = 0, it = 0;
            if (!value(transmission->incident, j, i0, fault) || !value(transmission->transmitted, j, it, fault)) {
                return false;
            }
            // Same-sign rule: i0 = 100, it = 10 gives ln 100 − ln 10 ≈ 2.303; i0 = −100, it = −10
            // gives the same through fabs; 100 and −10 fail.
            if (i0 == 0 || it == 0 || (i0 > 0) != (it > 0)) {
                fault.message = "transmission requires nonzero intensities with the same sign";
                return false;
            }
            s = std::log(std::fabs(i0)) - std::log(std::fabs(it));
        } else {
            const auto& ratio = std::get<SignalRatio>(mapping_.signal);
            double i0 = 0;
            if (!value(ratio.incident, j, i0, fault)) return false;
            if (i0 == 0) {
                fault.message = "incident monitor is zero";
                return false;
            }
            double sum = 0;
            // Detectors are read through the pointers cached by the constructor; the first
            // nonfinite one stops the row and names that detector's column.
            for (std::size_t k = 0; k < detectors_.size(); ++k) {
                const double v = detectors_[k][j];
                if (!std::isfinite(v)) return not_finite(ratio.detectors[k], fault);
                sum += v;
            }
            // Detectors 4 and 6 with monitor 2 give 5; a large sum over a tiny monitor can
            // overflow to infinity, which the check below rejects.
            s = sum / i0;
        }
        if (!std::isfinite(s)) {
            fault.message = "calculated signal is not finite";
            return false;
        }
        return true;
    }

private:
    bool value(std::size_t column, std::size_t j, double& v, RowFault& fault) const {
        v = (*columns_)[column].values[j];
        // Short-circuit: a finite value returns true without touching the fault; otherwise
        // not_finite records the column and yields false.
        return std::isfinite(v) || not_finite(column, fault);
    }
    static bool not_finite(std::size_t column, RowFault& fault) {
        // A null message is what makes arrays() write "column N is not finite" instead of a fixed
        // message.
        fault.message = nullptr;
        fault.not_finite_column = column;
        return false;
    }

    const SpectrumMapping& mapping_;
    const std::vector<MeasurementColumn>* columns_ = nullptr;
    const double* energy_ = nullptr;
    std::vector<const double*> detectors_;
};

}  // namespace

ReadResult<ScanArrays> arrays(const MeasurementScan& scan, const SpectrumMapping* mapping) {
    if (mapping == nullptr) {
        // Without a mapping, both zero and several candidates are refused, and the message gives
        // the count.
        if (scan.signals.size() != 1) {
            return fail("Scan '" + scan.id + "': select an explicit energy/signal mapping (" +
                        std::to_string(scan.signals.size()) + " detected choices)");
        }
        mapping = &scan.signals.front().mapping;
    }
    const std::size_t energy_column = mapping->energy_column;
    if (energy_column >= scan.columns.size()) return fail(out_of_range(scan, energy_column));
    const std::size_t n = scan.columns[energy_column].values.size();
    // Checked before the signal roles, so an empty energy column fails even when signal columns
    // are out of range.
    if (n == 0) return fail("Selected scan is empty");

    // Rejected before roles(); otherwise a ratio with no detectors would divide a zero sum by the
    // monitor on every row.
    if (const auto* ratio = std::get_if<SignalRatio>(&mapping->signal); ratio && ratio->detectors.empty()) {
        return fail("Select at least one detector");
    }
    const std::vector<std::size_t> role_columns = roles(*mapping);
    // Before the range checks, so a repeated out-of-range index reports the repetition.
    if (!distinct(role_columns)) return fail("Axis, detector and monitor roles must use distinct columns");
    for (const std::size_t column : role_columns) {
        if (column >= scan.columns.size()) return fail(out_of_range(scan, column));
        // Every role must hold exactly n values, so row j is in range for every column the
        // converter reads.
        if (scan.columns[column].values.size() != n) return fail("Selected column lengths differ");
    }

    ScanArrays out;
    out.energy.reserve(n);
    out.signal.reserve(n);
    const Converter converter(scan, *mapping);
    // One fault object serves all rows; the loop returns at the first failure, so it is never read
    // after a previous row.
    RowFault fault;
    for (std::size_t j = 0; j < n; ++j) {
        double e = 0, s = 0;
        if (!converter.energy(j, e, fault) || !converter.signal(j, s, fault)) {
            const std::string what = fault.message != nullptr
                                         ? std::string(fault.message)
                                         : "column " + std::to_string(fault.not_finite_column) + " is not finite";
            // Rows are reported one-based, so a failure at j = 0 reads "row 1".
            return fail("Scan '" + scan.id + "', row " + std::to_string(j + 1) + ": " + what);
        }
        out.energy.push_back(e);
        out.signal.push_back(s);
    }
    return out;
}

}  // namespace measurement
