#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decompressor/rebuild.h"
#include "frontend/program_buffers.h"
#include "test_containers.h"

namespace tesserine {
namespace {

using testing::Bytes;

using testing::FieldsOf;

// The program's own buffer sizes, allocated once: untouched pages cost nothing.
class RebuildTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pool_ = static_cast<unsigned char*>(std::malloc(kPoolBufferSize));
    text_ = static_cast<unsigned char*>(std::malloc(kTextBufferSize));
  }
  void SetUp() override {
    ASSERT_NE(pool_, nullptr) << "the 640 MiB pool buffer could not be allocated";
    ASSERT_NE(text_, nullptr) << "the 384 MiB text buffer could not be allocated";
  }
  static void TearDownTestSuite() {
    std::free(pool_);
    std::free(text_);
  }

  // Decodes as the program's read path does: the fields checked, then the
  // payload copied into a pool buffer of `pool_capacity` bytes and rebuilt
  // there.
  static CodecResult DecodeInPool(const Bytes& container, unsigned char* pool,
                              std::size_t pool_capacity, unsigned char* text,
                              std::size_t text_capacity, ContainerFields* fields) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(container.data());
    const CodecResult checked = ReadWholeContainerFields(bytes, container.size(), fields);
    if (!Succeeded(checked)) return checked;
    std::memcpy(pool, bytes + kPrefixLength,
                std::min(PayloadLength(*fields), pool_capacity));
    return RebuildText(*fields, pool, pool_capacity, text, text_capacity);
  }

  // Decodes with the program's buffers; the text on success, else "".
  static CodecResult Decode(const Bytes& container, Bytes* text) {
    ContainerFields fields;
    const CodecResult result =
        DecodeInPool(container, pool_, kPoolBufferSize, text_, kTextBufferSize, &fields);
    text->assign(Succeeded(result) ? reinterpret_cast<char*>(text_) : "",
                 Succeeded(result) ? fields.original_size : 0);
    return result;
  }

  static Bytes RoundTrip(const Bytes& text, int order) {
    Bytes restored;
    const CodecResult result = Decode(testing::MakeContainer(text, order), &restored);
    EXPECT_TRUE(Succeeded(result)) << "order " << order << " length " << text.size();
    return restored;
  }

  static unsigned char* pool_;
  static unsigned char* text_;
};
unsigned char* RebuildTest::pool_ = nullptr;
unsigned char* RebuildTest::text_ = nullptr;

TEST_F(RebuildTest, EveryOrderAndTriadCountRestoresExactly) {
  // Lengths give 0 to 5 triads with and without literal bytes, texts shorter
  // than the order, and longer texts whose pools have hundreds of entries.
  const int orders[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 255};
  for (const int order : orders) {
    for (int triads = 0; triads <= 5; ++triads)
      for (const int extra : {0, 1, order - 1}) {
        const std::size_t length = std::size_t(triads * order + (extra < order ? extra : 0));
        EXPECT_EQ(RoundTrip(testing::EnglishLikeText(length, 1), order),
                  testing::EnglishLikeText(length, 1));
      }
    for (const std::size_t length : {1000u, 4099u, 70001u}) {
      EXPECT_EQ(RoundTrip(testing::EnglishLikeText(length, 2), order),
                testing::EnglishLikeText(length, 2));
      EXPECT_EQ(RoundTrip(testing::AllByteValues(length, 3), order),
                testing::AllByteValues(length, 3));
    }
  }
}

TEST_F(RebuildTest, IndexesWithAThirdByteRestore) {
  // Over 65,536 distinct blocks of order 3, so triads use all three bytes.
  const Bytes text = testing::AllByteValues(300000, 4);
  EXPECT_EQ(RoundTrip(text, 3), text);
}

TEST_F(RebuildTest, AnAlteredHeaderDecodesTheSame) {
  const Bytes text = testing::EnglishLikeText(5000, 5);
  Bytes container = testing::MakeContainer(text, 7);
  for (std::size_t i = 0; i < kHeaderLength; i += 3) container[i] = 'Z';
  Bytes restored;
  ASSERT_TRUE(Succeeded(Decode(container, &restored)));
  EXPECT_EQ(restored, text);
}

TEST_F(RebuildTest, EveryCutIsRefusedAndEveryBitFlipDecodesOrIsRefused) {
  const Bytes text = testing::EnglishLikeText(200, 8);
  const Bytes good = testing::MakeContainer(text, 7);
  Bytes restored;
  for (std::size_t length = 0; length < good.size(); ++length) {
    const CodecStatus status = Decode(good.substr(0, length), &restored).status;
    EXPECT_TRUE(status == CodecStatus::kContainerTooShort || status == CodecStatus::kContainerTruncated)
        << "cut at " << length;
  }
  // A flip after the header either leaves a well-formed container, which
  // decodes to some text, or is refused; it never reads or writes outside
  // the buffers (a TESSERINE_SANITIZE build checks that). A flip in the pool
  // or the literal bytes still decodes; a flipped triad decodes or names a
  // block past the pool.
  const ContainerFields fields = FieldsOf(good);
  const std::size_t triads_start = kPrefixLength + fields.pool_length;
  const std::size_t triads_end = triads_start + 3 * TriadCount(fields);
  for (std::size_t at = kHeaderLength; at < good.size(); ++at)
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bad = good;
      bad[at] = static_cast<char>(bad[at] ^ (1 << bit));
      const CodecResult result = Decode(bad, &restored);
      if (at >= triads_start && at < triads_end)
        EXPECT_TRUE(Succeeded(result) || result.status == CodecStatus::kTriadOutOfRange) << at;
      else if (at >= kPrefixLength)
        EXPECT_TRUE(Succeeded(result)) << at;
    }
}

TEST_F(RebuildTest, TriadsPastThePoolAreRefused) {
  // "abcdefgh" in order 4 has the pool abcd, bcde, cdef, defg, efgh (5
  // entries) and the triads 0 and 4. Overwrite the second triad.
  const Bytes good = testing::MakeContainer("abcdefgh", 4);
  const std::size_t second_triad = kPrefixLength + 20 + 3;
  struct Case {
    std::uint32_t index;
    CodecStatus expected;
  };
  for (const Case c : {Case{4, CodecStatus::kOk}, Case{5, CodecStatus::kTriadOutOfRange},
                       Case{6, CodecStatus::kTriadOutOfRange}, Case{0xFFFFFF, CodecStatus::kTriadOutOfRange}}) {
    Bytes bad = good;
    testing::PutTriad(&bad, second_triad, c.index);
    Bytes restored;
    const CodecResult result = Decode(bad, &restored);
    EXPECT_EQ(result.status, c.expected) << c.index;
    if (c.expected == CodecStatus::kTriadOutOfRange) {
      EXPECT_EQ(result.found, c.index);
      EXPECT_EQ(result.limit, 5);
    }
  }
}

TEST_F(RebuildTest, TriadsPastThePoolAreRefusedOnTheExactCopyPath) {
  Bytes container = testing::MakeContainer(Bytes(40, 'q'), 20);  // one entry, two triads
  container[kPrefixLength + 20 + 3] = 1;                            // second triad: index 1
  Bytes restored;
  EXPECT_EQ(Decode(container, &restored).status, CodecStatus::kTriadOutOfRange);
}

TEST_F(RebuildTest, AnEmptyPoolWithTriadsIsRefused) {
  // 7 bytes announced, no pool, one triad 00 00 00.
  const Bytes container = testing::LayContainer(7, 7, 0, Bytes(3, '\0'));
  Bytes restored;
  EXPECT_EQ(Decode(container, &restored).status, CodecStatus::kTriadOutOfRange);
}

TEST_F(RebuildTest, RefusesWhatWouldOverflowTheBuffers) {
  const Bytes container = testing::MakeContainer("abcdefgabcdefgXY", 7);
  ContainerFields fields;
  const auto* bytes = reinterpret_cast<const unsigned char*>(container.data());
  // A payload buffer one byte short of the payload: refused, not overrun;
  // the payload alone is enough, the slack only lets the wide loop finish.
  const std::size_t payload = container.size() - kPrefixLength;
  const CodecResult short_pool = DecodeInPool(container, pool_, payload - 1, text_, kTextBufferSize,
                                          &fields);
  EXPECT_EQ(short_pool.status, CodecStatus::kBufferTooSmall);
  EXPECT_EQ(short_pool.found, std::int64_t(payload));
  EXPECT_EQ(short_pool.limit, std::int64_t(payload - 1));
  EXPECT_TRUE(Succeeded(DecodeInPool(container, pool_, payload, text_, kTextBufferSize, &fields)));
  const CodecResult short_text = DecodeContainer(bytes, container.size(), text_, 15, {}, &fields);
  EXPECT_EQ(short_text.status, CodecStatus::kBufferTooSmall);
  EXPECT_EQ(short_text.found, 16);
  EXPECT_EQ(short_text.limit, 15);
  EXPECT_EQ(DecodeContainer(bytes, 278, text_, kTextBufferSize, {}, &fields).status,
            CodecStatus::kContainerTooShort);
}

// A damaged container is named by its first damaged triad in text order,
// whichever buffers the rebuild has: with the program's, every block of
// orders up to 8 goes by the wide loop; with the text's own length and the
// bare payload, the last blocks go by exact copies.
TEST_F(RebuildTest, TheFirstDamagedTriadIsNamedWhateverTheBuffers) {
  for (const int order : {1, 3, 7, 8, 9}) {
    for (const std::size_t length : {std::size_t(order) * 6, std::size_t(order) * 6 + 1}) {
      Bytes container = testing::MakeContainer(testing::EnglishLikeText(length, 4), order);
      const ContainerFields fields = FieldsOf(container);
      const std::size_t triads = kPrefixLength + fields.pool_length;
      const auto past = static_cast<std::uint32_t>(PoolEntries(fields));
      testing::PutTriad(&container, triads + 3 * 2, past + 4);  // a middle block
      testing::PutTriad(&container, triads + 3 * 5, past);      // the last whole block
      const auto* payload = reinterpret_cast<const unsigned char*>(container.data()) + kPrefixLength;
      std::memcpy(pool_, payload, PayloadLength(fields));
      struct Buffers {
        const char* what;
        const unsigned char* payload;
        std::size_t readable;
        std::size_t text_capacity;
      };
      for (const Buffers b : {Buffers{"the program's", pool_, kPoolBufferSize, kTextBufferSize},
                              Buffers{"tight", payload, PayloadLength(fields), length}}) {
        const CodecResult result = RebuildText(fields, b.payload, b.readable, text_, b.text_capacity);
        EXPECT_EQ(result.status, CodecStatus::kTriadOutOfRange) << order << " " << length << " " << b.what;
        EXPECT_EQ(result.found, past + 4) << order << " " << length << " " << b.what;
        EXPECT_EQ(result.limit, past) << order << " " << length << " " << b.what;
      }
    }
  }
}

TEST_F(RebuildTest, APoolBufferOfExactlyTheNeededSizeIsEnough) {
  // Both buffers allocated to the byte, so that a sanitizer build catches
  // any read past the slack that PoolBufferNeed promises, or any write past
  // N, with a damaged triad first, in the middle or last, naming the first
  // entry past the pool or the largest index a triad can hold.
  for (const int order : {1, 4, 7, 8, 9}) {
    const Bytes good = testing::MakeContainer(testing::EnglishLikeText(100, 9), order);
    const ContainerFields fields = FieldsOf(good);
    const std::size_t triads = TriadCount(fields);
    for (const std::size_t which : {std::size_t{0}, triads / 2, triads - 1})
      for (const std::uint32_t index : {std::uint32_t(PoolEntries(fields)), 0xFFFFFFu}) {
        Bytes container = good;
        testing::PutTriad(&container, kPrefixLength + fields.pool_length + 3 * which, index);
        std::vector<unsigned char> pool(PoolBufferNeed(fields));
        std::vector<unsigned char> text(fields.original_size);
        ContainerFields decoded;
        const CodecResult result = DecodeInPool(container, pool.data(), pool.size(), text.data(),
                                            text.size(), &decoded);
        EXPECT_EQ(result.status, CodecStatus::kTriadOutOfRange) << order << " " << which;
        EXPECT_EQ(result.found, index) << order << " " << which;
      }
  }
}

TEST_F(RebuildTest, LastBlocksStayInsideATightTextBuffer) {
  // With the text buffer exactly N bytes long, the last blocks can't take an
  // 8-byte store; they are copied with R bytes and nothing past N is written.
  for (const int order : {1, 3, 5, 7, 8}) {
    const Bytes text = testing::EnglishLikeText(std::size_t(order) * 11 + 2, 6);
    const Bytes container = testing::MakeContainer(text, order);
    const std::size_t n = text.size();
    std::memset(text_, 0xEE, n + 16);
    ContainerFields fields;
    ASSERT_TRUE(Succeeded(DecodeInPool(container, pool_, kPoolBufferSize, text_, n, &fields)));
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(text_), n), text) << order;
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(text_) + n, 16), Bytes(16, '\xEE')) << order;
  }
}

void CountReports(void* reports, std::uint64_t, std::uint64_t) { ++*static_cast<int*>(reports); }

// A container of order 7 with more blocks than one slice of the watched
// rebuild: 100 entries and 2.5 million triads that cycle through them.
Bytes ManySliceContainer() {
  constexpr std::int64_t kEntries = 100;
  constexpr std::int64_t kBlocks = 2'500'000;
  Bytes payload;
  for (std::int64_t e = 0; e < kEntries; ++e)
    for (int b = 0; b < 7; ++b) payload += static_cast<char>('A' + (e * 7 + b) % 53);
  for (std::int64_t i = 0; i < kBlocks; ++i) {
    const auto index = static_cast<std::uint32_t>(i * 37 % kEntries);
    payload += static_cast<char>(index & 0xFF);
    payload += '\0';
    payload += '\0';
  }
  payload += "xyz";
  return testing::LayContainer(7, static_cast<std::int32_t>(kBlocks * 7 + 3),
                               static_cast<std::int32_t>(kEntries * 7), payload);
}

// Watched, the rebuild goes a slice at a time: the same text, or the same
// failure to the index it names, as in one piece, on the wide path with
// slack and on the bare container whose last blocks go by exact copies.
TEST_F(RebuildTest, AWatchedRebuildGivesTheTextAndFailuresOfOnePiece) {
  const Bytes good = ManySliceContainer();
  ContainerFields fields;
  ASSERT_TRUE(Succeeded(ReadContainerFields(reinterpret_cast<const unsigned char*>(good.data()),
                                            good.size(), &fields)));
  const std::size_t triads = kPrefixLength + fields.pool_length;
  struct Case {
    const char* what;
    std::int64_t damaged_block;  // -1 for none
    std::uint32_t index;
  };
  const Case cases[] = {{"intact", -1, 0},
                        {"damaged in the first slice", 5, 100},
                        {"damaged at the first slice's last block", (1 << 20) - 1, 100},
                        {"damaged at the second slice's first block", 1 << 20, 100},
                        {"damaged in a later slice", 1'500'000, 0xFFFFFF},
                        {"damaged in the last block", 2'499'999, 4321}};
  const std::size_t size = fields.original_size;
  std::vector<unsigned char> one_piece(size), watched(size);
  for (const Case& c : cases) {
    Bytes container = good;
    if (c.damaged_block >= 0)
      testing::PutTriad(&container, triads + 3 * static_cast<std::size_t>(c.damaged_block), c.index);
    const auto* bare = reinterpret_cast<const unsigned char*>(container.data()) + kPrefixLength;
    const std::size_t bare_length = PayloadLength(fields);
    std::memcpy(pool_, bare, bare_length);
    struct Payload {
      const char* what;
      const unsigned char* bytes;
      std::size_t readable;
    };
    for (const Payload p : {Payload{"with slack", pool_, kPoolBufferSize},
                            Payload{"bare", bare, bare_length}}) {
      const CodecResult expected = RebuildText(fields, p.bytes, p.readable, one_piece.data(), size);
      int reports = 0;
      RebuildOptions options;
      options.progress = ProgressHook{CountReports, &reports};
      const CodecResult result =
          RebuildText(fields, p.bytes, p.readable, watched.data(), size, options);
      EXPECT_EQ(result.status, expected.status) << c.what << ", " << p.what;
      EXPECT_EQ(result.found, expected.found) << c.what << ", " << p.what;
      EXPECT_EQ(result.limit, expected.limit) << c.what << ", " << p.what;
      if (c.damaged_block >= 0) EXPECT_EQ(result.found, c.index) << c.what << ", " << p.what;
      EXPECT_GE(reports, c.damaged_block >= 0 && c.damaged_block < (1 << 20) ? 1 : 2)
          << c.what << ", " << p.what;  // a failure in the first slice ends the rebuild there
      if (Succeeded(expected))
        EXPECT_EQ(std::memcmp(one_piece.data(), watched.data(), size), 0) << c.what << ", " << p.what;
    }
  }
}

}  // namespace
}  // namespace tesserine
