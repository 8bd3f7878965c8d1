/*
 * Builds containers, sample texts and scratch files for tests. MakeContainer encodes a text by
 * plain set and search operations and leaves the assembly to LayContainer, which joins header,
 * fields and payload without checking that they agree. The Put functions then overwrite single
 * values in place, so a container can be made inconsistent on purpose. The text generators depend
 * only on length and seed, so a run can be repeated exactly.
 */
#include "test_containers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "formats/byte_order.h"
#include "formats/container.h"

namespace tesserine::testing {

ContainerFields FieldsOf(const Bytes& container) {
  ContainerFields fields;
  // On failure the caller gets default fields, not a partly filled struct.
  if (!Succeeded(ReadContainerFields(reinterpret_cast<const unsigned char*>(container.data()),
                                     container.size(), &fields)))
    return ContainerFields{};
  return fields;
}

void EncodeRawFields(int order, std::int32_t original_size, std::int32_t pool_length,
                     unsigned char* out) {
  // Only the low 8 bits are kept, so an order of 256 is stored as 0.
  out[0] = static_cast<unsigned char>(order);
  StoreLittleEndian32(static_cast<std::uint32_t>(original_size), out + 1);
  StoreLittleEndian32(static_cast<std::uint32_t>(pool_length), out + 5);
}

Bytes LayContainer(int order, std::int32_t original_size, std::int32_t pool_length,
                   const Bytes& payload) {
  Bytes container(kContainerHeader);
  unsigned char fields[kFieldsLength];
  EncodeRawFields(order, original_size, pool_length, fields);
  container.append(reinterpret_cast<const char*>(fields), kFieldsLength);
  return container + payload;
}

// The order must be at least 1, as it divides the text's size. For "ababc" and order 2, the
// windows ab, ba, ab, bc give the pool ab, ba, bc; the triads are 0, 0 and the literal is c.
Bytes MakeContainer(const Bytes& text, int order) {
  const std::size_t r = static_cast<std::size_t>(order);
  std::set<Bytes, std::less<>> blocks;  // std::string compares bytes as unsigned char
  for (std::size_t i = 0; i + r <= text.size(); ++i) blocks.insert(text.substr(i, r));
  const std::vector<Bytes> pool(blocks.begin(), blocks.end());

  Bytes payload;
  for (const Bytes& block : pool) payload += block;
  const std::size_t whole = text.size() / r;
  for (std::size_t i = 0; i < whole; ++i) {
    // The search always lands on an equal entry, because each whole block is also one of the
    // windows inserted above.
    const auto k = static_cast<std::uint32_t>(
        std::lower_bound(pool.begin(), pool.end(), text.substr(i * r, r)) - pool.begin());
    unsigned char triad[kTriadLength];
    StoreLittleEndian24(k, triad);
    payload.append(reinterpret_cast<const char*>(triad), kTriadLength);
  }
  payload += text.substr(whole * r);
  return LayContainer(order, static_cast<std::int32_t>(text.size()),
                      static_cast<std::int32_t>(pool.size() * r), payload);
}

void PutTriad(Bytes* container, std::size_t offset, std::uint32_t index) {
  unsigned char bytes[kTriadLength];
  StoreLittleEndian24(index, bytes);
  // Replacing equal lengths keeps later bytes in place; with fewer than three bytes left at the
  // offset, the container would grow.
  container->replace(offset, kTriadLength, reinterpret_cast<const char*>(bytes), kTriadLength);
}

void PutField32(Bytes* container, std::size_t offset, std::int32_t value) {
  unsigned char bytes[4];
  StoreLittleEndian32(static_cast<std::uint32_t>(value), bytes);
  container->replace(offset, 4, reinterpret_cast<const char*>(bytes), 4);
}

struct stat FactsOf(const std::string& path) {
  // Zeroed first, so that a path lstat can't find yields mode 0. A symbolic link is described
  // itself, not its target.
  struct stat facts = {};
  lstat(path.c_str(), &facts);
  return facts;
}

unsigned ModeOf(const std::string& path) { return FactsOf(path).st_mode & 07777; }

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  // The temporary stream is flushed and closed at the end of this statement, so the file can be
  // read back at once.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string MakeTemporaryFolder(const std::string& kind) {
  std::string pattern = "/tmp/tesserine-" + kind + "-XXXXXX";
  // mkdtemp writes the final name over the X's in `pattern` itself.
  return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

Bytes EnglishLikeText(std::size_t length, unsigned seed) {
  static const char* const kWords[] = {"the ", "little ", "match ", "girl ", "walked ", "in ",
                                       "snow ", "and ", "cold, ", "light\n", "of ", "a ",
                                       "candle. ", "New ", "Year's ", "Eve "};
  std::mt19937 random(seed);
  Bytes text;
  while (text.size() < length) text += kWords[random() % std::size(kWords)];
  // The loop overshoots by part of a word, which is cut off here.
  text.resize(length);
  return text;
}

Bytes AllByteValues(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  Bytes text(length, '\0');
  // The first 256 bytes count from 0 to 255, so a length of 256 or more holds every value; a
  // shorter text holds only the lowest ones.
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i < 256 ? i : random() & 0xFF);
  return text;
}

Bytes RepeatedRecord(std::size_t length, unsigned seed) {
  const Bytes record = AllByteValues(1000, seed);
  Bytes text;
  text.reserve(length + record.size());
  while (text.size() < length) text += record;
  text.resize(length);
  return text;
}

bool NamelessFilesWork(const std::string& folder) {
#if defined(O_TMPFILE)
  // O_TMPFILE creates a file without a directory entry, so closing it leaves nothing to remove.
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return access("/proc/self/fd", X_OK) == 0;
#else
  (void)folder;
  return false;
#endif
}

}  // namespace tesserine::testing
