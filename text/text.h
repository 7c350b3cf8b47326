// Byte-text operations on GBK script text.
//
// A Text is a byte string in the GBK code page. Positions are 1-based byte
// positions, lengths are byte counts, and a search that finds nothing yields -1.
// The operations that step through a text (findText, findTextReverse,
// replaceSubtext, splitText) treat a byte of 0x80 or above as the first byte of
// a two-byte character, so a match never starts on the second byte of one. The
// cutting operations (textLeft, textRight, textMid, replaceRange) count bytes and
// may split a character. Case folding, where asked for, folds only the ASCII
// capitals A-Z, byte by byte, independent of the locale.
#ifndef QX_TEXT_TEXT_H_
#define QX_TEXT_TEXT_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

using Text = std::string;
using TextArray = std::vector<Text>;
// Raw file content; unlike a Text it may hold NUL bytes.
using Bytes = std::string;

inline int64_t textLength(std::string_view text) {
  return static_cast<int64_t>(text.size());
}

// The first n bytes; empty when n <= 0, the whole text when n >= its length.
Text textLeft(std::string_view text, int64_t n);
// The last n bytes; empty when n <= 0, the whole text when n >= its length.
Text textRight(std::string_view text, int64_t n);
// Up to n bytes from position p; empty when p < 1, p > length or n <= 0.
Text textMid(std::string_view text, int64_t p, int64_t n);

// How a search compares the key with the text: byte for byte, or with the
// capitals A-Z folded to small letters on both sides.
enum class Case { kExact, kFold };

// Position of the first occurrence of key at or after byte `start` (any start
// <= 1 means byte 1), or -1. An empty key yields 1 unless the span searched is
// empty. The result counts from the first byte of the whole text.
int64_t findText(std::string_view text, std::string_view key, int64_t start, Case letterCase);
inline int64_t findText(std::string_view text, std::string_view key, Case letterCase) {
  return findText(text, key, 1, letterCase);
}

// Position of the last occurrence of key (occurrences may overlap), or -1.
int64_t findTextReverse(std::string_view text, std::string_view key, Case letterCase);

// The text with every non-overlapping occurrence of key replaced, left to
// right; an inserted replacement is never searched again. A dangling lead byte
// at the very end is copied as it is.
Text replaceSubtext(std::string_view text, std::string_view key, std::string_view replacement,
                    Case letterCase);

// Removes n bytes at position p (clamped to 1..length+1) and inserts replacement there.
Text replaceRange(std::string_view text, int64_t p, int64_t n, std::string_view replacement);

// Splits at a byte-exact separator: empty pieces between separators remain, an
// empty last piece is dropped, and the empty text gives no piece at all.
TextArray splitText(std::string_view text, std::string_view separator);
// The same pieces handed one by one to onPiece(view) as views into text, without a list.
template <typename OnPiece>
void forEachPiece(std::string_view text, std::string_view separator, OnPiece&& onPiece);

// "%d" for integers, "%.13g" for reals.
Text numberToText(int64_t value);
Text numberToText(double value);

// The bytes before the first NUL, or all of them when there is none.
Text bytesToText(const Bytes& bytes);

// True when a byte starts a two-byte character.
inline bool isLeadByte(unsigned char byte) {
  return byte >= 0x80;
}

// Tracks where characters start in a text stepped from a given byte, for
// positions asked in ascending order, in linear time overall. A byte below
// 0x80 always ends a character, so the byte after it starts one; between such
// a start and the position asked lies a run of lead-range bytes that pair off.
class BoundaryTracker {
 public:
  // `from` (0-based) is taken as a character start, as a scan that begins there does.
  explicit BoundaryTracker(std::string_view text, size_t from = 0) : text_(text), floor_(from) {}

  // True when a character starts at position (0-based, not before `from`).
  // Positions must not decrease from one call to the next.
  bool isBoundary(size_t position) {
    size_t start = position;
    while (start > floor_ && isLeadByte(static_cast<unsigned char>(text_[start - 1]))) --start;
    if ((position - start) % 2 != 0) {
      // The byte before is then a character's first: later questions need
      // not walk back past it, so a long run of two-byte characters costs
      // its length, not its length squared.
      floor_ = position - 1;
      return false;
    }
    floor_ = position;
    return true;
  }

 private:
  std::string_view text_;
  size_t floor_;  // a known character start at or before every position asked so far
};

template <typename OnPiece>
void forEachPiece(std::string_view text, std::string_view separator, OnPiece&& onPiece) {
  if (text.empty()) return;
  if (separator.empty()) {
    onPiece(text);
    return;
  }
  // Candidates are found by the separator's first byte; the byte after a
  // separator starts a character, as it does when the text is stepped through.
  const size_t k = separator.size();
  size_t pieceStart = 0;
  size_t p = 0;
  BoundaryTracker boundaries(text, 0);
  while (p + k <= text.size()) {
    const void* hit = std::memchr(text.data() + p, separator[0], text.size() - k - p + 1);
    if (hit == nullptr) break;
    const size_t q = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (std::memcmp(text.data() + q, separator.data(), k) != 0 || !boundaries.isBoundary(q)) {
      p = q + 1;
      continue;
    }
    onPiece(text.substr(pieceStart, q - pieceStart));
    p = pieceStart = q + k;
    boundaries = BoundaryTracker(text, p);
  }
  if (pieceStart < text.size()) onPiece(text.substr(pieceStart));
}

}  // namespace qx

#endif  // QX_TEXT_TEXT_H_
