#include "buffers.h"

#include <pybind11/pybind11.h>

#include <string>

namespace tesserine_python {
namespace {

// The library takes NULL only for some empty buffers; an exporter may
// give NULL for an empty one, so every empty view points here instead.
unsigned char empty_buffer[1];

// Replaces the exporter's BufferError (or TypeError) by the error this
// package documents, naming the argument and the object's type: TypeError
// for no buffer or a read-only one where one is written, ValueError for a
// buffer that is not C-contiguous.
[[noreturn]] void RaiseUnusableBuffer(PyObject* object, const char* argument) {
  // Any other error (a released memoryview's ValueError) says it best.
  if (!PyErr_ExceptionMatches(PyExc_BufferError) && !PyErr_ExceptionMatches(PyExc_TypeError)) {
    throw pybind11::error_already_set();
  }
  PyErr_Clear();
  const std::string named = std::string(argument) + ": ";
  const std::string type = Py_TYPE(object)->tp_name;
  if (!PyObject_CheckBuffer(object)) {
    throw pybind11::type_error(named + "a bytes-like object is required, not '" + type + "'");
  }
  Py_buffer probe;
  if (PyObject_GetBuffer(object, &probe, PyBUF_C_CONTIGUOUS) != 0) {
    PyErr_Clear();
    throw pybind11::value_error(named + "the '" + type + "' buffer is not C-contiguous; pass a contiguous one");
  }
  PyBuffer_Release(&probe);
  throw pybind11::type_error(named + "a writable buffer is required, not a read-only '" + type + "'");
}

}  // namespace

BufferView::BufferView(PyObject* object, Access access, const char* argument) {
  const int flags = access == Access::kWrite ? (PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) : PyBUF_C_CONTIGUOUS;
  if (PyObject_GetBuffer(object, &view_, flags) != 0) {
    RaiseUnusableBuffer(object, argument);
  }
  data_ = view_.len > 0 && view_.buf != nullptr ? view_.buf : empty_buffer;
}

BufferView::~BufferView() { PyBuffer_Release(&view_); }

NewBytes::NewBytes(std::size_t size)
    : object_(size > static_cast<std::size_t>(PY_SSIZE_T_MAX)
                  ? PyErr_NoMemory()
                  : PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size))) {
  if (object_ == nullptr) throw pybind11::error_already_set();
}

NewBytes::~NewBytes() { Py_XDECREF(object_); }

void* NewBytes::data() const { return PyBytes_AS_STRING(object_); }

void NewBytes::Shrink(std::size_t size) {
  if (size >= static_cast<std::size_t>(PyBytes_GET_SIZE(object_))) return;
  // _PyBytes_Resize frees the object and sets it to NULL when it fails.
  if (_PyBytes_Resize(&object_, static_cast<Py_ssize_t>(size)) != 0) throw pybind11::error_already_set();
}

PyObject* NewBytes::Release() {
  PyObject* object = object_;
  object_ = nullptr;
  return object;
}

}  // namespace tesserine_python
