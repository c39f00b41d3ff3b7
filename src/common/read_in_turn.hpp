#pragma once

// Several reads that can each end in a Python error, done in order and
// stopped at the first that fails, so that a call's arguments are checked
// as a list instead of one early return after another.

#include "common/python_error.hpp"

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zorvane {

namespace detail {

template <class Read>
using read_value_t =
    std::remove_cvref_t<decltype(std::declval<std::invoke_result_t<Read&>&>().value())>;

template <class Value, class Read>
bool read_into(std::optional<Value>& into, std::optional<PythonError>& error, Read& read) {
    PyResult<Value> result = read();
    if (!result.ok()) {
        error.emplace(std::move(result).error());
        return false;
    }
    into.emplace(std::move(result).value());
    return true;
}

template <class... Reads, std::size_t... I>
PyResult<std::tuple<read_value_t<Reads>...>> read_each(std::index_sequence<I...>, Reads&... reads) {
    std::tuple<std::optional<read_value_t<Reads>>...> values;
    std::optional<PythonError> error;
    if (!(read_into(std::get<I>(values), error, reads) && ...)) {
        return std::move(*error);
    }
    return std::tuple<read_value_t<Reads>...>(std::move(*std::get<I>(values))...);
}

}  // namespace detail

// Calls each read (a callable giving a PyResult) in turn and gives all their
// values, or the first one's error; the reads after it are not called.
//     auto sizes = read_in_turn([&] { return size_argument(...); }, ...);
template <class... Reads>
[[nodiscard]] PyResult<std::tuple<detail::read_value_t<Reads>...>> read_in_turn(Reads&&... reads) {
    return detail::read_each(std::index_sequence_for<Reads...>{}, reads...);
}

}  // namespace zorvane
