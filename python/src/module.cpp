// tesserine._tesserine: the C library's calls for the Python package. The
// package (tesserine/__init__.py) re-exports them beside its Container and
// its exceptions.
#include <pybind11/pybind11.h>

#include "calls.h"
#include "contexts.h"
#include "errors.h"

namespace py = pybind11;
using namespace tesserine_python;

namespace {

// Takes over the new reference that the call functions return, without adding one;
// reinterpret_borrow would leave the count one too high and leak the result.
py::object Owned(PyObject* object) { return py::reinterpret_steal<py::object>(object); }

// The one-call functions, or a context of `threads` workers made for the
// call alone where more than one thread is asked for.
py::object Compress(py::handle data, py::handle threads) {
  // Exactly 1 takes the null-context path, with no workers to start; 0 and 2 or more go on to a
  // context, so threads=0 still means one per CPU. A bad `threads` raises here, before `data` is
  // looked at.
  if (ThreadsArgument(threads.ptr()) == 1) return Owned(CompressBuffer(nullptr, data.ptr()));
  // Lives until the return, so its destructor frees the workers whether the call returns or
  // raises.
  CompressorObject compressor(threads.ptr(), "Compressor");
  return Owned(CompressWith(compressor, data.ptr()));
}

py::object Decompress(py::handle container, py::handle threads) {
  if (ThreadsArgument(threads.ptr()) == 1) return Owned(DecompressBuffer(nullptr, container.ptr()));
  DecompressorObject decompressor(threads.ptr(), "Decompressor");
  return Owned(DecompressWith(decompressor, container.ptr()));
}

py::object DecompressRange(py::handle container, py::handle offset, py::handle length) {
  // Both sizes are read before the container's buffer is taken, so a negative or non-int one
  // raises first. C++ leaves the order of the two open: when both are bad, either may be the one
  // named.
  return Owned(DecompressBufferRange(nullptr, container.ptr(), SizeArgument(offset.ptr(), "offset"),
                                     SizeArgument(length.ptr(), "length")));
}

// The tuple carries no field names, so callers can tell the values only by position; the order
// must match the docstring of _read_fields below.
py::tuple ReadFields(py::handle prefix) {
  const tesserine_fields fields = ReadBufferFields(prefix.ptr());
  return py::make_tuple(fields.order, fields.text_size, fields.pool_length, fields.container_size);
}

std::size_t CompressBound(py::handle text_size) {
  // Read before the GIL is released, since SizeArgument touches a Python object and may raise. The
  // GIL is held again once the function has returned, in time for pybind11 to make the int.
  const std::size_t size = SizeArgument(text_size.ptr(), "text_size");
  py::gil_scoped_release unlocked;
  // A 0 is passed on as a plain value here; CompressBuffer turns the same 0 into an exception.
  return tesserine_compress_bound(size);
}

// Adds what both context classes share, so that their properties, close() and `with` support stay
// alike.
template <typename Object>
void DefineContextBasics(py::class_<Object>& context) {
  // __enter__ takes and returns the Python object itself, so `with` binds that same object.
  // __exit__ ignores the exception details and returns false, so an exception raised in the block
  // still propagates after Close.
  context
      .def_property_readonly("threads", &Object::threads,
                             "The worker threads the context was asked for, the calling thread counted "
                             "(0: one per CPU the process may run on).")
      .def_property_readonly("closed", &Object::closed, "True once close() has freed the context.")
      .def("close", &Object::Close,
           "Ends the context's threads and frees its memory; a closed context refuses calls with "
           "ValueError. Closing again does nothing; closing while another thread calls raises "
           "RuntimeError.")
      .def("__enter__", [](py::object self) { return self; })
      .def(
          "__exit__", [](Object& self, py::args) { self.Close(); return false; },
          "Closes the context.");
}

void DefineCompressor(py::module_& module) {
  py::class_<CompressorObject> compressor(module, "Compressor",
      "A compression context: worker threads, and the sorting memory of the longest text so far, "
      "kept from one call to the next. One thread calls it at a time: a call while another thread's "
      "runs raises RuntimeError.");
  // The factory hands pybind11 a new object, which it owns and deletes with the Python one, and
  // sets the kind that error messages name. A handle accepts any object, so ThreadsArgument does
  // the checking: 300 becomes 256, -1 raises ValueError.
  compressor.def(py::init([](py::handle threads) { return new CompressorObject(threads.ptr(), "Compressor"); }),
                 py::arg("threads") = 0,
                 "A compressor of `threads` workers, the calling thread counted; 0 (the default) means "
                 "one per CPU the process may run on. MemoryError when memory or a thread is denied.");
  compressor.def(
      "compress", [](CompressorObject& self, py::handle data) { return Owned(CompressWith(self, data.ptr())); },
      py::arg("data"),
      "The container of `data` (any C-contiguous buffer), the same bytes as tesserine.compress().");
  DefineContextBasics(compressor);
}

void DefineDecompressor(py::module_& module) {
  py::class_<DecompressorObject> decompressor(module, "Decompressor",
      "A decompression context: worker threads kept from one call to the next. One thread calls it "
      "at a time: a call while another thread's runs raises RuntimeError.");
  decompressor.def(
      py::init([](py::handle threads) { return new DecompressorObject(threads.ptr(), "Decompressor"); }),
      py::arg("threads") = 0,
      "A decompressor of `threads` workers, the calling thread counted; 0 (the default) means one "
      "per CPU the process may run on. MemoryError when memory or a thread is denied.");
  decompressor.def(
      "decompress",
      [](DecompressorObject& self, py::handle container) { return Owned(DecompressWith(self, container.ptr())); },
      py::arg("container"), "The text that `container` (any C-contiguous buffer) holds, as bytes.");
  decompressor.def(
      "decompress_into",
      [](DecompressorObject& self, py::handle container, py::handle out) {
        return DecompressIntoWith(self, container.ptr(), out.ptr());
      },
      py::arg("container"), py::arg("out"),
      "Restores the text of `container` into the writable C-contiguous buffer `out` (bytearray, "
      "memoryview, mmap, a NumPy array...) and returns its length; nothing past the text is written. "
      "A buffer too small raises OutputTooSmallError naming the size needed.");
  decompressor.def(
      "decompress_range",
      [](DecompressorObject& self, py::handle container, py::handle offset, py::handle length) {
        // The sizes are read before the turn is taken, so a bad offset or length raises its own
        // error even on a closed or busy decompressor, and busy_ is left alone.
        return Owned(DecompressRangeWith(self, container.ptr(), SizeArgument(offset.ptr(), "offset"),
                                         SizeArgument(length.ptr(), "length")));
      },
      py::arg("container"), py::arg("offset"), py::arg("length"),
      "Bytes offset to offset + length - 1 of the text, restored from only the indexes that cover "
      "them; a long range is spread over the workers.");
  DefineContextBasics(decompressor);
}

}  // namespace

// The first name must match the extension's file name, or the import finds no init function.
PYBIND11_MODULE(_tesserine, module) {
  module.doc() = "The C library libtesserine's calls; use them through the tesserine package.";
  module.attr("__version__") = TESSERINE_PYTHON_VERSION;
  module.attr("library_version") = tesserine_version_string();
  module.attr("PREFIX_LENGTH") = TESSERINE_PREFIX_LENGTH;
  module.attr("MAX_TEXT_SIZE") = TESSERINE_MAX_TEXT_SIZE;
  module.attr("MAX_POOL_ENTRIES") = TESSERINE_MAX_POOL_ENTRIES;

  // After kw_only, `threads` must be named: compress(data, 4) is a TypeError. The default of 1
  // takes the path without a context.
  module.def("compress", &Compress, py::arg("data"), py::kw_only(), py::arg("threads") = 1,
             "The container of `data` (any C-contiguous buffer), the very bytes the tesserine program "
             "writes for it. `threads` workers (0: one per CPU the process may run on) share the work "
             "and make the same bytes.");
  module.def("decompress", &Decompress, py::arg("container"), py::kw_only(), py::arg("threads") = 1,
             "The text that `container` (any C-contiguous buffer) holds, as bytes, restored by "
             "`threads` workers (0: one per CPU the process may run on).");
  // Takes no `threads`, as DecompressRange passes a null context; Decompressor.decompress_range is
  // the way to use workers.
  module.def("decompress_range", &DecompressRange, py::arg("container"), py::arg("offset"), py::arg("length"),
             "Bytes offset to offset + length - 1 of the text that `container` holds, restored from "
             "only the indexes that cover them, on the calling thread.");
  module.def("_read_fields", &ReadFields, py::arg("prefix"),
             "(order, text_size, pool_length, container_size) from the first 279 bytes of a container.");
  module.def("compress_bound", &CompressBound, py::arg("text_size"),
             "The largest container a text of `text_size` bytes can give; 0 above the longest text.");
  DefineCompressor(module);
  DefineDecompressor(module);
}
