// The library's contexts as Python objects: each holds its workers from
// one call to the next and frees them on close(), at the end of a with
// block, or when it is collected.
#ifndef TESSERINE_PYTHON_CONTEXTS_H
#define TESSERINE_PYTHON_CONTEXTS_H

#include <Python.h>
#include <tesserine.h>

#include <atomic>
#include <cstddef>

namespace tesserine_python {

// One context of the library, used by one thread at a time. A second
// thread that calls while a call runs gets RuntimeError at once, without
// waiting: the library's context is never shared by two calls.
template <typename Context>
class ContextObject {
 public:
  ContextObject(PyObject* threads, const char* kind);
  ~ContextObject();
  ContextObject(const ContextObject&) = delete;
  ContextObject& operator=(const ContextObject&) = delete;

  // Frees the context and its threads; again, or on a closed one, nothing.
  void Close();
  bool closed() const { return context_ == nullptr; }
  unsigned threads() const { return threads_; }

  // The one turn at the context, taken for a call and given back after it.
  class Turn {
   public:
    explicit Turn(ContextObject& owner);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Context* context() const { return owner_.context_; }

   private:
    ContextObject& owner_;
  };

 private:
  Context* context_;
  unsigned threads_;
  const char* kind_;
  std::atomic<bool> busy_{false};
};

using CompressorObject = ContextObject<tesserine_compressor>;
using DecompressorObject = ContextObject<tesserine_decompressor>;

// The calls on a context, each inside its turn.
PyObject* CompressWith(CompressorObject& compressor, PyObject* data);
PyObject* DecompressWith(DecompressorObject& decompressor, PyObject* container);
std::size_t DecompressIntoWith(DecompressorObject& decompressor, PyObject* container, PyObject* out);
PyObject* DecompressRangeWith(DecompressorObject& decompressor, PyObject* container, std::size_t offset,
                              std::size_t length);

}  // namespace tesserine_python

#endif  // TESSERINE_PYTHON_CONTEXTS_H
