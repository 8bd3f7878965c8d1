// What the library tests share: a text's container made by the one-call
// compression with a capacity of the bound.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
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

}  // namespace tesserine_library_testing
