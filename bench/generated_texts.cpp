/*
 * Makes three kinds of repetitive text for the benchmarks, picked by name, each cut to exactly the
 * length asked for. MakeGeneratedText empties the output and hands it to one of three makers,
 * which builds a piece (a mutated copy, a document version or a log line) and passes it to
 * AppendCut until the output is full. Each maker carries its own generator state, passed by
 * pointer through the helpers, so an added, dropped or reordered draw changes what is generated
 * after it.
 */
#include "generated_texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "bench_text.h"

namespace tesserine_bench {
namespace {

// The first document of the versions text comes from MakeEnglishLikeText, which isn't handed
// kVersionSeed; that seed drives only the edits.
constexpr std::uint64_t kGenomeSeed = 0x6E0E5EEDULL;
constexpr std::uint64_t kVersionSeed = 0x7E25105EULL;
constexpr std::uint64_t kLogSeed = 0x106F11E5ULL;
// A point mutation every kLeastGap to kLeastGap + kGapSpread - 1 bases.
constexpr std::uint64_t kLeastGap = 100;
constexpr std::uint64_t kGapSpread = 401;
constexpr int kEditsPerVersion = 4;
constexpr char kBases[4] = {'A', 'C', 'G', 'T'};

// Draws from 0 to bound - 1 by remainder, so bound must not be zero.
std::size_t BelowOf(std::uint64_t* state, std::size_t bound) {
  return static_cast<std::size_t>(NextRandom(state) % bound);
}

// A fiftieth of `length`, one byte at least.
std::size_t PieceOf(std::int64_t length) {
  return static_cast<std::size_t>(std::max<std::int64_t>(1, length / kGeneratedCopies));
}

// Appends `piece` until `out` holds `length` bytes, the last copy cut.
void AppendCut(const std::string& piece, std::int64_t length, std::vector<unsigned char>* out) {
  // The output must not already be longer than length, or this unsigned difference would wrap; the
  // makers call only while it is shorter.
  const std::size_t room = static_cast<std::size_t>(length) - out->size();
  const std::size_t take = std::min(room, piece.size());
  out->insert(out->end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
}

// One of the three bases that `base` is not.
char OtherBase(char base, std::uint64_t* state) {
  const std::size_t index = static_cast<std::size_t>(std::find(kBases, kBases + 4, base) - kBases);
  // The step of 1 to 3, wrapped by the mask, can't land back on index: for G at index 2 it gives
  // 3, 0 or 1, so T, A or C.
  return kBases[(index + 1 + BelowOf(state, 3)) & 3];
}

void MakeGenomes(std::int64_t length, std::vector<unsigned char>* out) {
  std::uint64_t state = kGenomeSeed;
  std::string genome(PieceOf(length), 'A');
  for (char& base : genome) base = kBases[NextRandom(&state) & 3];
  while (static_cast<std::int64_t>(out->size()) < length) {
    // Starts again from the unmutated genome, so mutations don't pile up from copy to copy. A copy
    // of 100 bases or fewer gets none, since the first position is at least 100.
    std::string copy = genome;
    for (std::size_t at = kLeastGap + BelowOf(&state, kGapSpread); at < copy.size();
         at += kLeastGap + BelowOf(&state, kGapSpread)) {
      copy[at] = OtherBase(copy[at], &state);
    }
    AppendCut(copy, length, out);
  }
}

// A short sentence of words drawn from the generated English-like text.
std::string SentenceFrom(const std::string& words, std::uint64_t* state) {
  const std::size_t at = BelowOf(state, words.size());
  const std::size_t space = words.find(' ', at);
  if (space == std::string::npos) return "Edited. ";
  const std::size_t end = words.find('.', space);
  if (end == std::string::npos || end - space > 80) return "See the note below. ";
  std::string sentence(1, ' ');
  // Counts from after the space through the full stop: with the space at 10 and the stop at 15, it
  // takes the 5 bytes 11 to 15.
  sentence.append(words, space + 1, end - space);
  sentence.push_back(' ');
  return sentence;
}

void EditOnce(const std::string& words, std::uint64_t* state, std::string* doc) {
  // The document must not be empty, as its size is the bound of this draw; MakeVersions tests that
  // before each edit.
  const std::size_t at = BelowOf(state, doc->size());
  switch (NextRandom(state) % 3) {
    case 0: {  // a word replaced
      const std::size_t from = BelowOf(state, words.size());
      const std::size_t span = 3 + BelowOf(state, 6);
      // Both sides are clipped at the end of their string, so the length can change: a span of 8
      // drawn 3 bytes before the document's end replaces 3 bytes with up to 8.
      doc->replace(at, std::min(span, doc->size() - at), words.substr(from, span));
      return;
    }
    case 1:  // a short sentence put in
      doc->insert(at, SentenceFrom(words, state));
      return;
    default:  // a few bytes cut
      doc->erase(at, std::min<std::size_t>(1 + BelowOf(state, 20), doc->size() - at));
      return;
  }
}

void MakeVersions(std::int64_t length, std::vector<unsigned char>* out) {
  const std::size_t piece = PieceOf(length);
  std::vector<unsigned char> first;
  MakeEnglishLikeText(static_cast<std::int64_t>(piece), &first);
  std::string doc(first.begin(), first.end());
  // A copy that stays as it is while doc is edited, so later insertions still draw on the first
  // version's words.
  const std::string words = doc;
  std::uint64_t state = kVersionSeed;
  while (static_cast<std::int64_t>(out->size()) < length) {
    AppendCut(doc, length, out);
    // Edits come after the append, so the first version goes out unedited and each later one
    // builds on the last.
    for (int e = 0; e < kEditsPerVersion && !doc.empty(); ++e) EditOnce(words, &state, &doc);
  }
}

constexpr std::array<const char*, 5> kServices = {"api-gateway", "scheduler", "db-pool", "auth",
                                                  "cache"};
// Repeated entries weight the draw: GET comes up about half the time, and status 200 below about
// three times in five.
constexpr std::array<const char*, 4> kMethods = {"GET", "GET", "POST", "PUT"};
constexpr std::array<const char*, 4> kPaths = {"/v1/items/", "/v1/users/", "/v1/orders/",
                                               "/healthz?probe="};
constexpr std::array<int, 5> kStatuses = {200, 200, 200, 404, 503};

// One line of a template drawn at random, at `ms` milliseconds into the day.
std::string LogLine(std::uint64_t* state, std::uint64_t ms) {
  char stamp[40];
  // For example, 3723004 ms prints as 01:02:03.004.
  std::snprintf(stamp, sizeof stamp, "2026-11-03T%02u:%02u:%02u.%03uZ",
                static_cast<unsigned>(ms / 3600000 % 24), static_cast<unsigned>(ms / 60000 % 60),
                static_cast<unsigned>(ms / 1000 % 60), static_cast<unsigned>(ms % 1000));
  const auto id = static_cast<unsigned>(NextRandom(state));
  const auto number = static_cast<unsigned>(BelowOf(state, 100000));
  // One draw feeds several fields, which therefore vary together: 123 gives bytes=4551 and ms=33
  // in the request line, or a miss with ttl=240 in the cache line.
  const auto small = static_cast<unsigned>(BelowOf(state, 1000));
  char line[256];
  switch (BelowOf(state, 5)) {
    case 0:
      std::snprintf(line, sizeof line,
                    "%s INFO  %s request id=%08x method=%s path=%s%u status=%d bytes=%u ms=%u\n",
                    stamp, kServices[0], id, kMethods[BelowOf(state, 4)],
                    kPaths[BelowOf(state, 4)], number, kStatuses[BelowOf(state, 5)], small * 37,
                    small % 90);
      break;
    case 1:
      std::snprintf(line, sizeof line, "%s WARN  %s job=%08x retry=%u after_ms=%u\n", stamp,
                    kServices[1], id, small % 5, number % 30000);
      break;
    case 2:
      std::snprintf(line, sizeof line,
                    "%s ERROR %s connection to 10.0.%u.%u:5432 lost after %u ms (attempt %u)\n",
                    stamp, kServices[2], small % 8, small % 250, number, small % 4 + 1);
      break;
    case 3:
      std::snprintf(line, sizeof line, "%s INFO  %s user=u%06u login ok session=%08x\n", stamp,
                    kServices[3], number, id);
      break;
    default:
      std::snprintf(line, sizeof line, "%s DEBUG %s %s key=item:%u ttl=%u\n", stamp, kServices[4],
                    small % 3 == 0 ? "miss" : "hit", number, 60 * (small % 10 + 1));
      break;
  }
  return line;
}

void MakeLogs(std::int64_t length, std::vector<unsigned char>* out) {
  std::uint64_t state = kLogSeed;
  std::uint64_t ms = 0;
  while (static_cast<std::int64_t>(out->size()) < length) {
    // Steps by 0 to 39 ms, so neighbouring lines can share a timestamp.
    ms += BelowOf(&state, 40);
    AppendCut(LogLine(&state, ms), length, out);
  }
}

}  // namespace

bool MakeGeneratedText(std::string_view name, std::int64_t length,
                       std::vector<unsigned char>* out) {
  // Cleared before the name is looked at, so an unknown name leaves the output empty.
  out->clear();
  out->reserve(static_cast<std::size_t>(length));
  if (name == "genomes") MakeGenomes(length, out);
  else if (name == "versions") MakeVersions(length, out);
  else if (name == "logs") MakeLogs(length, out);
  else return false;
  return true;
}

}  // namespace tesserine_bench
