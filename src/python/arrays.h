// NumPy arrays in and out, with NumPy imported at run time only.
#pragma once

#include <optional>
#include <vector>

#include "python/py.h"
#include "xafs/vector.h"
#include "xafs/xasspectrum.h"

namespace velmora::py {

// numpy.asarray(energy, "float64") and numpy.asarray(mu, "float64"), both
// one-dimensional, copied element by element (any strides) and validated by
// XASSpectrum::from_arrays. NumPy's own errors pass through unchanged.
// Returns nothing with a Python exception set.
std::optional<xafs::XASSpectrum> spectrum_from_arrays(PyObject* energy, PyObject* mu);

// A new writable one-dimensional float64 NumPy array that takes over
// `values` (kept alive by a private holder object, the array's base), or
// None when absent.
PyObject* to_numpy(xafs::OptVector values);
// The same for a plain list of doubles, taken over without a copy.
PyObject* to_numpy(std::vector<double> values);

// Creates the holder type; once per process.
bool init_array_holder();

}  // namespace velmora::py
