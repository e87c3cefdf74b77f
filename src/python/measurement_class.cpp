// Measurement: one measurement document read from a file's bytes, and the
// module function read_qas_transmission, the path-based reader of QAS files.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "measurement/entry/parse_measurement.h"
#include "measurement/json/write.h"
#include "measurement/model/dataset_scan.h"
#include "measurement/to_spectrum.h"
#include "python/borrow.h"
#include "python/classes.h"
#include "python/convert.h"
#include "python/measurement_arrays.h"
#include "python/methods.h"

namespace velmora::py {

namespace {

using measurement::Measurement;

// --- construction ----------------------------------------------------------------

// Reads the bytes in place: the bytes object stays referenced by the caller
// for the whole call, and nothing of it is kept. An HDF5 container is read
// by the reader process while this thread waits, holding the interpreter
// lock; a signal handler that raises (Ctrl-C: KeyboardInterrupt) stops the
// reader, and its exception is raised here instead of the read's error.
PyObject* from_bytes(PyObject*, const Args& args) {
    PyObject* data = args[0];
    if (!PyBytes_Check(data)) {
        raise_not_instance(data, "bytes");
        add_argument_note(args.name(0));
        return nullptr;
    }
    char* buffer = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data, &buffer, &size) < 0) return nullptr;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer),
                                              static_cast<std::size_t>(size));
    measurement::hdf5::ReaderOptions reader;
    reader.interrupted = [] { return PyErr_CheckSignals() < 0; };
    auto document = measurement::parse_measurement(bytes, reader);
    if (PyErr_Occurred()) return nullptr;
    if (!document) return raise_value_error(document.error().message);
    return wrap(std::move(*document));
}

// --- methods -----------------------------------------------------------------------

PyObject* document_json(PyObject* self, const Args&) {
    Shared<Measurement> document = borrow<Measurement>(self);
    if (!document) return nullptr;
    const measurement::json::DocumentText text = measurement::json::document_text(*document);
    return PyUnicode_FromStringAndSize(text.view().data(), static_cast<Py_ssize_t>(text.size()));
}

// Appends a scan of the chosen datasets and returns its index; on failure the
// document is left as it was.
PyObject* select_datasets(PyObject* self, const Args& args) {
    Exclusive<Measurement> document = borrow_mut<Measurement>(self);
    if (!document) return nullptr;
    std::vector<std::string> paths;
    if (!arg(args, 0, paths)) return nullptr;
    auto scan = measurement::dataset_scan(*document, paths);
    if (!scan) return raise_value_error(scan.error().message);
    const std::size_t index = document->scans.size();
    document->scans.push_back(std::move(*scan));
    return to_python(index);
}

// --- the class -------------------------------------------------------------------------

constexpr Text kMeasurement = PyClass<Measurement>::name;

constexpr Text kClassDoc =
    "Measurement(bytes)\n--\n\n"
    "Native storage for the unreleased velmora.io.Measurement facade.\n"
    "Reading preserves source arrays; selecting a mapping performs only detector\n"
    "arithmetic and conversion to eV. No processing or input mutation occurs.";

// One row per method, each documented by its text signature alone; further
// methods of the class join this table.
PyMethodDef measurement_methods[] = {
    method<kMeasurement, "arrays($self, scan=0, mapping_json=None)\n--\n\n", measurement_arrays>(),
    method<kMeasurement, "spectrum($self, scan=0, mapping_json=None)\n--\n\n", measurement_spectrum>(),
    method<kMeasurement, "document_json($self)\n--\n\n", document_json>(),
    method<kMeasurement, "select_datasets($self, paths)\n--\n\n", select_datasets>(),
    {nullptr, nullptr, 0, nullptr},
};

// Calls `method` of `object` with no arguments.
Ref call(PyObject* object, const char* method) { return Ref(PyObject_CallMethod(object, method, nullptr)); }

// --- read_qas_transmission -----------------------------------------------------------

PyObject* read_qas_transmission(PyObject*, const Args& args) {
    std::string path;
    if (!arg(args, 0, path)) return nullptr;
    auto spectrum = measurement::load_spectrum_QAS_trans(path);
    if (!spectrum) return raise_error(xafs::XAFSError(spectrum.error()));
    return wrap(std::move(spectrum).value());
}

PyMethodDef read_qas_transmission_def = method<
    "",
    "read_qas_transmission(path)\n--\n\n"
    "Read a QAS transmission text file into a new Spectrum.\n\n"
    "path (str) names a whitespace-separated table ('#' starts a comment) whose first\n"
    "three columns are energy in eV, incident and transmitted intensity; mu is\n"
    "ln(incident / transmitted) and the samples are sorted by energy. The values are\n"
    "not validated here: a zero intensity gives a nonfinite mu that the processing\n"
    "stages report. A file that cannot be read as such a table raises RuntimeError.",
    read_qas_transmission>();

}  // namespace

// A type name without a dot makes newer interpreters warn that the type has
// no module; the class is created with that one warning ignored, and then
// names "builtins" as its module so that its repr is the bare class name.
bool create_measurement_class() {
    if (PyClass<Measurement>::type) return true;
    Ref warnings(PyImport_ImportModule("warnings"));
    if (!warnings) return false;
    Ref guard = call(warnings.get(), "catch_warnings");
    if (!guard) return false;
    if (!call(guard.get(), "__enter__")) return false;
    Ref filter(PyObject_CallMethod(warnings.get(), "filterwarnings", "ssO", "ignore",
                                   "builtin type Measurement has no __module__ attribute",
                                   PyExc_DeprecationWarning));
    bool created = filter && create_class<Measurement>({
        {Py_tp_new, reinterpret_cast<void*>(&constructor<kMeasurement, kClassDoc, from_bytes>)},
        {Py_tp_doc, const_cast<char*>(kClassDoc.c_str())},
        {Py_tp_methods, measurement_methods},
    });
    // Leave the warning filters as they were, keeping a pending error.
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    Ref exited(PyObject_CallMethod(guard.get(), "__exit__", "OOO", Py_None, Py_None, Py_None));
    if (type) {
        PyErr_Restore(type, value, traceback);
    } else if (!exited) {
        created = false;
    }
    if (!created) return false;
    Ref module_name(PyUnicode_FromString("builtins"));
    return module_name && PyObject_SetAttrString(reinterpret_cast<PyObject*>(PyClass<Measurement>::type),
                                                 "__module__", module_name.get()) == 0;
}

int add_read_qas_transmission(PyObject* module) {
    Ref name(PyModule_GetNameObject(module));
    if (!name) return -1;
    Ref function(PyCFunction_NewEx(&read_qas_transmission_def, nullptr, name.get()));
    if (!function) return -1;
    return PyModule_AddObjectRef(module, "read_qas_transmission", function.get());
}

}  // namespace velmora::py
