#include "measurement/to_spectrum.h"

#include "measurement/model/arrays.h"

namespace measurement {

ReadResult<xafs::XASSpectrum> to_spectrum(const MeasurementScan& scan, const SpectrumMapping* mapping) {
    auto converted = arrays(scan, mapping);
    if (!converted) return base::unexpected(std::move(converted).error());
    xafs::XASSpectrum spectrum;
    spectrum.set_spectrum(converted->energy, converted->signal);
    return spectrum;
}

}  // namespace measurement
