/*
 * Builds a Measurement from a format name and its scans, leaving every other member
 * default-initialised.
 */
#include "measurement/model/measurement.h"

#include <utility>

namespace measurement {

Measurement measurement(std::string format, std::vector<MeasurementScan> scans) {
    Measurement m;
    m.format = std::move(format);
    m.scans = std::move(scans);
    return m;
}

}  // namespace measurement
