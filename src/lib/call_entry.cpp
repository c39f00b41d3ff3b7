/*
 * Entry point for the module's Python function. call_entry runs render_call inside failure_guard
 * and returns its result to CPython. render_call binds the two arguments, then converts theimage
 * and then rgb_lookup, reporting a conversion error under that argument's name. It then renders a
 * frame from the image view and the palette and turns the cells into the result list.
 */
#include "lib/call_entry.hpp"

#include "errors/failure_guard.hpp"
#include "errors/fault_injection.hpp"
#include "lib/bind_arguments.hpp"
#include "lib/result_list.hpp"
#include "lib/wrap_argument_error.hpp"
#include "numpy_access/extract_palette.hpp"
#include "numpy_access/readonly_image.hpp"
#include "render/render_frame.hpp"

#include <stdexcept>

namespace zorvane {
namespace {

PyResult<OwnedRef> render_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyResult<BoundArguments> bound = bind_arguments(args, nargs, kwnames);
    if (!bound.ok()) {
        return std::move(bound).error();
    }
    // Both names are set: bind_arguments returns an error unless each parameter got a value.
    const auto [theimage, rgb_lookup] = bound.value();

    PyResult<ReadonlyImage> extracted = extract_image(theimage);
    if (!extracted.ok()) {
        return wrap_argument_error("theimage", std::move(extracted).error());
    }
    // Declared before the palette, so released after it on every way out.
    ReadonlyImage image = std::move(extracted).value();

    PyResult<Palette> converted = extract_palette(rgb_lookup);
    if (!converted.ok()) {
        PythonError error = wrap_argument_error("rgb_lookup", std::move(converted).error());
        release_image(std::move(image));
        return error;
    }
    const Palette palette = std::move(converted).value();

    const ImageView view = image_view(image);
    // A C++ exception thrown here leaves render_call and reaches the failure_guard call in
    // call_entry.
    if (fault_injected("foreign")) {
        throw std::runtime_error("injected foreign exception");
    }
    // The rendered cells are moved into make_result_list, which reads the palette's texts; the
    // palette lives until this return.
    return make_result_list(render_frame(view, palette), palette);
}

}  // namespace

PyObject* call_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    // call_entry is noexcept, so any exception escaping failure_guard would end the process
    // through std::terminate.
    return failure_guard([&] { return render_call(args, nargs, kwnames); });
}

}  // namespace zorvane
