#include "python/measurement_arrays.h"

#include <optional>
#include <string>
#include <utility>

#include "measurement/model/arrays.h"
#include "measurement/selection/selection.h"
#include "measurement/to_spectrum.h"
#include "python/arrays.h"
#include "python/borrow.h"
#include "python/classes.h"
#include "python/convert.h"

namespace velmora::py {

namespace {

using measurement::Measurement;
using measurement::MeasurementScan;
using measurement::SpectrumMapping;

// The scan and the mapping to convert it by, with the document borrowed for
// reading while this lives.
struct Selected {
    Shared<Measurement> document;
    const MeasurementScan* scan = nullptr;
    std::optional<SpectrumMapping> mapping{};  // absent: the scan's detected one

    const SpectrumMapping* mapping_or_null() const { return mapping ? &*mapping : nullptr; }
};

// The checks in their fixed order: the borrow, `scan`, `mapping_json`, the
// selection text (read even when empty, before the index is checked), the
// index, then the selection's columns in the scan.
std::optional<Selected> select(PyObject* self, const Args& args) {
    Selected out{borrow<Measurement>(self)};
    if (!out.document) return std::nullopt;
    std::size_t scan = 0;
    if (args.given(0) && !arg(args, 0, scan)) return std::nullopt;
    std::optional<std::string> json;
    if (args.given(1) && args[1] != Py_None && !arg(args, 1, json.emplace())) return std::nullopt;

    std::optional<measurement::SpectrumSelection> selection;
    if (json) {
        auto read = measurement::read_selection(*json);
        if (!read) {
            raise_value_error(read.error().message);
            return std::nullopt;
        }
        selection = std::move(read).value();
    }
    if (scan >= out.document->scans.size()) {
        PyErr_SetString(PyExc_IndexError, "Scan index out of range");
        return std::nullopt;
    }
    out.scan = &out.document->scans[scan];
    if (selection) {
        auto mapping = measurement::resolve(*selection, *out.scan);
        if (!mapping) {
            raise_value_error(mapping.error().message);
            return std::nullopt;
        }
        out.mapping = std::move(mapping).value();
    }
    return out;
}

}  // namespace

PyObject* measurement_arrays(PyObject* self, const Args& args) {
    std::optional<Selected> selected = select(self, args);
    if (!selected) return nullptr;
    auto converted = measurement::arrays(*selected->scan, selected->mapping_or_null());
    if (!converted) return raise_value_error(converted.error().message);
    Ref energy(to_numpy(std::move(converted->energy)));
    if (!energy) return nullptr;
    Ref signal(to_numpy(std::move(converted->signal)));
    if (!signal) return nullptr;
    return PyTuple_Pack(2, energy.get(), signal.get());
}

PyObject* measurement_spectrum(PyObject* self, const Args& args) {
    std::optional<Selected> selected = select(self, args);
    if (!selected) return nullptr;
    auto spectrum = measurement::to_spectrum(*selected->scan, selected->mapping_or_null());
    if (!spectrum) return raise_value_error(spectrum.error().message);
    return wrap(std::move(spectrum).value());
}

}  // namespace velmora::py
