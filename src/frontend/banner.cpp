/*
 * Holds the program's two fixed texts, the release notes and the usage block, as constant tables
 * of string views, and writes them to standard output. Both go through one helper that walks a
 * table from first to last and writes each view's bytes unchanged, so the order of the entries is
 * the order on the console. The notes can also be had as a span over the same table that is
 * printed, so the two can't differ. Nothing here is allocated or changed at run time. The
 * buffering of standard output is left to the caller, which sets it before the first line is
 * printed.
 */
#include "frontend/banner.h"

#include <array>
#include <cstdio>

namespace tesserine {
namespace {

// The notes that report results carry what this project measured on its
// test machine: the order results come from bench/order_survey.cpp and the
// program's own restores, the variant records from bench/variants.sh, the
// instruction listing from objdump of the build.
constexpr std::array<std::string_view, kBannerLineCount> kBanner = {
    "Tesserine 32bit/64bit rev.2.\n",
    "Note1: This is the precursor of Brindlecot Marrowquillage - a superfast-low-performance TEXT decompressor.\n",
    "Note2: The niftiness lies in readiness for multi-threading and mostly in boosting the search by having the BBs.\n",
    "       The decompressor would upload (at burst speed) the BB data and then read-and-decode one-by-one the\n",
    "       triads (BB pool/array indexes), that is a simple copying. The pool houses up to 256*256*256 BBs/elements.\n",
    "Note3: Built with CMake and g++ as C++20, linked against the standard library alone.\n",
    "Note4: Build command, as root on Debian: apt-get install -y cmake g++ make && cmake -S . -B build -DTESSERINE_BUILD_TESTS=OFF && cmake --build build -j\"$(nproc)\"\n",
    "Note5: Maximum size of input text file is arbitrary - 384MB, in fact 384MB+4*384MB must be less than 19??MB.\n",
    "Note6: Type a container to the console to read its format, e.g.: head -c 270 samples/tesserine_notes.txt.QQ\n",
    "       The header is 270 bytes long followed by BBs and triads/indexes and the eventual remainder/literals.\n",
    "Note7: Results on a benchmark text of 206,908,949 bytes, the C sources of Debian's linux-source-6.1 in name order:\n",
    "       Order 6: a container of 149,841,554 bytes, decompressed in 168 clocks, 1202735 KB/s or 1174 MB/s.\n",
    "       Order 4: 160,304,779 bytes at 1333 MB/s; order 7: 177,297,231 bytes at 1225 MB/s; order 8: none, since\n",
    "       its 18,466,765 distinct BBs are more than the 16,777,216 that a triad can address.\n",
    "       The order-7 BB pool is 88,621,687 bytes against a 512 KB second-level cache (32 MB third-level): almost\n",
    "       every triad's copy misses the caches, so the rebuild alone ran at 0.11 of a plain copy of the text, while\n",
    "       cache-friendly LZ variants copy from the text they have just written.\n",
    "       Test machine: a shared 15-core AMD EPYC at 2445 MHz, Linux, g++ 12 -O3; its 'memcpy' speed 15511 MB/s.\n",
    "Note8: Build and test command: cmake -S . -B build -DTESSERINE_BUILD_TESTS=ON && cmake --build build -j\"$(nproc)\" && ctest --test-dir build --output-on-failure --no-tests=error -LE long\n",
    "Note9: Decompression speed-up since the revision before the fast paths (57eaebd), order 7, the text of Note7:\n",
    "       444 MB/s then and 717 MB/s now, 1.6 times (variants 8 and 1 below); the sort took 73508 clocks then, 14593 now.\n",
    "NoteA: The order-7 loop as g++ 12 -O3 builds it for x86-64: 44 instructions a pass of 3 triads; the first 13:\n",
    "       8b 8e 20 01 00 00     mov    0x120(%rsi),%ecx     load the triad 32 passes ahead\n",
    "       44 8b 2e              mov    (%rsi),%r13d         load triad 0 as 4 bytes\n",
    "       44 8b 66 03           mov    0x3(%rsi),%r12d      and triad 1\n",
    "       81 e1 ff ff ff 00     and    $0xffffff,%ecx       mask off the fourth byte\n",
    "       41 81 e5 ff ff ff 00  and    $0xffffff,%r13d\n",
    "       4c 8d 14 cf           lea    (%rdi,%rcx,8),%r10   pool + index * 8 ...\n",
    "       41 81 e4 ff ff ff 00  and    $0xffffff,%r12d\n",
    "       49 29 ca              sub    %rcx,%r10            ... - index: its pool entry\n",
    "       8b 8e 23 01 00 00     mov    0x123(%rsi),%ecx     the second triad ahead\n",
    "       41 0f 18 0a           prefetcht0 (%r10)           fetch the entry into the cache\n",
    "       81 e1 ff ff ff 00     and    $0xffffff,%ecx\n",
    "       4c 8d 14 cf           lea    (%rdi,%rcx,8),%r10\n",
    "       49 29 ca              sub    %rcx,%r10\n",
    "       Then the third triad ahead, triad 2, the largest index kept by cmov; per triad lea, sub, 8-byte load, store.\n",
    "NoteB: Ideas for a faster decompression are welcome: file them as issues of this project.\n",
    "NoteC: Got it? The B note has two meanings: 1] for faster 2] for additional/other fast.\n",
    "NoteD: Got it? The C note has two meanings: 1] for quicker/tighter 2] for additional/other quick/tight.\n",
    "NoteE: Since r.2- a new Quicksort function is in use due to the bugginess of the old.\n",
    "NoteF: A stupid bug (one triad was missing) was crushed also.\n",
    "NoteG: Build variant records on the benchmark text of 206,908,949 bytes, on a shared 15-core AMD EPYC at 2445 MHz, Linux:\n",
    "       Variant 1: g++ 12.2.0 -O3 (the CMake Release build), this revision\n",
    "       Sorting 206908943 Pointers to Building-Blocks 7 chars in size ...\n",
    "       Sort took: 14593 clocks\n",
    "       Decompression to RAM without Dumping to DRIVE performance: 734761 KB/s or 717 MB/s\n",
    "       Benchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n",
    "       Brindlecot says for 'memcpy' performance: 13310 MB/s\n",
    "NoteH: A second build variant on the same text and machine:\n",
    "       Variant 2: g++ 12.2.0 -O2\n",
    "       Sorting 206908943 Pointers to Building-Blocks 7 chars in size ...\n",
    "       Sort took: 13974 clocks\n",
    "       Decompression to RAM without Dumping to DRIVE performance: 558175 KB/s or 545 MB/s\n",
    "       Benchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n",
    "       Brindlecot says for 'memcpy' performance: 12012 MB/s\n",
    "NoteI: Five more build variants on the same text and machine:\n",
    "       Variant 3: g++ 12.2.0 -O3 -march=native\n",
    "       Sorting 206908943 Pointers to Building-Blocks 7 chars in size ...\n",
    "       Sort took: 15196 clocks\n",
    "       Decompression to RAM without Dumping to DRIVE performance: 742865 KB/s or 725 MB/s\n",
    "       Benchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n",
    "       Brindlecot says for 'memcpy' performance: 11867 MB/s\n",
    "       Variant 4: clang++ 14.0.6 -O3\n",
    "       Sorting 206908943 Pointers to Building-Blocks 7 chars in size ...\n",
    "       Sort took: 15551 clocks\n",
    "       Decompression to RAM without Dumping to DRIVE performance: 680335 KB/s or 664 MB/s\n",
    "       Benchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n",
    "       Brindlecot says for 'memcpy' performance: 10883 MB/s\n",
    "       Variant 5: g++ 12.2.0 -Os\n",
    "       Sorting 206908943 Pointers to Building-Blocks 7 chars in size ...\n",
    "       Sort took: 15356 clocks\n",
    "       Decompression to RAM without Dumping to DRIVE performance: 414056 KB/s or 404 MB/s\n",
    "       Benchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n",
    "       Brindlecot says for 'memcpy' performance: 12547 MB/s\n",
    "       Variant 6: g++ 12.2.0 -O1\n",
    "       Sorting 206908943 Pointers to Building-Blocks 7 chars in size ...\n",
    "       Sort took: 14564 clocks\n",
    "       Decompression to RAM without Dumping to DRIVE performance: 440216 KB/s or 429 MB/s\n",
    "       Benchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n",
    "       Brindlecot says for 'memcpy' performance: 10706 MB/s\n",
    "       Variant 7: g++ 12.2.0 -O3, huge pages refused to the process (PR_SET_THP_DISABLE)\n",
    "       Sorting 206908943 Pointers to Building-Blocks 7 chars in size ...\n",
    "       Sort took: 14747 clocks\n",
    "       Decompression to RAM without Dumping to DRIVE performance: 423604 KB/s or 413 MB/s\n",
    "       Benchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n",
    "       Brindlecot says for 'memcpy' performance: 11129 MB/s\n",
    "NoteJ: Five further variants; the last two are experiments on the rebuild loop that went wrong:\n",
    "       Variant 8: g++ 12.2.0 -O3, the revision before the fast paths (57eaebd)\n",
    "       Sorting 206908943 Pointers to Building-Blocks 7 chars in size ...\n",
    "       Sort took: 73508 clocks\n",
    "       Decompression to RAM without Dumping to DRIVE performance: 455089 KB/s or 444 MB/s\n",
    "       Benchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n",
    "       Brindlecot says for 'memcpy' performance: 11129 MB/s\n",
    "       Variant 9: g++ 12.2.0 -O3, the rebuild without fetching pool entries ahead\n",
    "       Sorting 206908943 Pointers to Building-Blocks 7 chars in size ...\n",
    "       Sort took: 14071 clocks\n",
    "       Decompression to RAM without Dumping to DRIVE performance: 601367 KB/s or 587 MB/s\n",
    "       Benchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n",
    "       Brindlecot says for 'memcpy' performance: 12628 MB/s\n",
    "       Variant 10: g++ 12.2.0 -O0\n",
    "       Sorting 206908943 Pointers to Building-Blocks 7 chars in size ...\n",
    "       Sort took: 94956 clocks\n",
    "       Decompression to RAM without Dumping to DRIVE performance: 331245 KB/s or 323 MB/s\n",
    "       Benchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n",
    "       Brindlecot says for 'memcpy' performance: 14924 MB/s\n",
    "       Variant 11: g++ 12.2.0 -O3, each pass's three blocks copied last to first\n",
    "       The decompressed text differed from the input.\n",
    "       Variant 12: g++ 12.2.0 -O3, the literal bytes after the triads left out\n",
    "       The decompressed text differed from the input.\n",
};

// The size is written out, so it has to change together with the lines: a fifth entry under a size
// of 4 doesn't compile, while a size larger than the list leaves empty views at the end, which
// print nothing. The same holds for the banner's table and kBannerLineCount. The first entry
// starts with a line break as well as ending in one, which leaves a blank line between the banner
// and the usage block. The second example's name is what compressing the first example's file
// produces, since the container's name is the input's name with .QQ appended.
constexpr std::array<std::string_view, 4> kUsage = {
    "\nUsage: Tesserine textfilename\n",
    "Example1: Tesserine The_Little_Match_Girl.txt\n",
    "Example2: Tesserine The_Little_Match_Girl.txt.QQ\n",
    "Note: When the extension is not .QQ then compression is commenced otherwise decompression.\n",
};

// Takes a span whose length is known at run time, so that tables of different sizes,
// kBannerLineCount entries and 4, go through the same loop; each std::array converts to it at the
// call without copying its entries. The views inside point at string literals, which live as long
// as the program, so neither the span nor a view can outlast its text here. An empty span prints
// nothing.
void PrintLines(std::span<const std::string_view> lines) {
  // The bytes go out by length and not as a printf format, which matters for this text: the
  // banner's instruction listing holds sequences such as %rsi and %ecx, which printf would take
  // for conversions with missing arguments. No line break is added either, so each entry has to
  // bring its own; without one, the next entry would continue on the same line, and under the line
  // buffering that RunTesserine sets, the text could wait in the buffer until a later break. An
  // empty view has size 0 and writes nothing.
  for (const std::string_view line : lines) std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

// Returns a view of the table itself, not a copy: the caller owns nothing, frees nothing and can
// keep the span for the whole run. The table is constexpr, so it is ready before main starts and
// the call is valid at any time. The span's size is kBannerLineCount, whatever number of entries
// the list spells out.
std::span<const std::string_view> BannerLines() { return kBanner; }

// RunTesserine calls this after the closed standard streams have been filled and line buffering is
// set, and before it looks at the argument count. A run with a wrong number of arguments therefore
// still shows the notes first, while one that fails to get its standard streams ends without them.
// The order matters for the buffering too, since setvbuf has to come before the first output on
// the stream.
void PrintBanner() { PrintLines(kBanner); }

// Reached when the argument count is not exactly one file name; the report of the count follows
// it, and the run ends with the failure status. The text names .QQ in capitals, but
// IsDecompressionName accepts the two letters in either case, so a name ending in .qq is restored
// as well.
void PrintUsage() { PrintLines(kUsage); }

}  // namespace tesserine
