// zorvane_picture._engine: the picture package's pixel work. Every pixel
// after resizing passes through here: colour keys, the fixed palettes and
// their dithers, the runs of equal cells, and the half-block text. Large
// pictures are worked on in bands on the project's pool, with the
// interpreter lock let go.

#include "common/failure_guard.hpp"
#include "engine/entries.hpp"
#include "engine/shared_facts.hpp"

namespace zorvane::engine {
namespace {

// The METH_FASTCALL function is cast to PyCFunction through a plain function pointer type so that
// the cast is not between incompatible function types. The METH_FASTCALL flag in each table entry
// makes CPython call it with its real signature.
template <PyObject* (*entry)(PyObject*, PyObject* const*, Py_ssize_t)>
PyCFunction fast_call() noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

// Each docstring starts with the call's signature and then "\n--\n\n", the form CPython reads as
// the function's text signature. The all-null entry ends the table.
PyMethodDef functions[] = {
    {"keys", fast_call<keys_entry>(), METH_FASTCALL,
     "keys(pixels, width, height, channels, system, dither, background)\n--\n\n"
     "The colour keys (native int32, an even number of rows) of `height` rows of `width`\n"
     "pixels of `channels` bytes (L, LA, RGB, RGBA) in `system`."},
    {"keys_within", fast_call<keys_within_entry>(), METH_FASTCALL,
     "keys_within(pixels, width, height, channels, system, dither, background, colours)\n--\n\n"
     "As keys(), but each pixel drawn with one of `colours` (int32 keys of `system`, 1-256),\n"
     "the dither the same as over the system's whole palette."},
    {"convert", fast_call<convert_entry>(), METH_FASTCALL,
     "convert(keys, width, rows, from_system, to_system)\n--\n\n"
     "Keys of one system mapped to the nearest colour numbers of another."},
    {"encode", fast_call<encode_entry>(), METH_FASTCALL,
     "encode(keys, width, rows, system)\n--\n\n"
     "The half-block text of the keys, with the codes of `system` (None: blocks alone)."},
    {"runs", fast_call<runs_entry>(), METH_FASTCALL,
     "runs(keys, width, rows)\n--\n\n"
     "Per run of equal cells its pair (-1 at each line's end), and the longer runs as\n"
     "(place, cells) flattened."},
    {"changed_runs", fast_call<changed_runs_entry>(), METH_FASTCALL,
     "changed_runs(before, after, width, rows, system, left)\n--\n\n"
     "The bytes that draw the half blocks of keys `after` over those of `before`, drawn\n"
     "`left` columns in, the cursor below them: only the changed cells of each line."},
    {"sixel", fast_call<sixel_entry>(), METH_FASTCALL,
     "sixel(pixels, width, height, channels, colours, background)\n--\n\n"
     "The pixels as one DEC sixel image of at most `colours` colour registers (2-256)."},
    {nullptr, nullptr, 0, nullptr},
};

// The fields are the name the module is imported by, an empty docstring, a size of 0 (no
// per-module state), the function table, and no slots, traverse, clear or free hooks.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "zorvane_picture._engine",
    "",
    0,
    functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace zorvane::engine

// The init function's name must match the module name's last part, "_engine". The module is
// created first and its constants are added after. If adding them fails, the new module is dropped
// and the pending Python error is fetched instead.
PyMODINIT_FUNC PyInit__engine() {
    return zorvane::failure_guard([]() -> zorvane::PyResult<zorvane::OwnedRef> {
        zorvane::OwnedRef module;
        if (!zorvane::got(module, PyModule_Create(&zorvane::engine::module_def))) {
            return zorvane::fetch_error();
        }
        if (!zorvane::engine::add_shared_facts(module.get())) {
            return zorvane::fetch_error();
        }
        return module;
    });
}
