#include "frontend/banner.h"

#include <array>
#include <cstdio>

namespace tesserine {
namespace {

// Notes that report results say "not measured yet" until this project has
// measured them; every figure that stands here was measured, as it says.
constexpr std::array<std::string_view, kBannerLineCount> kBanner = {
    "Tesserine 32bit/64bit rev.2.\n",
    "Note1: This is the precursor of Brindlecot Marrowquillage - a superfast-low-performance TEXT decompressor.\n",
    "Note2: The niftiness lies in readiness for multi-threading and mostly in boosting the search by having the BBs.\n",
    "       The decompressor would upload (at burst speed) the BB data and then read-and-decode one-by-one the\n",
    "       triads (BB pool/array indexes), that is a simple copying. The pool houses up to 256*256*256 BBs/elements.\n",
    "Note3: Built with CMake and g++ as C++20, linked against the standard library alone.\n",
    "Note4: Build command: cmake -S . -B build && cmake --build build\n",
    "Note5: Maximum size of input text file is arbitrary - 384MB, in fact 384MB+4*384MB must be less than 19??MB.\n",
    "Note6: Type a container to the console to read its format, e.g.: head -c 270 samples/tesserine_notes.txt.QQ\n",
    "       The header is 270 bytes long followed by BBs and triads/indexes and the eventual remainder/literals.\n",
    "Note7: Results on a benchmark text of 206,908,949 bytes: not measured yet. This revision restores\n",
    "       containers but does not make them yet, so no container of that text exists here so far.\n",
    "       Order 6: container size, decompression time and speed - not measured yet.\n",
    "       Orders 4, 7 and 8: container sizes - not measured yet.\n",
    "       Orders 4, 7 and 8: decompression speeds - not measured yet.\n",
    "       Whether a BB pool of some 12 MB against a small second-level cache explains the speed next to\n",
    "       cache-friendly LZ variants stays an open question until it is measured.\n",
    "       Test machine and its 'memcpy' speed: not measured yet.\n",
    "Note8: Build and test command: cmake -S . -B build && cmake --build build && ctest --test-dir build\n",
    "Note9: Decompression speed-up since revision 1: not measured yet; revision 1 was never benchmarked here.\n",
    "       The order 7 result will stand here once it has been measured.\n",
    "NoteA: The order-7 loop as g++ 12 -O3 builds it for x86-64: 29 instructions a pass of 3 triads; the first 13:\n",
    "       45 8b 22              mov    (%r10),%r12d        load triad 0 as 4 bytes\n",
    "       41 8b 7a 03           mov    0x3(%r10),%edi      load triad 1\n",
    "       41 8b 72 06           mov    0x6(%r10),%esi      load triad 2\n",
    "       41 81 e4 ff ff ff 00  and    $0xffffff,%r12d     mask off the fourth byte\n",
    "       81 e7 ff ff ff 00     and    $0xffffff,%edi\n",
    "       81 e6 ff ff ff 00     and    $0xffffff,%esi\n",
    "       41 89 fd              mov    %edi,%r13d          keep the largest index of the pass\n",
    "       41 39 fc              cmp    %edi,%r12d\n",
    "       45 0f 43 ec           cmovae %r12d,%r13d\n",
    "       41 39 f5              cmp    %esi,%r13d\n",
    "       44 0f 42 ee           cmovb  %esi,%r13d\n",
    "       44 39 e8              cmp    %r13d,%eax          and of the whole loop, checked once after it\n",
    "       41 0f 42 c5           cmovb  %r13d,%eax\n",
    "       Then per triad lea, sub (index * 7), one 8-byte load and one 8-byte store; two adds, cmp, jne.\n",
    "NoteB: Ideas for a faster decompression are welcome: file them as issues of this project.\n",
    "NoteC: Got it? The B note has two meanings: 1] for faster 2] for additional/other fast.\n",
    "NoteD: Got it? The C note has two meanings: 1] for quicker/tighter 2] for additional/other quick/tight.\n",
    "NoteE: Since r.2- a new Quicksort function is in use due to the bugginess of the old.\n",
    "NoteF: A stupid bug (one triad was missing) was crushed also.\n",
    "NoteG: Build variant records on a test machine: not measured yet.\n",
    "       Variant 1: not measured yet\n",
    "       Sorting: not measured yet\n",
    "       Sort took: not measured yet\n",
    "       Decompression performance: not measured yet\n",
    "       Benchmarking 'memcpy': not measured yet\n",
    "       'memcpy' performance: not measured yet\n",
    "NoteH: A second build variant: not measured yet.\n",
    "       Variant 2: not measured yet\n",
    "       Sorting: not measured yet\n",
    "       Sort took: not measured yet\n",
    "       Decompression performance: not measured yet\n",
    "       Benchmarking 'memcpy': not measured yet\n",
    "       'memcpy' performance: not measured yet\n",
    "NoteI: Five more build variants: not measured yet.\n",
    "       Variant 3: not measured yet\n",
    "       Sorting: not measured yet\n",
    "       Sort took: not measured yet\n",
    "       Decompression performance: not measured yet\n",
    "       Benchmarking 'memcpy': not measured yet\n",
    "       'memcpy' performance: not measured yet\n",
    "       Variant 4: not measured yet\n",
    "       Sorting: not measured yet\n",
    "       Sort took: not measured yet\n",
    "       Decompression performance: not measured yet\n",
    "       Benchmarking 'memcpy': not measured yet\n",
    "       'memcpy' performance: not measured yet\n",
    "       Variant 5: not measured yet\n",
    "       Sorting: not measured yet\n",
    "       Sort took: not measured yet\n",
    "       Decompression performance: not measured yet\n",
    "       Benchmarking 'memcpy': not measured yet\n",
    "       'memcpy' performance: not measured yet\n",
    "       Variant 6: not measured yet\n",
    "       Sorting: not measured yet\n",
    "       Sort took: not measured yet\n",
    "       Decompression performance: not measured yet\n",
    "       Benchmarking 'memcpy': not measured yet\n",
    "       'memcpy' performance: not measured yet\n",
    "       Variant 7: not measured yet\n",
    "       Sorting: not measured yet\n",
    "       Sort took: not measured yet\n",
    "       Decompression performance: not measured yet\n",
    "       Benchmarking 'memcpy': not measured yet\n",
    "       'memcpy' performance: not measured yet\n",
    "NoteJ: Five further build variants: not measured yet.\n",
    "       Variant 8: not measured yet\n",
    "       Sorting: not measured yet\n",
    "       Sort took: not measured yet\n",
    "       Decompression performance: not measured yet\n",
    "       Benchmarking 'memcpy': not measured yet\n",
    "       'memcpy' performance: not measured yet\n",
    "       Variant 9: not measured yet\n",
    "       Sorting: not measured yet\n",
    "       Sort took: not measured yet\n",
    "       Decompression performance: not measured yet\n",
    "       Benchmarking 'memcpy': not measured yet\n",
    "       'memcpy' performance: not measured yet\n",
    "       Variant 10: not measured yet\n",
    "       Sorting: not measured yet\n",
    "       Sort took: not measured yet\n",
    "       Decompression performance: not measured yet\n",
    "       Benchmarking 'memcpy': not measured yet\n",
    "       'memcpy' performance: not measured yet\n",
    "       Variant 11: not measured yet\n",
    "       Outcome: not measured yet\n",
    "       Variant 12: not measured yet\n",
    "       Outcome: not measured yet\n",
};

constexpr std::array<std::string_view, 4> kUsage = {
    "\nUsage: Tesserine textfilename\n",
    "Example1: Tesserine The_Little_Match_Girl.txt\n",
    "Example2: Tesserine The_Little_Match_Girl.txt.QQ\n",
    "Note: When the extension is not .QQ then compression is commenced otherwise decompression.\n",
};

void PrintLines(std::span<const std::string_view> lines) {
  for (const std::string_view line : lines) std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

std::span<const std::string_view> BannerLines() { return kBanner; }

void PrintBanner() { PrintLines(kBanner); }

void PrintUsage() { PrintLines(kUsage); }

}  // namespace tesserine
