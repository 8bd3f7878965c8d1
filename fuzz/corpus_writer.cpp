// Writes the containers of the decode corpus that the program itself does
// not make (fuzz/make_corpus.sh runs it):
//
//   tesserine_corpus_writer orders TEXT OUT_PREFIX ORDER...
//     OUT_PREFIX.o<ORDER>.QQ for each order from 1 to 255, built by the
//     reference encoder (support/test_containers.h), so that the corpus
//     holds every copy width the decoder has;
//
//   tesserine_corpus_writer damaged CONTAINER OUT_FOLDER
//     damaged copies of a valid container, every place in them derived from
//     its fields: cut inside the fields and inside the pool, the order set
//     to 0, 1, 8, 9 and 255, the text size set to -1 and to one past the
//     limit, and a triad that names the entry past the pool's last.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/container.h"
#include "test_containers.h"

namespace {

using namespace tesserine;
using testing::Bytes;

bool WriteCorpusFile(const std::string& name, const Bytes& bytes) {
  testing::WriteFileBytes(name, bytes);
  if (testing::ReadFileBytes(name) == bytes) return true;
  std::fprintf(stderr, "tesserine_corpus_writer: can't write %s\n", name.c_str());
  return false;
}

int WriteOtherOrders(const char* text_name, const std::string& prefix, char** orders,
                     int order_count) {
  const Bytes text = testing::ReadFileBytes(text_name);
  for (int i = 0; i < order_count; ++i) {
    const int order = std::atoi(orders[i]);
    if (order < 1 || order > 255) {
      std::fprintf(stderr, "tesserine_corpus_writer: order %s is not 1 to 255\n", orders[i]);
      return 1;
    }
    const std::string name = prefix + ".o" + std::to_string(order) + ".QQ";
    if (!WriteCorpusFile(name, testing::MakeContainer(text, order))) return 1;
  }
  return 0;
}

// Fields as a container may hold them, valid or not.
struct RawFields {
  int order;
  std::int32_t original_size;
  std::int32_t pool_length;
};

// The container with other fields before the same payload.
Bytes WithFields(const Bytes& container, const RawFields& fields) {
  return testing::LayContainer(fields.order, fields.original_size, fields.pool_length,
                               container.substr(kPrefixLength));
}

int WriteDamaged(const char* container_name, const std::string& folder) {
  const Bytes container = testing::ReadFileBytes(container_name);
  if (container.size() < kPrefixLength) {
    std::fprintf(stderr, "tesserine_corpus_writer: %s is no container\n", container_name);
    return 1;
  }
  ContainerFields fields;
  const CodecResult whole = ReadWholeContainerFields(
      reinterpret_cast<const unsigned char*>(container.data()), container.size(), &fields);
  // The places below are inside the pool and the triads only for a whole
  // container with at least four pool entries and one triad.
  if (!Succeeded(whole) ||
      PoolEntries(fields) < 4 || TriadCount(fields) < 1) {
    std::fprintf(stderr,
                 "tesserine_corpus_writer: %s is not a whole container with four pool "
                 "entries and a triad\n",
                 container_name);
    return 1;
  }
  const std::string at = folder + "/";
  bool written = true;

  // Cut where BB_Length starts, and after the pool's third entry.
  written &= WriteCorpusFile(at + "cut-in-fields.QQ", container.substr(0, kPoolLengthOffset));
  const std::size_t three_entries = kPrefixLength + 3 * fields.order;
  written &= WriteCorpusFile(at + "cut-in-pool.QQ", container.substr(0, three_entries));

  // Fields of a whole container are within the signed fields' range.
  const RawFields sound{static_cast<int>(fields.order), static_cast<std::int32_t>(fields.original_size),
                        static_cast<std::int32_t>(fields.pool_length)};
  for (const int order : {0, 1, 8, 9, 255}) {
    RawFields other = sound;
    other.order = order;
    written &= WriteCorpusFile(at + "order-" + std::to_string(order) + ".QQ",
                               WithFields(container, other));
  }

  RawFields size = sound;
  size.original_size = -1;
  written &= WriteCorpusFile(at + "size-minus-one.QQ", WithFields(container, size));
  size.original_size = static_cast<std::int32_t>(kMaxTextLength) + 1;
  written &= WriteCorpusFile(at + "size-past-limit.QQ", WithFields(container, size));

  // The first triad, just past the pool, set to the pool's entry count: the
  // index one past its last entry.
  Bytes past_pool = container;
  testing::PutTriad(&past_pool, kPrefixLength + fields.pool_length,
                    static_cast<std::uint32_t>(PoolEntries(fields)));
  written &= WriteCorpusFile(at + "triad-past-pool.QQ", past_pool);

  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "orders" && argc >= 5) return WriteOtherOrders(argv[2], argv[3], argv + 4, argc - 4);
  if (command == "damaged" && argc == 4) return WriteDamaged(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: tesserine_corpus_writer orders TEXT OUT_PREFIX ORDER...\n"
               "       tesserine_corpus_writer damaged CONTAINER OUT_FOLDER\n");
  return 1;
}
