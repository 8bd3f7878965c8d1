#include <pybind11/pybind11.h>

#include "errors.h"

#include <limits>
#include <string>

namespace py = pybind11;

namespace tesserine_python {

void RaiseResult(tesserine_result result, std::size_t needed, std::size_t capacity) {
  // The classes and their choice by result live in Python, beside the
  // classes themselves; this only hands over what the library said.
  py::object error_for = py::module_::import("tesserine._errors").attr("_error_for");
  py::object error = error_for(static_cast<int>(result), tesserine_result_message(static_cast<int>(result)),
                               needed, capacity);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

std::size_t SizeArgument(PyObject* value, const char* argument) {
  const std::string named = std::string(argument) + ": ";
  if (!PyLong_Check(value)) {
    throw py::type_error(named + "an int is required, not '" + Py_TYPE(value)->tp_name + "'");
  }
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow < 0 || (overflow == 0 && number < 0)) throw py::value_error(named + "must not be negative");
  if (overflow > 0 || static_cast<unsigned long long>(number) > std::numeric_limits<std::size_t>::max()) {
    throw py::value_error(named + "too large");
  }
  return static_cast<std::size_t>(number);
}

unsigned ThreadsArgument(PyObject* value) {
  const std::size_t threads = SizeArgument(value, "threads");
  // The library takes more than 256 as 256; any count above fits that.
  return threads > 256 ? 256u : static_cast<unsigned>(threads);
}

}  // namespace tesserine_python
