/*
 * Builds type names and conversion TypeErrors for messages; a failed name lookup clears the Python
 * error and yields a fixed placeholder instead of raising.
 */
#include "python/type_name.hpp"

#include "python/object_text.hpp"

namespace zorvane {

std::string type_qualified_name(BorrowedRef object) {
    OwnedRef name = OwnedRef::steal(PyType_GetQualName(Py_TYPE(object.get())));
    if (!name) {
        PyErr_Clear();
        return "<failed to extract type name>";
    }
    return str_as_utf8_lossy(name.borrow());
}

PythonError conversion_error(BorrowedRef object, std::string_view target) {
    std::string message(1, '\'');
    message += type_qualified_name(object);
    message += "' object cannot be converted to '";
    message += target;
    message += "'";
    return PythonError::type_error(std::move(message));
}

}  // namespace zorvane
