// Writes the containers of a text for other orders than the program's 7, so
// that the decode corpus holds every copy width the decoder has.
//
//   tesserine_seed_containers TEXT OUT_PREFIX ORDER...
//
// writes OUT_PREFIX.o<ORDER>.QQ for each order from 1 to 255, built by the
// tests' reference encoder.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_containers.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s TEXT OUT_PREFIX ORDER...\n", argv[0]);
    return 1;
  }
  const tesserine::testing::Bytes text = tesserine::testing::ReadFileBytes(argv[1]);
  for (int i = 3; i < argc; ++i) {
    const int order = std::atoi(argv[i]);
    if (order < 1 || order > 255) {
      std::fprintf(stderr, "%s: order %s is not 1 to 255\n", argv[0], argv[i]);
      return 1;
    }
    const std::string name = std::string(argv[2]) + ".o" + std::to_string(order) + ".QQ";
    tesserine::testing::WriteFileBytes(name, tesserine::testing::MakeContainer(text, order));
    if (tesserine::testing::ReadFileBytes(name).empty()) {
      std::fprintf(stderr, "%s: can't write %s\n", argv[0], name.c_str());
      return 1;
    }
  }
  return 0;
}
