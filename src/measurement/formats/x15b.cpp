/*
 * Reads an X15B file in which the length after the 212-byte header must be a whole number of
 * 64-byte records. Each record gives one row of 15 floats starting at its byte 4. The named
 * columns are energy, i0, narrow, wide and it. A transmission signal from i0 and it, and a narrow
 * fluorescence ratio over i0, are added against energy.
 */
#include "measurement/formats/x15b.h"

#include <string>
#include <vector>

#include "measurement/formats/binary_scan.h"
#include "measurement/signals/signals.h"

namespace measurement::binary {

namespace {

constexpr std::size_t kRecordBytes = 64;
constexpr std::size_t kFloatsPerRecord = 15;
constexpr std::size_t kFirstFloatOffset = 4;  // the record's first four bytes are not data

// Zero-based positions of the named columns.
constexpr std::size_t kEnergy = 0;
constexpr std::size_t kIncident = 6;
constexpr std::size_t kNarrow = 8;
constexpr std::size_t kWide = 9;
constexpr std::size_t kTransmitted = 10;

std::vector<std::string> column_names() {
    std::vector<std::string> names;
    names.reserve(kFloatsPerRecord);
    for (std::size_t c = 0; c < kFloatsPerRecord; ++c) names.push_back("column_" + std::to_string(c + 1));
    names[kEnergy] = "energy";
    names[kIncident] = "i0";
    names[kNarrow] = "narrow";
    names[kWide] = "wide";
    names[kTransmitted] = "it";
    return names;
}

}  // namespace

ReadResult<Measurement> read_x15b(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kX15bHeaderBytes) return fail("X15B: truncated 212-byte header");
    // For example 212 + 3 * 64 = 404 bytes give three records, while 405 bytes fail here.
    if ((bytes.size() - kX15bHeaderBytes) % kRecordBytes != 0) return fail("X15B: truncated 64-byte record");

    const std::size_t records = (bytes.size() - kX15bHeaderBytes) / kRecordBytes;
    MeasurementScan scan =
        fixed_width_scan(header_text(bytes.first(kX15bHeaderBytes)), column_names(), records);
    const std::uint8_t* record = bytes.data() + kX15bHeaderBytes;
    for (std::size_t r = 0; r < records; ++r, record += kRecordBytes) {
        for (std::size_t c = 0; c < kFloatsPerRecord; ++c) {
            // Float c of record r lies at 212 + 64 * r + 4 + 4 * c, so the 15 floats end exactly
            // at the record's last byte.
            scan.columns[c].values[r] = le_float(record + kFirstFloatOffset + 4 * c);
        }
    }

    signals::add(scan, "transmission", kEnergy, EnergyEv{}, SignalTransmission{kIncident, kTransmitted});
    signals::add(scan, "narrow fluorescence", kEnergy, EnergyEv{}, SignalRatio{{kNarrow}, kIncident});
    std::vector<MeasurementScan> scans;
    scans.push_back(std::move(scan));
    return measurement("x15b", std::move(scans));
}

}  // namespace measurement::binary
