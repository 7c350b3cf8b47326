// Finding many keywords in one pass over a text.
//
// A KeywordSet answers, for a whole set of keywords at once, what findText
// with its ignore-case flag answers for one: occurrences that start at a
// character boundary (a byte of 0x80 or above starts a two-byte character),
// compared with ASCII capitals folded.
//
// The search is a filter followed by a check. Each keyword is known by a
// fingerprint: up to four bytes of it, taken where they are rarest in script
// text. Keywords are grouped in eight buckets; for each fingerprint byte a
// pair of 16-entry tables (indexed by the byte's low and high four bits) says
// which buckets may hold that byte there. Looking the tables up for 16 or 32
// positions at once with byte shuffles passes over text that holds none of
// the fingerprints at several bytes per cycle; only where all bytes agree are
// the bucket's keywords compared in full.
#ifndef QX_TEXT_KEYWORD_SET_H_
#define QX_TEXT_KEYWORD_SET_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text.h"

namespace qx {

class KeywordSet {
 public:
  // How the filter looks at the text. All find the same candidates; the
  // vector ones need the processor to have the instructions.
  enum class Filter { kPortable, kSsse3, kAvx2 };
  static bool supports(Filter filter);
  static Filter bestFilter();

  // Keywords must not be empty, and there may be at most 64 of them (callers
  // keep a bit per keyword). Their index in this list names them in hits.
  explicit KeywordSet(const std::vector<Text>& keywords, Filter filter = bestFilter());

  size_t size() const { return keywords_.size(); }
  const Text& keyword(size_t index) const { return keywords_[index]; }

  // Calls onHit(position, index) (position 0-based) for every occurrence of
  // every keyword that starts at a character boundary, by ascending position
  // (and ascending index at one position); stops early when onHit returns false.
  template <typename OnHit>
  void scan(std::string_view text, OnHit&& onHit) const {
    const uint64_t all = ~uint64_t{0};
    scanWanted(text, all, onHit);
  }

  // As scan, for the keywords whose bit is set in `wanted` only, which onHit
  // may clear as it learns what it needed: a keyword no longer wanted costs
  // the filter's look at the text and no comparison. Stops early when onHit
  // returns false or nothing is wanted any more.
  template <typename OnHit>
  void scanWanted(std::string_view text, const uint64_t& wanted, OnHit&& onHit) const;

  // Bit k set when keyword k occurs in the text (at a character boundary):
  // what scan finds, without positions or order, and so cheaper.
  uint64_t occurring(std::string_view text) const;

  bool containsAny(std::string_view text) const {
    bool found = false;
    scan(text, [&found](size_t, size_t) {
      found = true;
      return false;
    });
    return found;
  }

  // The filter's tables: bit b of low[j][c & 15] & high[j][c >> 4] is set
  // when byte c may be byte j of the fingerprint of a keyword in bucket b.
  struct Masks {
    std::array<std::array<uint8_t, 16>, 4> low{};
    std::array<std::array<uint8_t, 16>, 4> high{};
    size_t width = 0;  // fingerprint bytes, 1 to 4
  };
  // A fingerprint position where the buckets in `buckets` all agree.
  struct Candidate {
    size_t position;
    unsigned buckets;
  };
  // Examines the fingerprint positions from `from` on, of `count` in all (a
  // fingerprint fits at 0 .. count - 1), writing candidates to `out` by
  // ascending position. Stops once kBatch candidates are written (a block
  // may add up to 31 more) and returns the next position to examine.
  static constexpr size_t kBatch = 64;
  static constexpr size_t kBufferSize = kBatch + 32;
  using FilterFunction = size_t (*)(const Masks& masks, const unsigned char* text, size_t from,
                                    size_t count, Candidate* out, size_t* written);

 private:
  static constexpr size_t kBuckets = 8;
  struct Hit {
    size_t position;
    size_t index;
    bool operator<(const Hit& other) const {
      return position != other.position ? position < other.position : index < other.index;
    }
  };

  static unsigned char fold(unsigned char c) { return kFold[c]; }
  bool matchesAt(std::string_view text, size_t start, size_t index) const;
  // Calls onMatch(start, index) for each wanted keyword of the candidate's
  // buckets whose fingerprint is there and which matches in full (character
  // boundaries not yet asked about).
  template <typename OnMatch>
  void forEachMatch(std::string_view text, const Candidate& candidate, uint64_t wanted,
                    OnMatch&& onMatch) const;
  void check(std::string_view text, const Candidate& candidate, uint64_t wanted,
             std::vector<Hit>& hits) const;
  template <typename OnHit>
  static bool report(std::vector<Hit>& hits, size_t before, const uint64_t& wanted,
                     BoundaryTracker& boundaries, OnHit& onHit);

  static const std::array<unsigned char, 256> kFold;

  std::vector<Text> keywords_;  // as given
  std::vector<Text> folded_;    // with A-Z folded
  // For each keyword, 0x20 where its folded byte is a letter, else 0: a text
  // byte t matches folded byte f when (t | this) == f.
  std::vector<Text> letters_;
  std::vector<size_t> offset_;   // where each keyword's fingerprint starts in it
  std::vector<uint32_t> print_;  // each keyword's fingerprint, as looseWord gives it
  // A bit for each fingerprint's hash (printHash): most candidates the filter
  // lets through hold none of the fingerprints and are let go with one look.
  std::array<uint64_t, 64> printBits_{};
  std::array<std::vector<uint32_t>, kBuckets> buckets_;
  std::array<uint64_t, kBuckets> bucketKeywords_{};  // bit k set for the keywords of each
  size_t minLength_ = 0;
  size_t maxOffset_ = 0;
  Masks masks_;
  FilterFunction filter_ = nullptr;
};

template <typename OnHit>
void KeywordSet::scanWanted(std::string_view text, const uint64_t& wanted, OnHit&& onHit) const {
  if (keywords_.empty() || text.size() < minLength_ || wanted == 0) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t count = text.size() - masks_.width + 1;
  BoundaryTracker boundaries(text);
  Candidate candidates[kBufferSize];
  std::vector<Hit> hits;  // found, not yet reported
  for (size_t next = 0; next < count;) {
    size_t written = 0;
    next = filter_(masks_, bytes, next, count, candidates, &written);
    for (size_t c = 0; c < written; ++c) check(text, candidates[c], wanted, hits);
    // A candidate still to come is at `next` or later, so its keyword starts
    // at next - maxOffset_ or later: hits before that are in their order.
    const size_t before = next >= count ? SIZE_MAX : next - std::min(next, maxOffset_);
    if (!hits.empty() && !report(hits, before, wanted, boundaries, onHit)) return;
    if (wanted == 0) return;
  }
}

template <typename OnHit>
bool KeywordSet::report(std::vector<Hit>& hits, size_t before, const uint64_t& wanted,
                        BoundaryTracker& boundaries, OnHit& onHit) {
  std::sort(hits.begin(), hits.end());
  size_t done = 0;
  bool go = true;
  size_t lastPosition = SIZE_MAX;
  bool boundary = false;
  for (; done < hits.size() && hits[done].position < before; ++done) {
    const Hit& hit = hits[done];
    if (hit.position != lastPosition) {
      boundary = boundaries.isBoundary(hit.position);
      lastPosition = hit.position;
    }
    // Checked for each hit: onHit may have dropped the keyword since it was found.
    if (boundary && (wanted >> hit.index & 1) != 0 && !onHit(hit.position, hit.index)) {
      go = false;
      break;
    }
  }
  hits.erase(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(done));
  return go;
}

}  // namespace qx

#endif  // QX_TEXT_KEYWORD_SET_H_
