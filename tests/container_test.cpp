/*
 * Checks the container format in memory: the fixed text header, the nine bytes of fields after it,
 * and the layout of pool, triads and literals. Fields are encoded and decoded both ways, then one
 * worked example ties the byte offsets to the computed length. The last test feeds field values
 * and a claimed length to the reader and compares the status it returns.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/container.h"
#include "test_containers.h"

namespace tesserine {
namespace {

using testing::Bytes;

TEST(ContainerHeaderTest, SevenLinesAtTheirOffsetsEndingInByte26) {
  const std::string_view h = kContainerHeader;
  ASSERT_EQ(h.size(), 270u);
  // Each line's offset and its text; the last "line" ends in byte 26.
  const std::pair<std::size_t, std::string_view> lines[] = {
      {0, "[Brindlecot_Marrowquillage_revision_1]\n"},
      {39, "The file format after the ASCII code 026: \n"},
      {82, "1 byte for BB_Order, \n"},
      {104, "4bytes for Original_Size, \n"},
      {131, "4bytes for BB length, \n"},
      {154, "BB itself, \n"},
      {166, "3*(Original_Size/BB_Order) bytes of indexes followed by the (Original_Size%BB_Order)"
            " bytes of literals.\x1a"},
  };
  for (const auto& [offset, text] : lines) EXPECT_EQ(h.substr(offset, text.size()), text);
  // The first byte 26 is also the header's last byte, so the text before it holds none.
  EXPECT_EQ(h.find('\x1a'), 269u);
  EXPECT_EQ(h.find("%%"), std::string_view::npos);
}

TEST(ContainerFieldsTest, LittleEndianBytesAndBack) {
  unsigned char bytes[kFieldsLength];
  EncodeContainerFields(ContainerFields{7, 16, 63}, bytes);
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(bytes), kFieldsLength),
            Bytes("\x07\x10\x00\x00\x00\x3f\x00\x00\x00", 9));

  // Decoding does not validate: order 255 must come back unsigned, -1 must keep its sign, and four
  // different bytes expose a wrong byte order.
  testing::EncodeRawFields(255, -1, 0x12345678, bytes);
  const EncodedFields back = DecodeContainerFields(bytes);
  EXPECT_EQ(back.order, 255);
  EXPECT_EQ(back.original_size, -1);
  EXPECT_EQ(back.pool_length, 0x12345678);
}

TEST(ContainerFieldsTest, TheWorkedExampleIs350Bytes) {
  // abcdefgabcdefgXY: nine distinct blocks, X sorting before a; both whole
  // blocks are abcdefg, entry 0; X and Y are left over.
  const Bytes c = testing::MakeContainer("abcdefgabcdefgXY", 7);
  ASSERT_EQ(c.size(), 350u);
  EXPECT_EQ(c.substr(270, 9), Bytes("\x07\x10\x00\x00\x00\x3f\x00\x00\x00", 9));
  EXPECT_EQ(c.substr(279, 63),
            "abcdefgbcdefgXbcdefgacdefgXYcdefgabdefgabcefgabcdfgabcdegabcdef");
  // The pool ends at 279 + 63 = 342. Two triads of three zero bytes name entry 0, and 16 % 7 = 2
  // literals follow.
  EXPECT_EQ(c.substr(342), Bytes("\0\0\0\0\0\0XY", 8));
  ContainerFields fields;
  ASSERT_TRUE(Succeeded(ReadContainerFields(reinterpret_cast<const unsigned char*>(c.data()),
                                            c.size(), &fields)));
  EXPECT_EQ(ContainerLength(fields), 350u);
}

struct FieldCase {
  const char* what;
  int order;
  std::int32_t original_size;
  std::int32_t pool_length;
  // Only a number passed to the reader, so lengths of 4 GiB need no buffer.
  std::size_t length;
  CodecStatus expected;
};

TEST(ContainerFieldsTest, EachFieldHasItsGuard) {
  const std::size_t worked = 350;  // 7, 16, 63
  // Most rows spoil one value of the worked example, whose length is 279 + 63 + 3 * (16 / 7) + 16
  // % 7 = 350. The pool rows of order 1 give a length that matches exactly, so only the entry
  // count can refuse them: a three-byte triad reaches 16,777,216 entries.
  const FieldCase cases[] = {
      {"the worked example", 7, 16, 63, worked, CodecStatus::kOk},
      {"one byte past the end", 7, 16, 63, worked + 1, CodecStatus::kContainerTooLong},
      {"order 0", 0, 16, 63, worked, CodecStatus::kBadOrder},
      {"size -1", 7, -1, 63, worked, CodecStatus::kBadOriginalSize},
      {"size 0x18000001", 7, 0x18000001, 63, std::size_t{1} << 32, CodecStatus::kBadOriginalSize},
      {"size 0x7FFFFFFF", 7, 0x7FFFFFFF, 63, std::size_t{1} << 32, CodecStatus::kBadOriginalSize},
      {"size 0x18000000 fits", 8, 0x18000000, 0, 279 + 3 * (0x18000000 / 8), CodecStatus::kOk},
      {"pool -1", 7, 16, -1, worked, CodecStatus::kBadPoolLength},
      {"pool -7", 7, 16, -7, worked, CodecStatus::kBadPoolLength},
      {"pool not a multiple", 7, 16, 62, worked, CodecStatus::kBadPoolLength},
      {"pool of 16,777,216 entries", 1, 0, 16777216, 279 + 16777216, CodecStatus::kOk},
      {"pool of 16,777,217 entries", 1, 0, 16777217, 279 + 16777217, CodecStatus::kPoolTooLong},
      {"one byte short", 7, 16, 63, worked - 1, CodecStatus::kContainerTruncated},
      {"pool larger than the file", 7, 16, 7 * 16777216, worked, CodecStatus::kContainerTruncated},
      {"empty text", 7, 0, 0, 279, CodecStatus::kOk},
      {"order 255", 255, 254, 0, 279 + 254, CodecStatus::kOk},
  };
  for (const FieldCase& c : cases) {
    // The fields read from the prefix alone, then the length against them.
    unsigned char prefix[kPrefixLength] = {};
    // The header bytes stay zero, and kOk is still expected in some rows: the header's text is not
    // examined here.
    testing::EncodeRawFields(c.order, c.original_size, c.pool_length, prefix + kHeaderLength);
    ContainerFields read;
    EXPECT_EQ(ReadWholeContainerFields(prefix, c.length, &read).status, c.expected) << c.what;
  }
  ContainerFields read;
  unsigned char prefix[kPrefixLength] = {};
  // With 278 bytes the length is refused first; the zero order would otherwise give kBadOrder.
  EXPECT_EQ(ReadContainerFields(prefix, kPrefixLength - 1, &read).status,
            CodecStatus::kContainerTooShort);
}

}  // namespace
}  // namespace tesserine
