// A failed library call, raised as the package's exception for its result.
#ifndef TESSERINE_PYTHON_ERRORS_H
#define TESSERINE_PYTHON_ERRORS_H

#include <Python.h>
#include <tesserine.h>

#include <cstddef>

namespace tesserine_python {

// Raises the exception that tesserine._errors gives for `result` (with the
// GIL held): TesserineError or the subclass for its kind, carrying the
// result and the library's message. For TESSERINE_ERROR_CAPACITY_TOO_SMALL,
// `needed` is the size that would do and `capacity` the one given.
[[noreturn]] void RaiseResult(tesserine_result result, std::size_t needed = 0,
                              std::size_t capacity = 0);

// Raises unless `result` is TESSERINE_SUCCESS.
inline void Check(tesserine_result result, std::size_t needed = 0, std::size_t capacity = 0) {
  if (result != TESSERINE_SUCCESS) RaiseResult(result, needed, capacity);
}

// A non-negative Python int that fits a size_t, or TypeError (not an int)
// or ValueError (negative, too large) naming `argument`.
std::size_t SizeArgument(PyObject* value, const char* argument);

// A thread count: 0 (one per CPU the process may run on) or more.
unsigned ThreadsArgument(PyObject* value);

}  // namespace tesserine_python

#endif  // TESSERINE_PYTHON_ERRORS_H
