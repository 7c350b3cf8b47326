// Finding many keywords in one pass over a text.
//
// A KeywordSet answers, for a whole set of keywords at once, what findText
// with its ignore-case flag answers for one: occurrences that start at a
// character boundary (a byte of 0x80 or above starts a two-byte character),
// compared with ASCII capitals folded. It skips through the text by blocks of
// two or three bytes (the Wu-Manber scheme), so text that holds none of the keywords is
// passed over several bytes at a time.
#ifndef QX_TEXT_KEYWORD_SET_H_
#define QX_TEXT_KEYWORD_SET_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace qx {

class KeywordSet {
 public:
  // Keywords must not be empty. Their index in this list names them in hits.
  explicit KeywordSet(const std::vector<Text>& keywords);

  size_t size() const { return keywords_.size(); }
  const Text& keyword(size_t index) const { return keywords_[index]; }

  // Calls onHit(position, index) (position 0-based) for every occurrence of
  // every keyword that starts at a character boundary, by ascending position;
  // stops early when onHit returns false.
  template <typename OnHit>
  void scan(std::string_view text, OnHit&& onHit) const;

  bool containsAny(std::string_view text) const {
    bool found = false;
    scan(text, [&found](size_t, size_t) {
      found = true;
      return false;
    });
    return found;
  }

 private:
  static unsigned char fold(unsigned char c) { return kFold[c]; }
  // The hash of the block of kBlockBytes bytes that ends at p: exact for two
  // bytes, mixed into kHashBits for more.
  template <size_t kBlockBytes>
  static size_t blockHash(const char* p) {
    uint32_t v = 0;
    for (size_t j = kBlockBytes; j-- > 0;)
      v = (v << 8) | fold(static_cast<unsigned char>(*(p - j)));
    if constexpr (kBlockBytes == 2) return v;
    return (v * 2654435761u) >> (32 - kHashBits);
  }
  size_t blockHash(const char* p) const {
    switch (block_) {
      case 2:
        return blockHash<2>(p);
      case 3:
        return blockHash<3>(p);
      default:
        return blockHash<4>(p);
    }
  }
  template <size_t kBlockBytes, typename OnHit>
  void scanBlocks(std::string_view text, OnHit& onHit) const;

  static constexpr unsigned kHashBits = 16;
  bool matchesAt(std::string_view text, size_t start, size_t index) const;

  static const std::array<unsigned char, 256> kFold;

  std::vector<Text> keywords_;  // as given
  std::vector<Text> folded_;    // with A-Z folded
  size_t minLength_ = 0;
  size_t block_ = 2;  // bytes per block: 3 pays off for long, mostly ASCII keywords
  // How far the window may move when its last block_ bytes hash to h.
  std::vector<uint16_t> shift_;
  // Keywords whose first minLength_ bytes end in a block hashing to h: the
  // candidates when the shift is 0 (hashes may collide; candidates are verified). Stored as [begin,
  // end) into candidates_.
  std::vector<uint32_t> candidateBegin_;
  std::vector<uint32_t> candidates_;
};

template <typename OnHit>
void KeywordSet::scan(std::string_view text, OnHit&& onHit) const {
  if (keywords_.empty() || text.size() < minLength_) return;
  if (minLength_ < block_) {
    BoundaryTracker boundaries(text);
    for (size_t i = 0; i < text.size(); ++i) {
      for (size_t k = 0; k < keywords_.size(); ++k) {
        if (matchesAt(text, i, k) && boundaries.isBoundary(i) && !onHit(i, k)) return;
      }
    }
    return;
  }
  switch (block_) {
    case 2:
      scanBlocks<2>(text, onHit);
      break;
    case 3:
      scanBlocks<3>(text, onHit);
      break;
    default:
      scanBlocks<4>(text, onHit);
      break;
  }
}

template <size_t kBlockBytes, typename OnHit>
void KeywordSet::scanBlocks(std::string_view text, OnHit& onHit) const {
  const size_t m = minLength_;
  BoundaryTracker boundaries(text);
  const char* data = text.data();
  size_t i = m - 1;  // the last byte of the window
  while (i < text.size()) {
    const size_t h = blockHash<kBlockBytes>(data + i);
    const uint16_t s = shift_[h];
    if (s != 0) {
      i += s;
      continue;
    }
    const size_t start = i + 1 - m;
    bool boundaryKnown = false;
    bool boundary = false;
    for (uint32_t c = candidateBegin_[h]; c < candidateBegin_[h + 1]; ++c) {
      const size_t k = candidates_[c];
      if (!matchesAt(text, start, k)) continue;
      if (!boundaryKnown) {
        boundary = boundaries.isBoundary(start);
        boundaryKnown = true;
      }
      if (boundary && !onHit(start, k)) return;
    }
    ++i;
  }
}

}  // namespace qx

#endif  // QX_TEXT_KEYWORD_SET_H_
