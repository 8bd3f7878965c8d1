// Runs a fuzz harness over every file of the folders or files it is given,
// as an ordinary program: the corpus guards against regressions in every
// build, with or without a fuzzer. Exits 0 when every input ran, 1 when a
// file could not be read; a harness that finds a fault aborts.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool ReplayFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "replay: can't read %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int inputs = 0;
  bool all_read = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path place = argv[i];
    if (std::filesystem::is_directory(place)) {
      for (const auto& entry : std::filesystem::directory_iterator(place)) {
        if (!entry.is_regular_file()) continue;
        all_read = ReplayFile(entry.path()) && all_read;
        ++inputs;
      }
    } else {
      all_read = ReplayFile(place) && all_read;
      ++inputs;
    }
  }
  std::printf("replay: %d inputs\n", inputs);
  return all_read && inputs > 0 ? 0 : 1;
}
