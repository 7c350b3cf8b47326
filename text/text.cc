#include "text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {
namespace {

inline unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}

// Eight bytes with each of A-Z made small, the others as they are. A byte's
// low seven bits plus 0x3F carry into its top bit when they are at least 'A',
// plus 0x25 when they are above 'Z'; no sum leaves its byte.
inline uint64_t foldWord(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kTops = kOnes * 0x80;
  const uint64_t low = x & ~kTops;
  const uint64_t capital = (low + kOnes * (0x80 - 'A')) & ~(low + kOnes * (0x80 - 'Z' - 1)) & ~x;
  return x | ((capital & kTops) >> 2);
}

inline uint64_t wordAt(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Compares key.size() bytes at text[pos] with key, eight at a time where the
// key is long enough (the last eight bytes may overlap the ones before).
inline bool matchesAt(std::string_view text, size_t pos, std::string_view key, Case letterCase) {
  if (letterCase == Case::kExact)
    return std::memcmp(text.data() + pos, key.data(), key.size()) == 0;
  const char* t = text.data() + pos;
  const size_t k = key.size();
  if (k < 8) {
    for (size_t i = 0; i < k; ++i) {
      if (fold(static_cast<unsigned char>(t[i])) != fold(static_cast<unsigned char>(key[i]))) {
        return false;
      }
    }
    return true;
  }
  for (size_t i = 0; i + 8 <= k; i += 8) {
    if (foldWord(wordAt(t + i)) != foldWord(wordAt(key.data() + i))) return false;
  }
  return foldWord(wordAt(t + k - 8)) == foldWord(wordAt(key.data() + k - 8));
}

// The first index in [from, end) whose byte is the small letter `letter` or
// its capital, or end. The two differ in the 0x20 bit only, and no other byte
// gives the letter with that bit set, so 16 bytes are tried at a time.
inline size_t findLetter(const unsigned char* t, size_t from, size_t end, unsigned char letter) {
  size_t p = from;
#if defined(__SSE2__)
  const __m128i bit = _mm_set1_epi8(0x20);
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(letter));
  for (; p + 16 <= end; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, bit), wanted));
    if (hits != 0) return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  while (p < end && (t[p] | 0x20) != letter) ++p;
  return p;
}

// Width of the character that starts at text[pos]: 2 for a lead byte, else 1.
inline size_t charWidth(std::string_view text, size_t pos) {
  return isLeadByte(static_cast<unsigned char>(text[pos])) ? 2 : 1;
}

// Calls onMatch(index) for every occurrence of key that starts at a character
// boundary of a scan from byte `from` (0-based), in order, until onMatch
// returns false. Candidates are found by their first byte, then checked.
template <typename OnMatch>
void scan(std::string_view text, std::string_view key, size_t from, Case letterCase,
          OnMatch onMatch) {
  const size_t k = key.size();
  if (k > text.size() || from > text.size() - k) return;
  const size_t last = text.size() - k;  // last index a match may start at
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char first = static_cast<unsigned char>(key[0]);
  const unsigned char folded = fold(first);
  // A letter is looked for in both cases; any other byte folds to itself only.
  const bool letter = letterCase == Case::kFold && folded >= 'a' && folded <= 'z';
  BoundaryTracker boundaries(text, from);
  for (size_t p = from; p <= last; ++p) {
    if (letter) {
      p = findLetter(t, p, last + 1, folded);
      if (p > last) return;
    } else {
      const void* hit = std::memchr(t + p, first, last - p + 1);
      if (hit == nullptr) return;
      p = static_cast<size_t>(static_cast<const unsigned char*>(hit) - t);
    }
    if (matchesAt(text, p, key, letterCase) && boundaries.isBoundary(p) && !onMatch(p)) return;
  }
}

}  // namespace

Text textLeft(std::string_view text, int64_t n) {
  if (n <= 0) return {};
  return Text(text.substr(0, static_cast<size_t>(n)));
}

Text textRight(std::string_view text, int64_t n) {
  if (n <= 0) return {};
  if (n >= textLength(text)) return Text(text);
  return Text(text.substr(text.size() - static_cast<size_t>(n)));
}

Text textMid(std::string_view text, int64_t p, int64_t n) {
  if (p < 1 || p > textLength(text) || n <= 0) return {};
  return Text(text.substr(static_cast<size_t>(p - 1), static_cast<size_t>(n)));
}

int64_t findText(std::string_view text, std::string_view key, int64_t start, Case letterCase) {
  const int64_t first = start <= 1 ? 1 : start;
  if (first > textLength(text)) return -1;
  if (key.empty()) return 1;
  int64_t found = -1;
  scan(text, key, static_cast<size_t>(first - 1), letterCase, [&](size_t p) {
    found = static_cast<int64_t>(p) + 1;
    return false;
  });
  return found;
}

int64_t findTextReverse(std::string_view text, std::string_view key, Case letterCase) {
  if (text.empty()) return -1;
  if (key.empty()) return 1;
  int64_t found = -1;
  scan(text, key, 0, letterCase, [&](size_t p) {
    found = static_cast<int64_t>(p) + 1;
    return true;
  });
  return found;
}

Text replaceSubtext(std::string_view text, std::string_view key, std::string_view replacement,
                    Case letterCase) {
  if (text.empty() || key.empty()) return Text(text);
  Text out;
  out.reserve(text.size());
  size_t p = 0;
  while (p + key.size() <= text.size()) {
    if (matchesAt(text, p, key, letterCase)) {
      out.append(replacement);
      p += key.size();
    } else {
      const size_t w = std::min(charWidth(text, p), text.size() - p);
      out.append(text.substr(p, w));
      p += w;
    }
  }
  out.append(text.substr(p));
  return out;
}

Text replaceRange(std::string_view text, int64_t p, int64_t n, std::string_view replacement) {
  const int64_t length = textLength(text);
  int64_t q = p < 1 ? 1 : (p > length + 1 ? length + 1 : p);
  const size_t at = static_cast<size_t>(q - 1);
  const size_t removed = n <= 0 ? 0 : std::min(static_cast<size_t>(n), text.size() - at);
  Text out;
  out.reserve(text.size() - removed + replacement.size());
  out.append(text.substr(0, at));
  out.append(replacement);
  out.append(text.substr(at + removed));
  return out;
}

TextArray splitText(std::string_view text, std::string_view separator) {
  TextArray pieces;
  forEachPiece(text, separator, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
  return pieces;
}

Text numberToText(int64_t value) {
  return std::to_string(value);
}

Text numberToText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.13g", value);
  return buffer;
}

Text bytesToText(const Bytes& bytes) {
  const size_t nul = bytes.find('\0');
  return nul == Bytes::npos ? bytes : bytes.substr(0, nul);
}

}  // namespace qx
