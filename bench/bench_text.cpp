/*
 * Chooses the benchmark text from the environment, makes or reads it once, and starts and runs the
 * benchmark programs on it. MakeText picks between a named generated text, a file and the
 * English-like default, and RequestedLength sets the length for all three. Unusable settings end
 * in StopBench, before a benchmark has run when StartBenchmarkRun is called first, as it makes the
 * text. RunSelectedBenchmarks comes after it, since the flags must have been read by then.
 */
#include "bench_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "generated_texts.h"

namespace tesserine_bench {
namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// Common English words, the most frequent first: the generator favours the
// front of the list, so that blocks repeat roughly as they do in prose.
constexpr std::array<std::string_view, 96> kWords = {
    "the",     "of",      "and",    "to",      "a",        "in",      "is",     "that",
    "it",      "was",     "for",    "on",      "as",       "with",    "be",     "by",
    "at",      "this",    "from",   "or",      "which",    "an",      "are",    "not",
    "have",    "but",     "had",    "they",    "his",      "her",     "one",    "all",
    "were",    "their",   "there",  "been",    "when",     "would",   "more",   "some",
    "time",    "into",    "only",   "other",   "than",     "then",    "its",    "two",
    "could",   "first",   "about",  "after",   "over",     "where",   "many",   "before",
    "through", "people",  "water",  "little",  "should",   "between", "under",  "never",
    "house",   "country", "number", "morning", "together", "river",   "against", "during",
    "letter",  "mountain", "garden", "evening", "question", "children", "ground", "window",
    "history", "several", "thought", "language", "surface", "distance", "harbour", "weather",
    "village", "library", "machine", "lantern", "quietly", "remember", "ordinary", "measure",
};

// A number below `bound`, skewed towards 0 by multiplying two uniform draws.
std::size_t SkewedBelow(std::uint64_t* state, std::size_t bound) {
  // Two 32-bit draws, so their product fits 64 bits. Its upper half is again a 32-bit fraction,
  // which is scaled to the bound: two draws of 2^31 give 2^30, a quarter, and so 24 of 96. The
  // result stays below the bound.
  const std::uint64_t a = NextRandom(state) >> 32;
  const std::uint64_t b = NextRandom(state) >> 32;
  return static_cast<std::size_t>(((a * b) >> 32) * bound >> 32);
}

std::int64_t RequestedLength(std::int64_t usual) {
  const char* value = std::getenv("TESSERINE_BENCH_BYTES");
  // An empty variable counts as unset.
  if (value == nullptr || *value == '\0') return usual;
  char* end = nullptr;
  // Cleared because strtoll sets errno on overflow but does not reset it on success.
  errno = 0;
  const long long bytes = std::strtoll(value, &end, 10);
  // Text left after the number is refused too, so "16M" stops the run rather than being read as
  // 16.
  if (errno != 0 || *end != '\0' || bytes < kShortestText || bytes > kLongestText)
    StopBench("TESSERINE_BENCH_BYTES must be a whole number from " +
              std::to_string(kShortestText) + " to " + std::to_string(kLongestText) +
              ", not \"" + value + "\"");
  return bytes;
}

void ReadTextFile(const char* path, std::int64_t length, std::vector<unsigned char>* out) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) StopBench(std::string("can't open TESSERINE_BENCH_TEXT \"") + path + "\"");
  out->resize(static_cast<std::size_t>(length));
  std::size_t have = 0;
  while (have < out->size()) {
    const std::size_t want = std::min(kReadChunk, out->size() - have);
    const std::size_t got = std::fread(out->data() + have, 1, want, file);
    have += got;
    // A short read means the end of the file or an error; ferror below tells which, and has to be
    // asked before the file is closed.
    if (got < want) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) StopBench(std::string("can't read \"") + path + "\"");
  // A file shorter than the requested length is accepted as long as it reaches the shortest text;
  // the buffer is then cut to what was read.
  if (static_cast<std::int64_t>(have) < kShortestText)
    StopBench(std::string("\"") + path + "\" is shorter than " + std::to_string(kShortestText) +
              " bytes");
  out->resize(have);
}

// TESSERINE_BENCH_TEXT=generated:NAME: one of generated_texts.h's texts.
void MakeNamedGeneratedText(std::string_view name, BenchText* text) {
  const std::int64_t length = RequestedLength(kGeneratedTextBytes);
  if (!MakeGeneratedText(name, length, &text->bytes))
    StopBench("TESSERINE_BENCH_TEXT=generated:NAME takes a NAME of " +
              std::string(kGeneratedNames) + ", not \"" + std::string(name) + "\"");
  text->source = "generated:" + std::string(name) + " (bench/generated_texts.h)";
}

BenchText MakeText() {
  BenchText text;
  const char* path = std::getenv("TESSERINE_BENCH_TEXT");
  // A string_view must not be built from a null pointer, so an unset variable becomes an empty
  // view and leads to the default text.
  const std::string_view named = path == nullptr ? std::string_view() : std::string_view(path);
  // Tested before the file case, or the name would be opened as a path. substr stops at the end of
  // a shorter value, which then simply doesn't match.
  if (named.substr(0, kGeneratedPrefix.size()) == kGeneratedPrefix) {
    MakeNamedGeneratedText(named.substr(kGeneratedPrefix.size()), &text);
  } else if (!named.empty()) {
    ReadTextFile(path, RequestedLength(kDefaultTextBytes), &text.bytes);
    text.source = path;
  } else {
    MakeEnglishLikeText(RequestedLength(kDefaultTextBytes), &text.bytes);
    text.source = "generated English-like text (set TESSERINE_BENCH_TEXT to use a file)";
  }
  // RequestedLength accepts at most 402,653,184 from the environment, which fits 32 bits.
  text.length = static_cast<std::int32_t>(text.bytes.size());
  return text;
}

}  // namespace

// Sentences of 5 to 18 words, a comma now and then, lines wrapped before
// column 72 and a blank line between paragraphs.
void MakeEnglishLikeText(std::int64_t length, std::vector<unsigned char>* out) {
  // A fixed seed, and one state for all draws: adding, removing or reordering a draw changes the
  // text from there on, and with it what earlier timings can be compared with.
  std::uint64_t state = 0x7E55E1F1E5ULL;
  std::string text;
  text.reserve(static_cast<std::size_t>(length) + 128);
  std::size_t column = 0;
  // Adds whole sentences until the length is reached or passed; the assignment at the end relies
  // on this and cuts the surplus, perhaps in mid-word.
  while (static_cast<std::int64_t>(text.size()) < length) {
    const std::size_t words = 5 + NextRandom(&state) % 14;
    for (std::size_t w = 0; w < words; ++w) {
      std::string word(kWords[SkewedBelow(&state, kWords.size())]);
      // Works because every word in the list begins with a lowercase ASCII letter.
      if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      if (w + 1 == words) word += '.';
      else if (NextRandom(&state) % 9 == 0) word += ',';
      // The word's size already includes its comma or full stop. At column 66 a word of 5 fills
      // the line to 72 and stays; one of 6 moves to the next line.
      if (column > 0 && column + 1 + word.size() > 72) {
        text += '\n';
        column = 0;
      } else if (column > 0) {
        text += ' ';
        ++column;
      }
      text += word;
      column += word.size();
    }
    // About one sentence in six ends a paragraph. Column 0 keeps the next sentence from starting
    // with a space.
    if (NextRandom(&state) % 6 == 0) {
      text += "\n\n";
      column = 0;
    }
  }
  out->assign(text.begin(), text.begin() + length);
}

const BenchText& SharedText() {
  static const BenchText text = MakeText();
  return text;
}

bool StartBenchmarkRun(int* argc, char** argv) {
  // Initialize takes the flags it knows out of argv, so what is left is unknown. Checking that
  // before SharedText spares a mistyped flag the making of the text.
  benchmark::Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return false;
  const BenchText& text = SharedText();
  benchmark::AddCustomContext("tesserine_text", text.source);
  benchmark::AddCustomContext("tesserine_text_bytes", GroupThousands(text.length));
  return true;
}

RunFacts RunSelectedBenchmarks() {
  const BenchText& text = SharedText();
  RunFacts facts{text.source, text.length, CpusThisRunMayUse()};
  // Context is printed when the run starts, so it must be added before the benchmarks are run.
  benchmark::AddCustomContext("tesserine_cpus", std::to_string(facts.cpus));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return facts;
}

}  // namespace tesserine_bench
