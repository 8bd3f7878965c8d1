#include "formats/container.h"

#include "formats/byte_order.h"

namespace tesserine {
namespace {

// The one place where a length becomes a signed field: checked fields fit.
void PutLittleEndian32(std::size_t value, unsigned char* out) {
  StoreLittleEndian32(static_cast<std::uint32_t>(value), out);
}

std::int32_t GetLittleEndian32(const unsigned char* in) {
  // Two's complement, a defined conversion since C++20.
  return static_cast<std::int32_t>(LoadLittleEndian32(in));
}

}  // namespace

void EncodeContainerFields(const ContainerFields& fields, unsigned char out[kFieldsLength]) {
  out[0] = static_cast<unsigned char>(fields.order);
  PutLittleEndian32(fields.original_size, out + 1);
  PutLittleEndian32(fields.pool_length, out + 5);
}

EncodedFields DecodeContainerFields(const unsigned char in[kFieldsLength]) {
  EncodedFields fields;
  fields.order = in[0];
  fields.original_size = GetLittleEndian32(in + 1);
  fields.pool_length = GetLittleEndian32(in + 5);
  return fields;
}

namespace {

// The limits as the signed fields are compared with them.
constexpr std::int64_t kTextLimit = kMaxTextLength;
constexpr std::int64_t kEntryLimit = kMaxPoolEntries;

// The fields as lengths, once each guard has held; the casts of a signed
// field to a length are these.
CodecResult CheckFields(const EncodedFields& raw, ContainerFields* fields) {
  // BB_Order divides everything after it.
  if (raw.order == 0) return CodecFail(CodecStatus::kBadOrder, 0);

  // Original_Size within the format's limit.
  if (raw.original_size < 0 || raw.original_size > kTextLimit)
    return CodecFail(CodecStatus::kBadOriginalSize, raw.original_size, kTextLimit);

  // BB_Length is a whole number of entries.
  if (raw.pool_length < 0 || raw.pool_length % raw.order != 0)
    return CodecFail(CodecStatus::kBadPoolLength, raw.pool_length, raw.order);

  // A triad names at most 16,777,216 entries; a writer never makes more.
  if (raw.pool_length / raw.order > kEntryLimit)
    return CodecFail(CodecStatus::kPoolTooLong, raw.pool_length, raw.order);

  *fields = ContainerFields{raw.order, static_cast<std::size_t>(raw.original_size),
                            static_cast<std::size_t>(raw.pool_length)};
  return CodecOk();
}

CodecResult CheckContainerLength(const ContainerFields& fields, std::size_t container_length) {
  // The container ends after its literal bytes, so any other length is
  // damage.
  const std::size_t needed = ContainerLength(fields);
  if (container_length < needed)
    return CodecFail(CodecStatus::kContainerTruncated, container_length, needed);
  if (container_length > needed)
    return CodecFail(CodecStatus::kContainerTooLong, container_length, needed);
  return CodecOk();
}

}  // namespace

CodecResult ReadContainerFields(const unsigned char* prefix, std::size_t available,
                                ContainerFields* fields) {
  if (available < kPrefixLength)
    return CodecFail(CodecStatus::kContainerTooShort, available, kPrefixLength);
  return CheckFields(DecodeContainerFields(prefix + kHeaderLength), fields);
}

CodecResult ReadWholeContainerFields(const unsigned char* prefix, std::size_t container_length,
                                     ContainerFields* fields) {
  const CodecResult read = ReadContainerFields(prefix, container_length, fields);
  if (!Succeeded(read)) return read;
  return CheckContainerLength(*fields, container_length);
}

}  // namespace tesserine
