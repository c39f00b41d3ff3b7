/*
 * Reads NumPy's major version and API table once per process, then hands out cached pointers.
 * numpy_layout parses `numpy.__version__` through NumpyVersion to pick the multiarray module's
 * path. numpy_api needs that layout to know which module carries the `_ARRAY_API` capsule. Each
 * result is published into a set-once cell only after every step succeeded, so an error leaves the
 * cell empty and a later call retries. The two accessors that never run Python code only read
 * these cells.
 */
#include "module/numpy_access/numpy_api.hpp"

#include "common/kept_for_process.hpp"

namespace zorvane {
namespace {

SetOnce<NumpyLayout> layout_cell;
SetOnce<NumpyApi> api_cell;

PyResult<long> numpy_major_version() {
    OwnedRef numpy, version, lib, parse, parsed, major;
    if (!got(numpy, PyImport_ImportModule("numpy")) ||
        !got(version, PyObject_GetAttrString(numpy.get(), "__version__")) ||
        !got(lib, PyImport_ImportModule("numpy.lib")) ||
        !got(parse, PyObject_GetAttrString(lib.get(), "NumpyVersion")) ||
        !got(parsed, PyObject_CallOneArg(parse.get(), version.get())) ||
        !got(major, PyObject_GetAttrString(parsed.get(), "major"))) {
        return fetch_error();
    }
    // -1 is also a valid result, so failure is only -1 together with a pending exception.
    const long value = PyLong_AsLong(major.get());
    if (value == -1 && PyErr_Occurred()) {
        return fetch_error();
    }
    if (value < 0 || value > 255) {
        return PythonError::deferred(builtin_exception<&PyExc_OverflowError>,
                                     "out of range integral type conversion attempted");
    }
    return value;
}

PyResult<void**> read_api_capsule(const std::string& module_name) {
    OwnedRef module, capsule;
    if (!got(module, PyImport_ImportModule(module_name.c_str())) ||
        !got(capsule, PyObject_GetAttrString(module.get(), "_ARRAY_API"))) {
        return fetch_error();
    }
    if (!Py_IS_TYPE(capsule.get(), &PyCapsule_Type)) {
        return conversion_error(capsule.borrow(), "PyCapsule");
    }
    const char* name = PyCapsule_GetName(capsule.get());
    if (name == nullptr) {
        PyErr_Clear();
    }
    // Passing the capsule's own name accepts any name. A null pointer here comes with an
    // exception, which is returned.
    void* table = PyCapsule_GetPointer(capsule.get(), name);
    if (table == nullptr) {
        return fetch_error();
    }
    // The table lives inside the capsule.
    keep_for_process(std::move(capsule));
    return static_cast<void**>(table);
}

}  // namespace

PyResult<const NumpyLayout*> numpy_layout() {
    if (const NumpyLayout* layout = layout_cell.get()) {
        return layout;
    }
    PyResult<long> major = numpy_major_version();
    if (!major.ok()) {
        return std::move(major).error();
    }
    // Major 1 selects numpy.core.multiarray and the older descriptor layout; major 2 or above
    // selects numpy._core.multiarray and the widened item size field.
    const bool numpy2 = major.value() >= 2;
    auto layout = std::make_unique<NumpyLayout>(
        NumpyLayout{numpy2 ? "numpy._core.multiarray" : "numpy.core.multiarray", numpy2});
    return layout_cell.publish(std::move(layout));
}

PyResult<const NumpyApi*> numpy_api() {
    if (const NumpyApi* api = api_cell.get()) {
        return api;
    }
    PyResult<const NumpyLayout*> layout = numpy_layout();
    if (!layout.ok()) {
        return std::move(layout).error();
    }
    PyResult<void**> table = read_api_capsule(layout.value()->multiarray_module);
    if (!table.ok()) {
        return std::move(table).error();
    }
    return api_cell.publish(std::make_unique<NumpyApi>(table.value()));
}

const NumpyLayout* numpy_layout_if_known() noexcept {
    return layout_cell.get();
}

const NumpyApi* cached_numpy_api() noexcept {
    return api_cell.get();
}

}  // namespace zorvane
