#include "text/script_encoding.h"

#include <cstddef>

#include "platform/encoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {
namespace {

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16Le = "\xFF\xFE";
constexpr std::string_view kBomUtf16Be = "\xFE\xFF";

std::string_view bomOf(ScriptEncoding encoding) {
  switch (encoding) {
    case ScriptEncoding::kUtf8Bom:
      return kBomUtf8;
    case ScriptEncoding::kUtf16Le:
      return kBomUtf16Le;
    case ScriptEncoding::kUtf16Be:
      return kBomUtf16Be;
    case ScriptEncoding::kGbk:
    case ScriptEncoding::kUtf8:
      break;
  }
  return {};
}

Charset charsetOf(ScriptEncoding encoding) {
  switch (encoding) {
    case ScriptEncoding::kUtf16Le:
      return Charset::kUtf16Le;
    case ScriptEncoding::kUtf16Be:
      return Charset::kUtf16Be;
    case ScriptEncoding::kGbk:
      return Charset::kGb18030;
    case ScriptEncoding::kUtf8:
    case ScriptEncoding::kUtf8Bom:
      break;
  }
  return Charset::kUtf8;
}

// The index of the first byte at or after `from` that is not ASCII, or n.
size_t skipAscii(const unsigned char* p, size_t from, size_t n) {
#if defined(__SSE2__)
  for (; from + 16 <= n; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    const int high = _mm_movemask_epi8(v);
    if (high != 0) return from + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
#endif
  while (from < n && p[from] < 0x80) ++from;
  return from;
}

// Characters that real script text holds beyond ASCII: CJK ideographs, their
// punctuation, kana and radicals, full-width forms, general punctuation and
// the symbol blocks, and everything past the BMP (emoji). GBK bytes that
// happen to be valid UTF-8 mostly decode to two-byte characters (Latin-1
// letters to Arabic), which are not here, and otherwise scatter over the BMP.
bool looksLikeText(char32_t c) {
  return (c >= 0x2000 && c <= 0x206F) || (c >= 0x2100 && c <= 0x27BF) ||
         (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || c >= 0x10000;
}

// True when the bytes are valid UTF-8 and their multi-byte characters look
// like text (see looksLikeText): more than twice as many do as do not.
bool looksLikeUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t textLike = 0;
  size_t other = 0;
  for (size_t i = skipAscii(p, 0, n); i < n; i = skipAscii(p, i, n)) {
    char32_t c = 0;
    const size_t length = utf8SequenceAt(bytes, i, &c);
    if (length == 0) return false;
    ++(looksLikeText(c) ? textLike : other);
    i += length;
  }
  return textLike > 2 * other;
}

}  // namespace

std::string_view encodingName(ScriptEncoding encoding) {
  switch (encoding) {
    case ScriptEncoding::kGbk:
      return "gbk";
    case ScriptEncoding::kUtf8:
      return "utf-8";
    case ScriptEncoding::kUtf8Bom:
      return "utf-8-bom";
    case ScriptEncoding::kUtf16Le:
      return "utf-16le";
    case ScriptEncoding::kUtf16Be:
      return "utf-16be";
  }
  return "gbk";
}

std::optional<EncodingChoice> encodingChoiceFromName(std::string_view name) {
  std::string folded;
  for (const char c : name) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
  if (folded == "auto") return EncodingChoice::kAuto;
  if (folded == "gbk") return EncodingChoice::kGbk;
  if (folded == "utf-8" || folded == "utf8") return EncodingChoice::kUtf8;
  return std::nullopt;
}

ScriptEncoding detectScriptEncoding(std::string_view bytes, EncodingChoice choice) {
  if (choice == EncodingChoice::kGbk) return ScriptEncoding::kGbk;
  if (bytes.starts_with(kBomUtf8)) return ScriptEncoding::kUtf8Bom;
  if (bytes.starts_with(kBomUtf16Le)) return ScriptEncoding::kUtf16Le;
  if (bytes.starts_with(kBomUtf16Be)) return ScriptEncoding::kUtf16Be;
  if (choice == EncodingChoice::kUtf8) return ScriptEncoding::kUtf8;
  return looksLikeUtf8(bytes) ? ScriptEncoding::kUtf8 : ScriptEncoding::kGbk;
}

std::optional<std::string> decodeScript(std::string_view bytes, ScriptEncoding encoding) {
  if (encoding == ScriptEncoding::kGbk) return std::string(bytes);
  const std::string_view bom = bomOf(encoding);
  if (!bytes.starts_with(bom)) return std::nullopt;
  const std::string_view body = bytes.substr(bom.size());
  const Charset charset = charsetOf(encoding);
  std::optional<std::string> text = transcode(body, charset, Charset::kGb18030);
  // Written back unchanged, the script must be the same bytes: whatever the
  // conversion libraries would normalise is left to the byte conversion.
  if (!text || transcode(*text, Charset::kGb18030, charset) != body) return std::nullopt;
  return text;
}

std::optional<std::string> encodeScript(std::string_view text, ScriptEncoding encoding) {
  if (encoding == ScriptEncoding::kGbk) return std::string(text);
  std::optional<std::string> body = transcode(text, Charset::kGb18030, charsetOf(encoding));
  if (!body) return std::nullopt;
  return std::string(bomOf(encoding)) + *body;
}

std::string scriptToUtf8Lossy(std::string_view bytes, ScriptEncoding encoding) {
  const std::string_view bom = bomOf(encoding);
  if (encoding == ScriptEncoding::kGbk || !bytes.starts_with(bom)) return gbkToUtf8Lossy(bytes);
  const std::string_view body = bytes.substr(bom.size());
  if (encoding == ScriptEncoding::kUtf8 || encoding == ScriptEncoding::kUtf8Bom) {
    return sanitizeUtf8(body);
  }
  if (auto utf8 = transcode(body, charsetOf(encoding), Charset::kUtf8)) return *utf8;
  return gbkToUtf8Lossy(bytes);
}

}  // namespace qx
