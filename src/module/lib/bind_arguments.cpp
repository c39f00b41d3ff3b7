/*
 * Binds a vectorcall argument array to the two parameters theimage and rgb_lookup, with TypeError
 * messages in CPython's own style. Positional values fill the slots first. Then each name in
 * kwnames is matched to a slot, and its value is read from args after the positional ones. Too
 * many positional, unknown, duplicate and missing arguments each get their own message.
 */
#include "module/lib/bind_arguments.hpp"

#include "common/object_text.hpp"

#include <cstring>
#include <string>
#include <string_view>

namespace zorvane {
namespace {

constexpr std::array<std::string_view, 2> parameter_names = {"theimage", "rgb_lookup"};

std::string display_name() {
    return std::string(function_name) + "()";
}

PythonError too_many_positional(Py_ssize_t given) {
    return PythonError::type_error(display_name() + " takes 2 positional arguments but " +
                                   std::to_string(given) + " were given");
}

PythonError unexpected_keyword(BorrowedRef name) {
    return PythonError::type_error(display_name() + " got an unexpected keyword argument '" +
                                   object_text(name) + "'");
}

PythonError multiple_values(std::string_view name) {
    return PythonError::type_error(display_name() + " got multiple values for argument '" +
                                   std::string(name) + "'");
}

PythonError missing_arguments(const BoundArguments& slots) {
    std::string names;
    int missing = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) {
            // The first name gets a bare quote and later ones " and '": two missing give
            // 'theimage' and 'rgb_lookup'.
            names += missing++ == 0 ? "'" : " and '";
            names += parameter_names[i];
            names += "'";
        }
    }
    // Here missing is 1 or 2, since this runs only when a slot is empty; it picks the singular or
    // plural wording.
    return PythonError::type_error(
        display_name() + " missing " + std::to_string(missing) +
        (missing == 1 ? " required positional argument: " : " required positional arguments: ") +
        names);
}

// The slot a keyword names, matched byte for byte, or -1.
int parameter_index(std::string_view keyword) {
    for (std::size_t i = 0; i < parameter_names.size(); ++i) {
        if (keyword == parameter_names[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

PyResult<BoundArguments> bind_arguments(PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
    BoundArguments slots{};
    if (args != nullptr) {
        // At most two positional values are stored, so slots stays in range even when too many
        // were given; the count is checked next.
        for (Py_ssize_t i = 0; i < std::min<Py_ssize_t>(nargs, 2); ++i) {
            slots[static_cast<std::size_t>(i)] = BorrowedRef(args[i]);
        }
    }
    if (nargs > 2) {
        return too_many_positional(nargs);
    }
    if (kwnames != nullptr) {
        // kwnames is a tuple of str, and its i-th name belongs to args[nargs + i].
        const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < keywords; ++i) {
            BorrowedRef name(PyTuple_GET_ITEM(kwnames, i));
            Py_ssize_t size = 0;
            const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
            // A name with no UTF-8 form cannot match a parameter, so the encoding error is dropped
            // and reported as an unexpected keyword.
            if (text == nullptr) {
                static_cast<void>(take_pending_error());
                return unexpected_keyword(name);
            }
            const std::string_view keyword(text, static_cast<std::size_t>(size));
            const int index = parameter_index(keyword);
            if (index < 0) {
                return unexpected_keyword(name);
            }
            BorrowedRef& slot = slots[static_cast<std::size_t>(index)];
            // A slot already filled, positionally or by an earlier keyword, is a duplicate; f(img,
            // rgb_lookup=p, theimage=q) fails on theimage.
            if (slot) {
                return multiple_values(keyword);
            }
            slot = BorrowedRef(args[nargs + i]);
        }
    }
    // Both slots must be filled; with only f(img), rgb_lookup is reported missing.
    if (!slots[0] || !slots[1]) {
        return missing_arguments(slots);
    }
    return slots;
}

}  // namespace zorvane
