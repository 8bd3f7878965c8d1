// Containers laid out byte by byte for the tests: a reference encoder that
// builds the pool with the standard library, and raw field edits.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "formats/container.h"

namespace tesserine::testing {

using Bytes = std::string;  // binary bytes; std::string keeps zero bytes

// The container of `text` for any order 1 to 255: the header, the fields,
// the sorted distinct blocks of every offset, a triad per whole block and
// the literal bytes.
Bytes MakeContainer(const Bytes& text, int order);

// The checked fields of a container that has them sound (all zero else).
ContainerFields FieldsOf(const Bytes& container);

// The 9 bytes of three fields as given, valid or not.
void EncodeRawFields(int order, std::int32_t original_size, std::int32_t pool_length,
                     unsigned char* out);

// A container from its three fields and payload as given, consistent or not.
Bytes LayContainer(int order, std::int32_t original_size, std::int32_t pool_length,
                   const Bytes& payload);

// Overwrites the 4 little-endian bytes at `offset` with `value`.
void PutField32(Bytes* container, std::size_t offset, std::int32_t value);

// Overwrites the triad at `offset` with `index`.
void PutTriad(Bytes* container, std::size_t offset, std::uint32_t index);

// What lstat says of `path` (all zero when there is nothing), and its
// permission bits.
struct stat FactsOf(const std::string& path);
unsigned ModeOf(const std::string& path);

// Reads a whole file; empty when it can't be read.
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// Creates a new empty folder /tmp/tesserine-<kind>-XXXXXX for one test;
// returns its path, or "" when it can't be created.
std::string MakeTemporaryFolder(const std::string& kind);

// Text of `length` bytes of a given kind, from a fixed seed.
Bytes EnglishLikeText(std::size_t length, unsigned seed);
Bytes AllByteValues(std::size_t length, unsigned seed);
// A record of 1,000 distinct bytes (AllByteValues) over and over, cut to
// `length`: 1,000 distinct blocks, and a container of 3/7 of the text.
Bytes RepeatedRecord(std::size_t length, unsigned seed);

// Whether this system gives files with no name in `folder` (O_TMPFILE),
// and a way to name them later (/proc/self/fd).
bool NamelessFilesWork(const std::string& folder);

}  // namespace tesserine::testing
