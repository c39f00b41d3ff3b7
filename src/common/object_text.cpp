/*
 * Turns Python objects and strs into std::string for messages without ever failing. A failed str
 * or repr, text that cannot be encoded and oversized text each fall back to a placeholder,
 * repaired text or a cut head. Each Python error raised on the way is cleared before returning.
 */
#include "common/object_text.hpp"

#include <string>

namespace zorvane {
namespace {

std::string unprintable_text(BorrowedRef object) {
    // Hands the pending str or repr error to sys.unraisablehook, which clears it before the type's
    // name is asked for.
    PyErr_WriteUnraisable(object.get());
    OwnedRef name = OwnedRef::steal(PyType_GetName(Py_TYPE(object.get())));
    if (!name) {
        PyErr_Clear();
        return "<unprintable object>";
    }
    return "<unprintable " + str_as_utf8_lossy(name.borrow()) + " object>";
}

std::string text_through(PyObject* (*render)(PyObject*), BorrowedRef object) {
    OwnedRef text = OwnedRef::steal(render(object.get()));
    if (!text) {
        return unprintable_text(object);
    }
    return str_as_utf8_lossy(text.borrow());
}

// Messages are read by people; a text of hundreds of megabytes (a keyword
// name, an error message, a type's name) would only have its copy fail for
// want of memory.
constexpr Py_ssize_t max_message_characters = Py_ssize_t{1} << 16;

std::string utf8_lossy(BorrowedRef text) {
    Py_ssize_t size = 0;
    // Fails only for text that UTF-8 cannot encode, such as a lone surrogate.
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size)) {
        return std::string(utf8, static_cast<std::size_t>(size));
    }
    PyErr_Clear();
    OwnedRef bytes =
        OwnedRef::steal(PyUnicode_AsEncodedString(text.get(), "utf-8", "surrogatepass"));
    if (!bytes) {
        PyErr_Clear();
        return "<unprintable object>";
    }
    // CPython's UTF-8 decoder replaces maximal subparts, so an encoded lone
    // surrogate becomes three U+FFFD.
    OwnedRef repaired = OwnedRef::steal(PyUnicode_DecodeUTF8(
        PyBytes_AS_STRING(bytes.get()), PyBytes_GET_SIZE(bytes.get()), "replace"));
    const char* utf8 = repaired ? PyUnicode_AsUTF8AndSize(repaired.get(), &size) : nullptr;
    if (utf8 == nullptr) {
        PyErr_Clear();
        return "<unprintable object>";
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

}  // namespace

std::string str_as_utf8_lossy(BorrowedRef text) {
    // The caller must pass a str: this macro checks nothing.
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.get());
    // Longer text keeps its first 65536 characters. For example, 70000 characters give that head
    // plus " [... 4464 more characters]".
    if (length <= max_message_characters) {
        return utf8_lossy(text);
    }
    OwnedRef head = OwnedRef::steal(PyUnicode_Substring(text.get(), 0, max_message_characters));
    if (!head) {
        PyErr_Clear();
        return "<unprintable object>";
    }
    return utf8_lossy(head.borrow()) + " [... " + std::to_string(length - max_message_characters) +
           " more characters]";
}

std::string object_text(BorrowedRef object) {
    return text_through(PyObject_Str, object);
}

std::string object_repr_text(BorrowedRef object) {
    return text_through(PyObject_Repr, object);
}

std::string type_qualified_name(BorrowedRef object) {
    // The qualified name leaves out the module. On failure the error is cleared and a placeholder
    // is returned.
    OwnedRef name = OwnedRef::steal(PyType_GetQualName(Py_TYPE(object.get())));
    if (!name) {
        PyErr_Clear();
        return "<failed to extract type name>";
    }
    return str_as_utf8_lossy(name.borrow());
}

}  // namespace zorvane
