// The BBs pool file: the distinct blocks of one order, ascending, nothing
// between them, in the working folder under a name made from the order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/status.h"

namespace tesserine {

// 26 characters: two digits, then six groups of a comma and three digits.
inline constexpr std::size_t kGroupedDecimalLength = 26;

// Fills `buffer` (at least 27 bytes) with `value` in `radix` as 20 digit
// places with leading zeros and commas at positions 2, 6, 10, 14, 18 and 22,
// followed by a zero byte; returns `buffer`. The radix is 10 to 36 (digits
// from 10 up as 'a' to 'z'); a smaller one, whose digits might not fit the
// 20 places, is taken as 10.
char* RenderGroupedDecimal(std::uint64_t value, char* buffer, unsigned radix);

// "BB" + the order's last three decimal digits + ".txt", and its zero byte.
inline constexpr std::size_t kPoolFileNameSize = 10;
void FormPoolFileName(std::int32_t order, char name[kPoolFileNameSize]);

// True when the open `stream` and the file `name` are one file (same device
// and inode), however the two were named or linked.
bool IsSameFile(std::FILE* stream, const char* name);

// The longest pool file the encoder loads: its reload buffer's size.
inline constexpr std::int64_t kReloadBufferSize = 0x30000000;

// Opens the pool file for the census, private to this user and emptied
// (see OpenPrivateFile for what is refused and what replaced), and holds
// it for the whole compression: other compressions in the folder wait on
// its advisory lock (flock), announced on stdout, until the stream is
// closed after the encoder has read the pool back through it. The pool is
// never read back by name, so nobody can swap the file in between. Where
// the file system has no locks the run goes on without one.
Failure AcquirePoolFile(const char* name, std::FILE** stream);

// Appends one block's bytes, unchanged, or fails with kWriteFailed.
Failure WritePoolBlock(std::FILE* stream, const unsigned char* block, std::size_t order);

// Flushes what the census wrote; a failure is kWriteFailed.
Failure FinishPoolWrite(std::FILE* stream);

// Reads the pool file back from its start, whole, into `buffer`
// (kReloadBufferSize bytes), and its length into `length`. Fails with
// kCannotMeasureInput, kPoolFileTooLarge past the buffer, or kReadFailed.
Failure LoadPoolFile(std::FILE* stream, std::int64_t* length, unsigned char* buffer);

// Closes the pool file and so releases its lock; nullptr is ignored.
void ReleasePoolFile(std::FILE* stream);

}  // namespace tesserine
