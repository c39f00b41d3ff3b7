/*
 * Turns a PanicException that came back from Python code into a resumed internal failure, after
 * printing its Python traceback.
 */
#include "errors/resumed_panic.hpp"

#include "errors/failure_report.hpp"
#include "errors/internal_failure.hpp"
#include "python/object_text.hpp"

#include <source_location>
#include <string>

namespace zorvane {

void resume_panic_from_python(OwnedRef panic) {
    std::string message = "Unwrapped panic from Python code";
    if (OwnedRef text = OwnedRef::steal(PyObject_Str(panic.get()))) {
        message = str_as_utf8_lossy(text.borrow());
    } else {
        // str() of the exception failed; its error is cleared so that the panic can become the
        // current exception below.
        PyErr_Clear();
    }
    write_to_stderr(
        "--- PanicException from Python code: resuming the internal failure it carries ---\n");
    write_to_stderr("Python stack trace below:\n");
    PyErr_SetRaisedException(panic.release());
    PyErr_PrintEx(0);
    resume_internal_failure(
        InternalFailure(std::move(message), SourcePosition::from(std::source_location::current())));
}

}  // namespace zorvane
