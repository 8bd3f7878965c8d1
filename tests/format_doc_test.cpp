// The examples of doc/format.md are the program's own containers: each dump
// there is compared, byte for byte, with what the program writes for the
// text its marker names.
#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_containers.h"

namespace tesserine {
namespace {

using testing::Bytes;
using testing::CliTest;

struct DocumentedContainer {
  Bytes text;            // from the marker <!-- checked: the container of "..." -->
  std::size_t offset;    // of the dump's first byte
  Bytes bytes;           // the dump, as bytes
};

// Bytes from `xxd -g1` lines: "0000010e: 07 11 00 ...  .....", up to 16 each.
bool ParseDumpLine(const std::string& line, std::size_t* offset, Bytes* bytes) {
  static const std::regex shape("([0-9a-f]{8}): ((?:[0-9a-f]{2} ){0,15}[0-9a-f]{2})(?: .*)?");
  std::smatch match;
  if (!std::regex_match(line, match, shape)) return false;
  *offset = std::stoul(match[1], nullptr, 16);
  const std::string hex = match[2];
  for (std::size_t at = 0; at < hex.size(); at += 3)
    bytes->push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
  return true;
}

std::vector<DocumentedContainer> ReadDocumentedContainers(const std::string& document) {
  static const std::regex marker(R"re(<!-- checked: the container of "([^"]*)" -->)re");
  std::vector<DocumentedContainer> found;
  for (std::sregex_iterator it(document.begin(), document.end(), marker), end; it != end; ++it) {
    DocumentedContainer example{(*it)[1], 0, ""};
    const std::size_t fence = document.find("\n```\n", std::size_t(it->position()));
    const std::size_t close = document.find("\n```\n", fence + 5);
    if (fence == std::string::npos || close == std::string::npos) break;
    const std::string dump = document.substr(fence + 5, close - fence - 5);
    std::size_t next = std::string::npos;
    for (std::size_t start = 0; start <= dump.size();) {
      std::size_t stop = dump.find('\n', start);
      if (stop == std::string::npos) stop = dump.size();
      std::size_t offset = 0;
      const std::size_t before = example.bytes.size();
      if (!ParseDumpLine(dump.substr(start, stop - start), &offset, &example.bytes)) {
        ADD_FAILURE() << "not a dump line: " << dump.substr(start, stop - start);
        break;
      }
      if (next == std::string::npos) example.offset = offset;
      else EXPECT_EQ(offset, next) << "the dump of \"" << example.text << "\" skips bytes";
      next = offset + (example.bytes.size() - before);
      start = stop + 1;
    }
    found.push_back(example);
  }
  return found;
}

TEST_F(CliTest, TheFormatDocumentsExamplesAreTheProgramsContainers) {
  const Bytes document = testing::ReadFileBytes(std::string(TESSERINE_SOURCE_DIR) + "/doc/format.md");
  const std::vector<DocumentedContainer> examples = ReadDocumentedContainers(document);
  ASSERT_FALSE(examples.empty()) << "no checked example in doc/format.md";
  for (const DocumentedContainer& example : examples) {
    testing::WriteFileBytes(Path("example.txt"), example.text);
    ASSERT_EQ(Tesserine("example.txt").status, 0) << example.text;
    const Bytes container = testing::ReadFileBytes(Path("example.txt.QQ"));
    ASSERT_LE(example.offset, container.size()) << example.text;
    // From its first byte to the container's last, nothing left out.
    EXPECT_EQ(example.bytes, container.substr(example.offset)) << example.text;
  }
}

}  // namespace
}  // namespace tesserine
