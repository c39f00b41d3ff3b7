#pragma once

// Text that stands for a Python object inside a message. Always valid UTF-8,
// whatever the object: lone surrogates become U+FFFD, and an object whose
// str() or repr() fails is named by its type. A text longer than 65,536
// characters is cut there, and the cut is said: a message must not need as
// much memory again as a huge text it quotes.

#include "common/owned_ref.hpp"

#include <string>

namespace zorvane {

// str() of the object.
[[nodiscard]] std::string object_text(BorrowedRef object);

// repr() of the object.
[[nodiscard]] std::string object_repr_text(BorrowedRef object);

// The qualified name of an object's type.
[[nodiscard]] std::string type_qualified_name(BorrowedRef object);

// The UTF-8 form of a str; a str holding lone surrogates is encoded with
// "surrogatepass" and decoded back with every ill-formed sequence replaced.
[[nodiscard]] std::string str_as_utf8_lossy(BorrowedRef text);

}  // namespace zorvane
