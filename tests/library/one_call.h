// What the library tests share: a text's container made by the one-call
// compression with a capacity of the bound, and a container copied to a
// heap block of exactly its size.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "tesserine.h"

namespace tesserine_library_testing {

inline std::string OneCallContainer(const std::string& text) {
  std::string container(tesserine_compress_bound(text.size()), '\0');
  std::size_t size = 0;
  EXPECT_EQ(tesserine_compress(text.data(), text.size(), container.data(), container.size(), &size),
            TESSERINE_SUCCESS);
  container.resize(size);
  return container;
}

// Exactly `bytes.size()` bytes on the heap, so that a read past the end is
// a sanitizer's finding (a std::string has a zero byte there).
struct Exact {
  explicit Exact(const std::string& bytes)
      : data(new unsigned char[bytes.size() + !bytes.size()]), size(bytes.size()) {
    std::memcpy(data.get(), bytes.data(), size);
  }
  std::unique_ptr<unsigned char[]> data;
  std::size_t size;
};

}  // namespace tesserine_library_testing
