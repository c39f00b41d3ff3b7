/*
 * Finds the process-wide array borrow table that NumPy's multiarray module carries as a capsule
 * attribute, and makes this module's own registry there when the attribute is missing. The first
 * successful lookup keeps the capsule alive for the process and publishes the table pointer, so
 * later calls return it without running Python code. A failure before publishing leaves the cache
 * empty, so the next call tries again.
 */
#include "module/numpy_access/borrow_registry.hpp"

#include "common/kept_for_process.hpp"
#include "module/numpy_access/numpy_api.hpp"
#include "module/numpy_access/own_registry.hpp"

namespace zorvane {
namespace {

PublishedOnce<const ArrayBorrowTable> cached_table;

PyResult<OwnedRef> create_registry_capsule(BorrowedRef module, BorrowedRef attribute) {
    ArrayBorrowTable* table = create_own_registry();
    OwnedRef capsule =
        OwnedRef::steal(PyCapsule_New(table, registry_attribute, release_own_registry_capsule));
    // Until the capsule exists nothing else owns the table, so it is freed here.
    if (!capsule) {
        free_own_registry(table);
        return fetch_error();
    }
    if (PyObject_SetAttr(module.get(), attribute.get(), capsule.get()) != 0) {
        return fetch_error();  // the capsule's destructor frees the table
    }
    return capsule;
}

PyResult<OwnedRef> find_or_create_capsule(BorrowedRef module) {
    OwnedRef attribute = OwnedRef::steal(PyUnicode_FromStringAndSize(
        registry_attribute, static_cast<Py_ssize_t>(sizeof registry_attribute - 1)));
    if (!attribute) {
        return fetch_error();
    }
    OwnedRef found = OwnedRef::steal(PyObject_GetAttr(module.get(), attribute.get()));
    if (!found) {
        // Whatever stopped the lookup, nobody has made a usable registry.
        static_cast<void>(take_pending_error());
        return create_registry_capsule(module, attribute.borrow());
    }
    // An attribute of that name that is not a capsule is refused, not replaced.
    if (!Py_IS_TYPE(found.get(), &PyCapsule_Type)) {
        return conversion_error(found.borrow(), "PyCapsule");
    }
    return found;
}

}  // namespace

PyResult<const ArrayBorrowTable*> borrow_registry() {
    if (const ArrayBorrowTable* table = cached_table.get()) {
        return table;
    }
    PyResult<const NumpyLayout*> layout = numpy_layout();
    if (!layout.ok()) {
        return std::move(layout).error();
    }
    OwnedRef module =
        OwnedRef::steal(PyImport_ImportModule(layout.value()->multiarray_module.c_str()));
    if (!module) {
        return fetch_error();
    }
    PyResult<OwnedRef> capsule = find_or_create_capsule(module.borrow());
    if (!capsule.ok()) {
        return std::move(capsule).error();
    }
    // The capsule's own name is passed back, so the pointer is read whatever name the registry's
    // maker chose. A null result may come with an error, which is cleared.
    const char* name = PyCapsule_GetName(capsule.value().get());
    if (name == nullptr) {
        PyErr_Clear();
    }
    const auto* table =
        static_cast<const ArrayBorrowTable*>(PyCapsule_GetPointer(capsule.value().get(), name));
    if (table == nullptr) {
        PyErr_Clear();
        return PythonError::type_error("the array borrow checking capsule holds no table");
    }
    // Version 0 is refused; any nonzero version is accepted.
    if (table->version == 0) {
        return PythonError::type_error(
            "version 0 of the array borrow checking interface is not supported");
    }
    // The table lives inside the capsule.
    keep_for_process(std::move(capsule).value());
    return cached_table.publish(table);
}

}  // namespace zorvane
