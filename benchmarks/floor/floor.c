/* The least work any producer of the cell list can do: one fresh str per item,
 * copied from bytes that are already laid out. Built only by the benchmark,
 * never shipped with the module. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>
#include <string.h>

/* Takes (buffer, offsets) as two buffers; offsets must hold 64-bit integers,
 * at least one. On failure nothing is held and an exception is set. */
static int
get_input(PyObject *const *args, Py_ssize_t nargs, const char *usage, Py_buffer *text,
          Py_buffer *offs)
{
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, usage);
        return -1;
    }
    if (PyObject_GetBuffer(args[0], text, PyBUF_SIMPLE) < 0) {
        return -1;
    }
    if (PyObject_GetBuffer(args[1], offs, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0) {
        PyBuffer_Release(text);
        return -1;
    }
    if (offs->itemsize != 8 || offs->format == NULL || strchr("qlQL", offs->format[0]) == NULL
        || offs->len < 8) {
        PyErr_SetString(PyExc_TypeError, "offsets must be a non-empty 64-bit integer array");
        PyBuffer_Release(offs);
        PyBuffer_Release(text);
        return -1;
    }
    return 0;
}

static PyObject *
build(PyObject *Py_UNUSED(self), PyObject *const *args, Py_ssize_t nargs)
{
    Py_buffer text, offs;
    if (get_input(args, nargs, "build(buffer, offsets) takes 2 arguments", &text, &offs) < 0) {
        return NULL;
    }
    PyObject *result = NULL;
    const int64_t *off = (const int64_t *)offs.buf;
    const Py_ssize_t n = offs.len / 8 - 1;
    const char *base = (const char *)text.buf;
    /* Bounds were checked by validate() when the input was prepared; checking
     * them here would put work into the floor that no producer needs. */
    result = PyList_New(n);
    if (result == NULL) {
        goto done;
    }
    for (Py_ssize_t i = 0; i < n; i++) {
        const Py_ssize_t len = (Py_ssize_t)(off[i + 1] - off[i]);
        /* The caller guarantees ASCII, so the compact 1-byte kind is exact. */
        PyObject *s = PyUnicode_New(len, 127);
        if (s == NULL) {
            Py_CLEAR(result);
            goto done;
        }
        memcpy(PyUnicode_DATA(s), base + off[i], (size_t)len);
        PyList_SET_ITEM(result, i, s);
    }
done:
    PyBuffer_Release(&offs);
    PyBuffer_Release(&text);
    return result;
}

static PyObject *
validate(PyObject *Py_UNUSED(self), PyObject *const *args, Py_ssize_t nargs)
{
    Py_buffer text, offs;
    if (get_input(args, nargs, "validate(buffer, offsets) takes 2 arguments", &text, &offs) < 0) {
        return NULL;
    }
    int ok = 1;
    const int64_t *off = (const int64_t *)offs.buf;
    const Py_ssize_t n = offs.len / 8 - 1;
    const unsigned char *base = (const unsigned char *)text.buf;
    for (Py_ssize_t i = 0; ok && i < n; i++) {
        ok = off[i] >= 0 && off[i] <= off[i + 1] && off[i + 1] <= text.len;
    }
    /* build() writes bytes straight into 1-byte-kind strs, which is only valid for ASCII. */
    for (Py_ssize_t i = 0; ok && i < text.len; i++) {
        ok = base[i] < 128;
    }
    PyBuffer_Release(&offs);
    PyBuffer_Release(&text);
    if (!ok) {
        PyErr_SetString(PyExc_ValueError,
                        "need ASCII bytes and ascending 64-bit offsets within them");
        return NULL;
    }
    Py_RETURN_NONE;
}

static PyMethodDef methods[] = {
    {"validate", (PyCFunction)(void (*)(void))validate, METH_FASTCALL,
     "validate(buffer, offsets): raise ValueError unless build() may safely take them"},
    {"build", (PyCFunction)(void (*)(void))build, METH_FASTCALL,
     "build(buffer, offsets) -> list of fresh str, item i = buffer[offsets[i]:offsets[i+1]]"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    .m_name = "bench_floor",
    .m_size = 0,
    .m_methods = methods,
};

PyMODINIT_FUNC
PyInit_bench_floor(void)
{
    return PyModule_Create(&module);
}
