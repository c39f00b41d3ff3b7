#pragma once

// The one place that knows which CPython it is built for. Every source
// reaches Python.h through here, and writes against the newest C API that
// the supported versions share; what an older version lacks is filled in
// below, in terms of what it has. Nothing else in the module asks for
// PY_VERSION_HEX.

#include <Python.h>

// The supported versions, as pyproject.toml's classifiers name them
// (CMakeLists.txt passes them on).
#if PY_VERSION_HEX < ZORVANE_OLDEST_PYTHON_HEX || PY_VERSION_HEX >= ZORVANE_PYTHON_AFTER_NEWEST_HEX
#error \
    "zorvane does not support this CPython: pyproject.toml's classifiers name the versions it does"
#endif

#ifdef Py_GIL_DISABLED
#error "zorvane needs the GIL: free-threaded CPython builds are not supported"
#endif

// This thread's attached thread state, or NULL where it has none (a thread
// that CPython ends at exit while it waits for the interpreter lock).
#if PY_VERSION_HEX < 0x030C0000
// 3.11 keeps one current thread state for the whole process, the lock
// holder's: it is this thread's only if it was made for this thread. Ours
// ask without the lock only while CPython ends them at exit, when the
// holder is the thread that finalises, whose state outlives the question.
inline PyThreadState* PyThreadState_GetUnchecked() {
    PyThreadState* current = _PyThreadState_UncheckedGet();
    return current != nullptr && current->thread_id == PyThread_get_thread_ident() ? current
                                                                                   : nullptr;
}
#elif PY_VERSION_HEX < 0x030D0000
// 3.12 has it per thread, under its private name.
inline PyThreadState* PyThreadState_GetUnchecked() {
    return _PyThreadState_UncheckedGet();
}
#endif

#if PY_VERSION_HEX < 0x030C0000
// Before 3.12 the pending exception was a (type, value, traceback) triple,
// its value possibly not yet an instance. These two give and take it as
// one exception instance, carrying its traceback, as 3.12's do.
inline PyObject* PyErr_GetRaisedException() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) {
        return nullptr;
    }
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr) {
        PyException_SetTraceback(value, traceback);
    }
    Py_DECREF(type);
    Py_XDECREF(traceback);
    return value;
}

inline void PyErr_SetRaisedException(PyObject* exception) {
    if (exception == nullptr) {
        PyErr_Clear();
        return;
    }
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                  PyException_GetTraceback(exception));
}
#endif
