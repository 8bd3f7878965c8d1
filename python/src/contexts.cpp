/*
 * Gives each Compressor and Decompressor one library context and lets a single call at a time use
 * it. Each call builds a Turn, which swaps busy_ from false to true or raises at once, then runs
 * the matching buffer function on the context. The Turn clears busy_ when it leaves scope, by
 * return or by exception. Close takes the same flag, so it can't free a context that a call is
 * using.
 */
#include <pybind11/pybind11.h>

#include "contexts.h"

#include "calls.h"
#include "errors.h"

#include <string>

namespace py = pybind11;

namespace tesserine_python {
namespace {

// The unnamed first parameter only picks the overload: the constructor passes a null Context*, and
// its type decides which library function runs.
tesserine_compressor* Allocate(tesserine_compressor*, unsigned threads) {
  return tesserine_alloc_compressor(threads);
}
tesserine_decompressor* Allocate(tesserine_decompressor*, unsigned threads) {
  return tesserine_alloc_decompressor(threads);
}
void Free(tesserine_compressor* context) { tesserine_free_compressor(context); }
void Free(tesserine_decompressor* context) { tesserine_free_decompressor(context); }

}  // namespace

template <typename Context>
ContextObject<Context>::ContextObject(PyObject* threads, const char* kind)
    : context_(nullptr), threads_(ThreadsArgument(threads)), kind_(kind) {
  {
    py::gil_scoped_release unlocked;  // starting the workers takes a while
    context_ = Allocate(static_cast<Context*>(nullptr), threads_);
  }
  // The library gives NULL when memory or a thread was denied.
  if (context_ == nullptr) RaiseResult(TESSERINE_ERROR_OUT_OF_MEMORY);
}

template <typename Context>
ContextObject<Context>::~ContextObject() {
  // No call runs now: each holds a reference to its object. The GIL
  // stays held, as the interpreter may be finalizing.
  if (context_ != nullptr) Free(context_);
}

template <typename Context>
void ContextObject<Context>::Close() {
  if (context_ == nullptr) return;
  bool idle = false;
  if (!busy_.compare_exchange_strong(idle, true)) {
    throw std::runtime_error(std::string("the ") + kind_ + " can't be closed while another thread calls it");
  }
  // Nulled while the GIL is still held, so closed() is true and a second Close returns at once,
  // even before the workers have ended. busy_ stays true until then, so a new call gets
  // RuntimeError.
  Context* context = context_;
  context_ = nullptr;
  {
    py::gil_scoped_release unlocked;  // ending the workers joins them
    Free(context);
  }
  busy_.store(false);
}

template <typename Context>
ContextObject<Context>::Turn::Turn(ContextObject& owner) : owner_(owner) {
  bool idle = false;
  if (!owner_.busy_.compare_exchange_strong(idle, true)) {
    throw std::runtime_error(std::string("the ") + owner_.kind_ +
                             " is in use by another thread; give each thread its own");
  }
  if (owner_.context_ == nullptr) {
    // A constructor that throws gets no destructor call, so the flag is cleared here; otherwise
    // later calls would report a closed object as in use.
    owner_.busy_.store(false);
    throw py::value_error(std::string("the ") + owner_.kind_ + " is closed");
  }
}

template <typename Context>
ContextObject<Context>::Turn::~Turn() {
  owner_.busy_.store(false);
}

// The templates are defined in this file, so other files can link only against the two
// instantiated here.
template class ContextObject<tesserine_compressor>;
template class ContextObject<tesserine_decompressor>;

PyObject* CompressWith(CompressorObject& compressor, PyObject* data) {
  CompressorObject::Turn turn(compressor);
  return CompressBuffer(turn.context(), data);
}

PyObject* DecompressWith(DecompressorObject& decompressor, PyObject* container) {
  DecompressorObject::Turn turn(decompressor);
  return DecompressBuffer(turn.context(), container);
}

std::size_t DecompressIntoWith(DecompressorObject& decompressor, PyObject* container, PyObject* out) {
  DecompressorObject::Turn turn(decompressor);
  return DecompressBufferInto(turn.context(), container, out);
}

PyObject* DecompressRangeWith(DecompressorObject& decompressor, PyObject* container, std::size_t offset,
                              std::size_t length) {
  DecompressorObject::Turn turn(decompressor);
  return DecompressBufferRange(turn.context(), container, offset, length);
}

}  // namespace tesserine_python
