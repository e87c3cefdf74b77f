// Measurement.arrays and Measurement.spectrum: one scan of the document as
// energy and signal arrays, or as a new Spectrum, by the scan's detected
// mapping or a JSON selection.
#pragma once

#include "python/args.h"
#include "python/py.h"

namespace velmora::py {

// arrays($self, scan=0, mapping_json=None) -> (energy, signal)
PyObject* measurement_arrays(PyObject* self, const Args& args);
// spectrum($self, scan=0, mapping_json=None) -> Spectrum
PyObject* measurement_spectrum(PyObject* self, const Args& args);

}  // namespace velmora::py
