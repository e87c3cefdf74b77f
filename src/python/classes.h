// The module's classes: their core value types and their creation.
#pragma once

#include "python/objects.h"
#include "xafs/background.h"
#include "xafs/normalization.h"
#include "xafs/xasspectrum.h"
#include "xafs/xrayfft.h"

namespace velmora::py {

VELMORA_PY_CLASS(xafs::PrePostEdge, "PrePostEdge", "velmora.PrePostEdge");
VELMORA_PY_CLASS(xafs::AUTOBK, "AUTOBK", "velmora.AUTOBK");
VELMORA_PY_CLASS(xafs::XrayFFTF, "XrayFFTF", "velmora.XrayFFTF");
VELMORA_PY_CLASS(xafs::XrayFFTR, "XrayFFTR", "velmora.XrayFFTR");
VELMORA_PY_CLASS(xafs::NormalizationMethod, "NormalizationMethod", "velmora.NormalizationMethod");
VELMORA_PY_CLASS(xafs::BackgroundMethod, "BackgroundMethod", "velmora.BackgroundMethod");
VELMORA_PY_CLASS(xafs::XASSpectrum, "Spectrum", "velmora.Spectrum");

// Each creates its classes once per process; false with a Python exception set.
bool create_settings_classes();  // PrePostEdge, AUTOBK, XrayFFTF, XrayFFTR
bool create_method_classes();    // NormalizationMethod, BackgroundMethod
bool create_spectrum_class();    // Spectrum

}  // namespace velmora::py
