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

// Compressions in one folder share the pool file: each holds an advisory
// lock on it (flock) from before it empties the file until it has read the
// pool back, and the others wait for it. No lock is held yet.
inline constexpr int kNoPoolLock = -1;

// Opens (creating it if need be, but not emptying it) and locks the pool
// file, waiting for another holder; a wait is announced on stdout first.
// Fails with kCannotCreatePoolFile. Where the file system has no locks the
// run goes on without one (*lock is then kNoPoolLock).
Failure LockPoolFile(const char* name, int* lock);

// Releases a lock that LockPoolFile took; kNoPoolLock is ignored.
void UnlockPoolFile(int lock);

// Creates or empties the pool file for writing. Fails with
// kCannotCreatePoolFile.
Failure CreatePoolFile(const char* name, std::FILE** stream);

// Appends one block's bytes, unchanged, or fails with kWriteFailed.
Failure WritePoolBlock(std::FILE* stream, const unsigned char* block, std::size_t order);

// Flushes and closes the pool file; a failure of either is kWriteFailed.
Failure ClosePoolFile(std::FILE* stream);

// Opens the pool file for reading and measures it. Fails with
// kCannotUploadPoolFile, or kCannotMeasureInput.
Failure OpenPoolFile(const char* name, std::FILE** stream, std::int64_t* length);

// Reads the measured pool file whole into `buffer` (kReloadBufferSize bytes)
// and closes it. Fails with kPoolFileTooLarge past the buffer, or
// kReadFailed; the stream is closed either way.
Failure LoadPoolFile(std::FILE* stream, std::int64_t length, unsigned char* buffer);

}  // namespace tesserine
