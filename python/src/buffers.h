// The bytes of a Python object that exports a buffer, held for as long as
// a call into the library reads or writes them.
#ifndef TESSERINE_PYTHON_BUFFERS_H
#define TESSERINE_PYTHON_BUFFERS_H

#include <Python.h>

#include <cstddef>

namespace tesserine_python {

enum class Access { kRead, kWrite };

// The object's bytes in place, no copy. While the view lives the exporter
// keeps them where they are: a bytearray can't be resized, an mmap can't
// be closed, so the library may use them with the GIL released. Refuses
// (TypeError) an object without a buffer or, for kWrite, a read-only one,
// and (ValueError) a buffer that is not C-contiguous.
class BufferView {
 public:
  BufferView(PyObject* object, Access access, const char* argument);
  ~BufferView();
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;

  const void* data() const { return data_; }
  void* writable_data() const { return data_; }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
  void* data_ = nullptr;
};

// A bytes object of `size` bytes, not yet filled, owned until released:
// the library writes into it with the GIL released, before any Python
// code can see it.
class NewBytes {
 public:
  explicit NewBytes(std::size_t size);
  ~NewBytes();
  NewBytes(const NewBytes&) = delete;
  NewBytes& operator=(const NewBytes&) = delete;

  void* data() const;
  // Cuts the object to its first `size` bytes (at most its length).
  void Shrink(std::size_t size);
  // The object, handed to the caller, who owns the reference.
  PyObject* Release();

 private:
  PyObject* object_;
};

}  // namespace tesserine_python

#endif  // TESSERINE_PYTHON_BUFFERS_H
