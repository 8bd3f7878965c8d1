#include "buffers.h"

#include <pybind11/pybind11.h>

#include <string>

namespace tesserine_python {
namespace {

// The library takes NULL only for some empty buffers; an exporter may
// give NULL for an empty one, so every empty view points here instead.
unsigned char empty_buffer[1];

// Replaces the exporter's error by the one this package documents, naming
// the argument: TypeError for an object without a buffer, or a read-only
// one where one is written; ValueError, with the exporter's words, for a
// buffer that is not C-contiguous or can't be given (a released view).
[[noreturn]] void RaiseUnusableBuffer(PyObject* object, Access access, const char* argument) {
  const std::string named = std::string(argument) + ": ";
  const std::string type = Py_TYPE(object)->tp_name;
  if (!PyObject_CheckBuffer(object)) {
    PyErr_Clear();
    throw pybind11::type_error(named + "a bytes-like object is required, not '" + type + "'");
  }
  const pybind11::error_already_set error;  // takes the exporter's error
  const std::string why = pybind11::str(error.value());
  Py_buffer probe;
  if (access == Access::kWrite && PyObject_GetBuffer(object, &probe, PyBUF_C_CONTIGUOUS) == 0) {
    const bool read_only = probe.readonly != 0;
    PyBuffer_Release(&probe);
    if (read_only) {
      throw pybind11::type_error(named + "a writable buffer is required, not a read-only '" + type + "'");
    }
  }
  PyErr_Clear();
  throw pybind11::value_error(named + why);
}

}  // namespace

BufferView::BufferView(PyObject* object, Access access, const char* argument) {
  const int flags = access == Access::kWrite ? (PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) : PyBUF_C_CONTIGUOUS;
  if (PyObject_GetBuffer(object, &view_, flags) != 0) {
    RaiseUnusableBuffer(object, access, argument);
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
