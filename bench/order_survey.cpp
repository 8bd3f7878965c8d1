// Containers of one text for several orders, made in memory with the
// census's own sort for order 7 (the census for other orders from the
// support library) and the program's container writer, and their rebuild
// timed against a plain memory copy of the text's size in the same run.
//
//   tesserine_orders FILE [ORDER...]      (orders 1 to 8; default 4 6 7 8)
//
// For each order it prints the distinct blocks, the container's size, the
// sort's time, and the best of five rebuilds and of five copies. With
// TESSERINE_WRITE_CONTAINERS=DIR set, it also writes each container to
// DIR/<file name>.o<ORDER>.QQ, so that the program itself can restore it
// and report its own times.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "compressor/census.h"
#include "compressor/container_writer.h"
#include "decompressor/rebuild.h"
#include "formats/byte_order.h"
#include "formats/container.h"
#include "order_keys.h"

namespace tesserine_bench {
namespace {

using namespace tesserine;

constexpr int kTimedRounds = 5;

std::vector<unsigned char> ReadWholeFile(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) StopBench(std::string("can't open ") + name);
  std::vector<unsigned char> bytes;
  unsigned char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  if (bytes.size() > std::size_t(kMaxTextLength)) StopBench("the text exceeds 384 MiB");
  return bytes;
}

// The census of `text` for `order`: its sorted keys' distinct blocks, in
// ascending order, appended to `pool`, and their keys to `distinct_keys`. Order 7 fills and sorts the keys
// with the program's census (FillBlockKeys, SortBlockKeys), the other
// orders with the support library's; the distinct blocks of every order
// are then walked by the support library.
void TakeCensus(const std::vector<unsigned char>& text, std::int32_t order, double* sort_seconds,
                std::vector<unsigned char>* pool, std::vector<std::uint64_t>* distinct_keys,
                std::int64_t* distinct) {
  const std::int64_t count = std::max<std::int64_t>(0, std::int64_t(text.size()) - order + 1);
  std::vector<std::uint64_t> keys(static_cast<std::size_t>(count));
  const bool program_order = order == kCompressionOrder;
  if (program_order) FillBlockKeys(text.data(), keys.size(), keys.data());
  else FillBlockKeysOfOrder(text.data(), count, order, keys.data());
  const auto start = BenchClock::now();
  if (program_order) SortBlockKeys(keys.data(), keys.size());
  else SortBlockKeysOfOrder(keys.data(), count, order);
  *sort_seconds = SecondsBetween(start, BenchClock::now());
  WalkDistinctKeysOfOrder(
      keys.data(), count, order,
      [pool, order](const unsigned char* block) {
        pool->insert(pool->end(), block, block + order);
        return Ok();
      },
      distinct);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  *distinct_keys = std::move(keys);
}

// The container of `text` for `order`, or an empty vector when its distinct
// blocks do not fit 3-byte indexes: the program's prefix, the pool, each
// whole block's index found among the distinct keys, the literal bytes.
// `sort_seconds` and `distinct` report.
std::vector<unsigned char> MakeContainer(const std::vector<unsigned char>& text, std::int32_t order,
                                         double* sort_seconds, std::int64_t* distinct) {
  std::vector<unsigned char> pool;
  std::vector<std::uint64_t> keys;
  TakeCensus(text, order, sort_seconds, &pool, &keys, distinct);
  if (static_cast<std::size_t>(*distinct) > kMaxPoolEntries) return {};

  const auto r = static_cast<std::size_t>(order);
  const ContainerFields fields{r, text.size(), pool.size()};
  std::vector<unsigned char> container(ContainerLength(fields));
  LayContainerPrefix(fields, container.data());
  std::memcpy(container.data() + kPrefixLength, pool.data(), pool.size());
  unsigned char* triad = container.data() + kPrefixLength + pool.size();
  for (std::size_t i = 0; i < TriadCount(fields); ++i, triad += kTriadLength) {
    const std::uint64_t key = BlockKey(text.data() + i * r, order);
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at == keys.end() || *at != key) StopBench("a block is missing from its own pool");
    StoreLittleEndian24(static_cast<std::uint32_t>(at - keys.begin()), triad);
  }
  std::memcpy(triad, text.data() + TriadCount(fields) * r, LiteralCount(fields));
  return container;
}

struct RebuildTimes {
  double rebuild = 1e30;  // best of the rounds, seconds
  double copy = 1e30;
};

// Rebuilds and copies in turn, keeping the best time of each.
RebuildTimes TimeRebuild(const std::vector<unsigned char>& container,
                         const std::vector<unsigned char>& text) {
  ContainerFields fields;
  if (!Succeeded(ReadContainerFields(container.data(), container.size(), &fields)))
    StopBench("the container's fields are refused");
  std::vector<unsigned char> pool_buffer(PoolBufferNeed(fields));
  std::memcpy(pool_buffer.data(), container.data() + kPrefixLength, PayloadLength(fields));
  std::vector<unsigned char> restored(text.size()), copy(text.size());
  RebuildTimes best;
  for (int round = 0; round < kTimedRounds; ++round) {
    auto start = BenchClock::now();
    const CodecResult step = RebuildText(fields, pool_buffer.data(), pool_buffer.size(),
                                     restored.data(), restored.size());
    best.rebuild = std::min(best.rebuild, SecondsBetween(start, BenchClock::now()));
    if (!Succeeded(step) || restored != text) StopBench("the rebuilt text differs");
    start = BenchClock::now();
    std::memcpy(copy.data(), text.data(), text.size());
    best.copy = std::min(best.copy, SecondsBetween(start, BenchClock::now()));
  }
  return best;
}

void WriteContainerFile(const char* folder, const char* text_name, std::int32_t order,
                    const std::vector<unsigned char>& container) {
  std::string base = text_name;
  base = base.substr(base.find_last_of('/') + 1);
  const std::string name = std::string(folder) + "/" + base + ".o" + std::to_string(order) + ".QQ";
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr || std::fwrite(container.data(), 1, container.size(), file) != container.size() ||
      std::fclose(file) != 0)
    StopBench("can't write " + name);
  std::printf("  written to %s\n", name.c_str());
}

void SurveyOrder(const std::vector<unsigned char>& text, std::int32_t order, const char* text_name) {
  double sort_seconds = 0;
  std::int64_t distinct = 0;
  const std::vector<unsigned char> container = MakeContainer(text, order, &sort_seconds, &distinct);
  std::printf("order %d: %s distinct blocks, sort %.2f s", order, GroupThousands(distinct).c_str(),
              sort_seconds);
  if (container.empty()) {
    std::printf(", more than 16,777,216: no container\n");
    return;
  }
  const RebuildTimes times = TimeRebuild(container, text);
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf(", container %s bytes (%.3f of the text), %s\n",
              GroupThousands(std::int64_t(container.size())).c_str(),
              double(container.size()) / double(text.size()),
              PoolLabel(std::int64_t(distinct) * order).c_str());
  std::printf("  rebuild %.1f ms, %.0f MB/s; memcpy %.1f ms, %.0f MB/s; rebuild/memcpy %.3f\n",
              1e3 * times.rebuild, mb / times.rebuild, 1e3 * times.copy, mb / times.copy,
              times.copy / times.rebuild);
  if (const char* folder = std::getenv("TESSERINE_WRITE_CONTAINERS"))
    WriteContainerFile(folder, text_name, order, container);
}

}  // namespace
}  // namespace tesserine_bench

int main(int argc, char** argv) {
  using namespace tesserine_bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: tesserine_orders FILE [ORDER...]\n");
    return 1;
  }
  std::vector<unsigned char> text = ReadWholeFile(argv[1]);
  std::printf("%s: %s bytes\n", argv[1], GroupThousands(std::int64_t(text.size())).c_str());
  std::vector<int> orders;
  for (int i = 2; i < argc; ++i) orders.push_back(std::atoi(argv[i]));
  if (orders.empty()) orders = {4, 6, 7, 8};
  for (const int order : orders) {
    if (order < 1 || order > tesserine::kMaxKeyOrder) StopBench("orders run from 1 to 8");
    if (text.size() < std::size_t(order)) StopBench("the text is too short");
    SurveyOrder(text, order, argv[1]);
  }
  return 0;
}
