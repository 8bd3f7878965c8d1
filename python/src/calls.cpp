#include <pybind11/pybind11.h>

#include "calls.h"

#include "buffers.h"
#include "errors.h"

namespace py = pybind11;

namespace tesserine_python {

PyObject* CompressBuffer(tesserine_compressor* compressor, PyObject* data) {
  BufferView text(data, Access::kRead, "data");
  const std::size_t bound = tesserine_compress_bound(text.size());
  if (bound == 0) RaiseResult(TESSERINE_ERROR_TEXT_TOO_LARGE);
  // The bound is at most about 10/7 of the text; the unwritten tail's
  // pages are never touched, and the shrink gives them back.
  NewBytes container(bound);
  std::size_t written = 0;
  tesserine_result result;
  {
    py::gil_scoped_release unlocked;
    result = compressor != nullptr
                 ? tesserine_compress_using(compressor, text.data(), text.size(), container.data(), bound, &written)
                 : tesserine_compress(text.data(), text.size(), container.data(), bound, &written);
  }
  Check(result, written, bound);
  container.Shrink(written);
  return container.Release();
}

namespace {

// The fields of a buffer already held: a restore reads them from the view
// it restores from, not from a second hold on the same object.
tesserine_fields ReadFieldsOf(const BufferView& bytes) {
  tesserine_fields fields{};
  tesserine_result result;
  {
    py::gil_scoped_release unlocked;
    result = tesserine_read_fields(bytes.data(), bytes.size(), &fields);
  }
  Check(result);
  return fields;
}

tesserine_result Restore(tesserine_decompressor* decompressor, const BufferView& container, void* text,
                         std::size_t capacity, std::size_t* text_size) {
  py::gil_scoped_release unlocked;
  return decompressor != nullptr
             ? tesserine_decompress_using(decompressor, container.data(), container.size(), text, capacity,
                                          text_size)
             : tesserine_decompress(container.data(), container.size(), text, capacity, text_size);
}

tesserine_result RestoreRange(tesserine_decompressor* decompressor, const BufferView& container,
                              std::size_t offset, std::size_t length, void* out, std::size_t capacity) {
  py::gil_scoped_release unlocked;
  return decompressor != nullptr
             ? tesserine_decompress_range_using(decompressor, container.data(), container.size(), offset,
                                                length, out, capacity)
             : tesserine_decompress_range(container.data(), container.size(), offset, length, out, capacity);
}

}  // namespace

tesserine_fields ReadBufferFields(PyObject* prefix) {
  return ReadFieldsOf(BufferView(prefix, Access::kRead, "prefix"));
}

PyObject* DecompressBuffer(tesserine_decompressor* decompressor, PyObject* container) {
  BufferView bytes(container, Access::kRead, "container");
  const tesserine_fields fields = ReadFieldsOf(bytes);
  NewBytes text(fields.text_size);
  std::size_t text_size = 0;
  // The result first: the sizes are only set once the call has returned.
  const tesserine_result result = Restore(decompressor, bytes, text.data(), fields.text_size, &text_size);
  Check(result, text_size, fields.text_size);
  return text.Release();
}

std::size_t DecompressBufferInto(tesserine_decompressor* decompressor, PyObject* container, PyObject* out) {
  BufferView bytes(container, Access::kRead, "container");
  BufferView text(out, Access::kWrite, "out");
  std::size_t text_size = 0;
  const tesserine_result result = Restore(decompressor, bytes, text.writable_data(), text.size(), &text_size);
  Check(result, text_size, text.size());
  return text_size;
}

PyObject* DecompressBufferRange(tesserine_decompressor* decompressor, PyObject* container,
                                std::size_t offset, std::size_t length) {
  BufferView bytes(container, Access::kRead, "container");
  const tesserine_fields fields = ReadFieldsOf(bytes);
  if (offset > fields.text_size || length > fields.text_size - offset) {
    // No buffer for a range outside the text: the library still checks
    // the container first, and names whichever fault it meets first.
    Check(RestoreRange(decompressor, bytes, offset, length, nullptr, 0));
  }
  NewBytes out(length);
  Check(RestoreRange(decompressor, bytes, offset, length, out.data(), length));
  return out.Release();
}

}  // namespace tesserine_python
