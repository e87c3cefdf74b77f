// The module's classes: their core value types and their creation.
#pragma once

#include "measurement/model/measurement.h"
#include "python/objects.h"
#include "xafs/background.h"
#include "xafs/forward_fft.h"
#include "xafs/inverse_fft.h"
#include "xafs/normalization.h"
#include "xafs/xasspectrum.h"

namespace velmora::py {

VELMORA_PY_CLASS(xafs::PrePostEdge, "PrePostEdge", "velmora.PrePostEdge");
VELMORA_PY_CLASS(xafs::AUTOBK, "AUTOBK", "velmora.AUTOBK");
VELMORA_PY_CLASS(xafs::XrayFFTF, "XrayFFTF", "velmora.XrayFFTF");
VELMORA_PY_CLASS(xafs::XrayFFTR, "XrayFFTR", "velmora.XrayFFTR");
VELMORA_PY_CLASS(xafs::NormalizationMethod, "NormalizationMethod", "velmora.NormalizationMethod");
VELMORA_PY_CLASS(xafs::BackgroundMethod, "BackgroundMethod", "velmora.BackgroundMethod");
VELMORA_PY_CLASS(xafs::XASSpectrum, "Spectrum", "velmora.Spectrum");
// Carries no module name: its repr is <class 'Measurement'>.
VELMORA_PY_CLASS(measurement::Measurement, "Measurement", "Measurement");

// Each creates its classes once per process; false with a Python exception set.
bool create_settings_classes();  // PrePostEdge, AUTOBK, XrayFFTF, XrayFFTR
bool create_method_classes();    // NormalizationMethod, BackgroundMethod
bool create_spectrum_class();    // Spectrum
bool create_measurement_class(); // Measurement

// Adds the module function read_qas_transmission (defined beside
// Measurement, the other reader of measurement files).
int add_read_qas_transmission(PyObject* module);

}  // namespace velmora::py
