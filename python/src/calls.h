// The library's calls on Python buffers, each with the GIL released for
// the whole call. A null context means the one-call function, on the
// calling thread alone.
#ifndef TESSERINE_PYTHON_CALLS_H
#define TESSERINE_PYTHON_CALLS_H

#include <Python.h>
#include <tesserine.h>

#include <cstddef>

namespace tesserine_python {

// A new reference to the container of `data`'s bytes.
PyObject* CompressBuffer(tesserine_compressor* compressor, PyObject* data);

// A new reference to the text that `container` holds.
PyObject* DecompressBuffer(tesserine_decompressor* decompressor, PyObject* container);

// Restores `container` into the writable buffer `out`; the text's length.
std::size_t DecompressBufferInto(tesserine_decompressor* decompressor, PyObject* container, PyObject* out);

// A new reference to bytes `offset` to `offset + length - 1` of the text.
PyObject* DecompressBufferRange(tesserine_decompressor* decompressor, PyObject* container,
                                std::size_t offset, std::size_t length);

// The fields of the container that starts with `prefix`.
tesserine_fields ReadBufferFields(PyObject* prefix);

}  // namespace tesserine_python

#endif  // TESSERINE_PYTHON_CALLS_H
