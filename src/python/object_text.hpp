#pragma once

// Text that stands for a Python object inside a message. Always valid UTF-8,
// whatever the object: lone surrogates become U+FFFD, and an object whose
// str() or repr() fails is named by its type.

#include "python/owned_ref.hpp"

#include <string>

namespace zorvane {

// str() of the object.
[[nodiscard]] std::string object_text(BorrowedRef object);

// repr() of the object.
[[nodiscard]] std::string object_repr_text(BorrowedRef object);

// The UTF-8 form of a str; a str holding lone surrogates is encoded with
// "surrogatepass" and decoded back with every ill-formed sequence replaced.
[[nodiscard]] std::string str_as_utf8_lossy(BorrowedRef text);

}  // namespace zorvane
