// The measurement document every reader produces: scans of named numeric
// columns with header text, metadata, notes and detected energy/signal
// mappings, plus raw datasets kept from container files.
//
// Source values are stored unchanged: readers never drop, reorder or alter a
// row or column because a value is nonfinite or out of order.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace measurement {

// String-to-string map ordered by key bytes; inserting a key again replaces it.
using TextMap = std::map<std::string, std::string>;

// How the energy column becomes eV.
struct EnergyEv {
    bool operator==(const EnergyEv&) const = default;
};
struct EnergyKev {
    bool operator==(const EnergyKev&) const = default;
};
struct EnergyOffsetEv {
    double offset_ev = 0.0;
    bool operator==(const EnergyOffsetEv&) const = default;
};
struct EnergyBragg {
    double d_spacing = 0.0;         // angstrom
    double degrees_per_unit = 1.0;  // value × degrees_per_unit = Bragg angle in degrees
    bool operator==(const EnergyBragg&) const = default;
};
// Variant order is the declared order: Ev, Kev, OffsetEv, Bragg.
// Equality compares the variant and its fields as floats.
using EnergyConversion = std::variant<EnergyEv, EnergyKev, EnergyOffsetEv, EnergyBragg>;

// Signal arithmetic on zero-based column indices.
struct SignalDirect {
    std::size_t column = 0;
    bool operator==(const SignalDirect&) const = default;
};
struct SignalTransmission {  // ln(incident / transmitted)
    std::size_t incident = 0;
    std::size_t transmitted = 0;
    bool operator==(const SignalTransmission&) const = default;
};
struct SignalRatio {  // sum(detectors) / incident
    std::vector<std::size_t> detectors;
    std::size_t incident = 0;
    bool operator==(const SignalRatio&) const = default;
};
using SignalConversion = std::variant<SignalDirect, SignalTransmission, SignalRatio>;

struct SpectrumMapping {
    std::size_t energy_column = 0;
    EnergyConversion energy = EnergyEv{};
    SignalConversion signal = SignalDirect{};
    bool operator==(const SpectrumMapping&) const = default;
};

struct SignalCandidate {
    std::string name;
    SpectrumMapping mapping;
};

struct MeasurementColumn {
    std::string name;                  // need not be unique within a scan
    std::optional<std::string> units;  // absent when the source declares none
    std::vector<double> values;        // nonfinite values kept
};

struct MeasurementScan {
    std::string id;
    std::string label;
    std::vector<MeasurementColumn> columns;  // lengths may differ
    std::string header;
    TextMap metadata;
    std::vector<SignalCandidate> signals;  // detection order matters
    std::vector<std::string> warnings;
};

struct MeasurementDataset {
    std::string path;
    std::vector<std::size_t> shape;
    std::vector<double> values;                    // real parts, storage order
    std::optional<std::vector<double>> imaginary;  // complex datasets only
    TextMap attributes;
};

struct Measurement {
    std::string format;
    std::vector<MeasurementScan> scans;
    std::vector<MeasurementDataset> datasets;
    TextMap metadata;
    std::vector<std::string> warnings;
};

// A document of `format` holding `scans`; datasets, metadata and warnings empty.
Measurement measurement(std::string format, std::vector<MeasurementScan> scans);

}  // namespace measurement
