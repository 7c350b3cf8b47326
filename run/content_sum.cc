/*
 * Reduces content to its size and a 64-bit XXH3 checksum, and writes that checksum as 16
 * lower-case hex digits and parses it back.
 */
#include "run/content_sum.h"

// Header only: the build needs no library of xxHash's for any platform.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstddef>

namespace qx {

ContentSum contentSum(std::string_view bytes) {
  return {bytes.size(), XXH3_64bits(bytes.data(), bytes.size())};
}

std::string hashText(uint64_t hash) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, four bits per digit, keeping leading zeros: 255 gives
  // "00000000000000ff".
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<size_t>(i)] = kDigits[hash & 15];
  return text;
}

std::optional<uint64_t> hashFromText(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  uint64_t hash = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    // Upper-case hex is refused, so only hashText's own form parses.
    if (digit < 0) return std::nullopt;
    hash = (hash << 4) | static_cast<uint64_t>(digit);
  }
  return hash;
}

}  // namespace qx
