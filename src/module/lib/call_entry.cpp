#include "module/lib/call_entry.hpp"

#include "common/failure_guard.hpp"
#include "common/fault_injection.hpp"
#include "module/cell_text/extract_palette.hpp"
#include "module/cell_text/result_list.hpp"
#include "module/lib/bind_arguments.hpp"
#include "module/lib/wrap_argument_error.hpp"
#include "module/numpy_access/readonly_image.hpp"
#include "module/render/render_frame.hpp"

#include <cassert>
#include <new>
#include <stdexcept>

namespace zorvane {
namespace {

PyResult<OwnedRef> render_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyResult<BoundArguments> bound = bind_arguments(args, nargs, kwnames);
    if (!bound.ok()) {
        return std::move(bound).error();
    }
    const auto [theimage, rgb_lookup] = bound.value();

    PyResult<ReadonlyImage> extracted = extract_image(theimage);
    if (!extracted.ok()) {
        return wrap_argument_error("theimage", std::move(extracted).error());
    }
    // Held until this function returns, on every way out: the palette and
    // the cells are released before it, the error (if any) raised after it.
    ReadonlyImage image = std::move(extracted).value();

    PyResult<Palette> converted = extract_palette(rgb_lookup);
    if (!converted.ok()) {
        return wrap_argument_error("rgb_lookup", std::move(converted).error());
    }
    const Palette palette = std::move(converted).value();

    // This thread holds the interpreter lock from here until the list is
    // made, sleeping with it while the pool renders: no other thread can run
    // Python code meanwhile, so nothing can resize or free the array's
    // memory (`resize(refcheck=False)`) under the workers' view of it.
    assert(PyGILState_Check());
    const ImageView view = image_view(image);
    if (fault_injected("foreign")) {
        throw std::runtime_error("injected foreign exception");
    }
    if (fault_injected("bad_alloc")) {
        throw std::bad_alloc();
    }
    return make_result_list(render_frame(view, palette.size()), palette);
}

}  // namespace

PyObject* call_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return failure_guard([&] { return render_call(args, nargs, kwnames); });
}

}  // namespace zorvane
