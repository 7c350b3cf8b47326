// What the encoding layer offers on every system, built on its conversions.
#include "platform/encoding.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qx {

// The literal is printed to stderr before aborting, so the failing entry of a table can be found.
std::string gbk(std::string_view utf8Literal) {
  auto converted = utf8ToGbk(utf8Literal);
  if (!converted) {
    std::fprintf(stderr, "internal error: literal without GBK form: %.*s\n",
                 static_cast<int>(utf8Literal.size()), utf8Literal.data());
    std::abort();
  }
  return *converted;
}

// The lead byte fixes the length and the payload bits, and may narrow the range of the second
// byte; each continuation byte then adds six bits. For "\xC2\x80", c starts at 0x02 and becomes
// (0x02 << 6) | 0x00 = 0x80.
size_t utf8SequenceAt(std::string_view bytes, size_t at, char32_t* c) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const unsigned char lead = p[at];
  size_t length;
  unsigned char low = 0x80;  // the range the second byte must lie in
  unsigned char high = 0xBF;
  // C0 and C1 are left out, since they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    *c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    *c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    *c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Needs at < size. n - at < length catches a sequence cut off by the end of the bytes.
  if (n - at < length || p[at + 1] < low || p[at + 1] > high) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((p[at + k] & 0xC0) != 0x80) return 0;
    *c = (*c << 6) | (p[at + k] & 0x3F);
  }
  return length;
}

bool isValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // ASCII is stepped over here, which keeps utf8SequenceAt's precondition that its byte is not
    // ASCII.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c = 0;
    const size_t length = utf8SequenceAt(bytes, i, &c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace qx
