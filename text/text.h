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

// Position of the first occurrence of key at or after byte `start` (any start
// <= 1 means byte 1), or -1. An empty key yields 1 unless the span searched is
// empty. The result counts from the first byte of the whole text.
int64_t findText(std::string_view text, std::string_view key, int64_t start, bool ignoreCase);
inline int64_t findText(std::string_view text, std::string_view key, bool ignoreCase) {
  return findText(text, key, 1, ignoreCase);
}

// Position of the last occurrence of key (occurrences may overlap), or -1.
int64_t findTextReverse(std::string_view text, std::string_view key, bool ignoreCase);

// The text with every non-overlapping occurrence of key replaced, left to
// right; an inserted replacement is never searched again. A dangling lead byte
// at the very end is copied as it is.
Text replaceSubtext(std::string_view text, std::string_view key, std::string_view replacement,
                    bool caseSensitive);

// Removes n bytes at position p (clamped to 1..length+1) and inserts replacement there.
Text replaceRange(std::string_view text, int64_t p, int64_t n, std::string_view replacement);

// Splits at a byte-exact separator: empty pieces between separators remain, an
// empty last piece is dropped, and the empty text gives no piece at all.
TextArray splitText(std::string_view text, std::string_view separator);

// "%d" for integers, "%.13g" for reals.
Text numberToText(int64_t value);
Text numberToText(double value);

// The bytes before the first NUL, or all of them when there is none.
Text bytesToText(const Bytes& bytes);
inline Bytes textToBytes(const Text& text) {
  return text;
}

// True when the byte at index i (0-based) of text starts a two-byte character.
inline bool isLeadByte(unsigned char byte) {
  return byte >= 0x80;
}

}  // namespace qx

#endif  // QX_TEXT_TEXT_H_
