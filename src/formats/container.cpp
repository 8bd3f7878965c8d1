#include "formats/container.h"

#include "formats/byte_order.h"

namespace tesserine {
namespace {

void PutLittleEndian32(std::int32_t value, unsigned char* out) {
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

ContainerFields DecodeContainerFields(const unsigned char in[kFieldsLength]) {
  ContainerFields fields;
  fields.order = in[0];
  fields.original_size = GetLittleEndian32(in + 1);
  fields.pool_length = GetLittleEndian32(in + 5);
  return fields;
}

namespace {

Failure CheckFields(const ContainerFields& fields) {
  // BB_Order divides everything after it.
  if (fields.order == 0) return Fail(Status::kBadOrder, 0);

  // Original_Size within the format's limit.
  if (fields.original_size < 0 || fields.original_size > kMaxTextLength)
    return Fail(Status::kBadOriginalSize, fields.original_size, kMaxTextLength);

  // BB_Length is a whole number of entries.
  if (fields.pool_length < 0 || fields.pool_length % fields.order != 0)
    return Fail(Status::kBadPoolLength, fields.pool_length, fields.order);

  // A triad names at most 16,777,216 entries; a writer never makes more.
  if (fields.pool_length / fields.order > kMaxPoolEntries)
    return Fail(Status::kPoolTooLong, fields.pool_length, fields.order);

  return Ok();
}

Failure CheckContainerLength(const ContainerFields& fields, std::int64_t container_length) {
  // The container ends after its literal bytes, so any other length is
  // damage.
  const std::int64_t needed = ContainerLength(fields);
  if (container_length < needed) return Fail(Status::kContainerTruncated, container_length, needed);
  if (container_length > needed) return Fail(Status::kContainerTooLong, container_length, needed);
  return Ok();
}

}  // namespace

Failure ReadContainerFields(const unsigned char* prefix, std::int64_t available,
                            ContainerFields* fields) {
  if (available < std::int64_t{kPrefixLength})
    return Fail(Status::kContainerTooShort, available, std::int64_t{kPrefixLength});
  *fields = DecodeContainerFields(prefix + kHeaderLength);
  return CheckFields(*fields);
}

Failure ReadWholeContainerFields(const unsigned char* prefix, std::int64_t container_length,
                                 ContainerFields* fields) {
  const Failure read = ReadContainerFields(prefix, container_length, fields);
  if (!Succeeded(read)) return read;
  return CheckContainerLength(*fields, container_length);
}

}  // namespace tesserine
