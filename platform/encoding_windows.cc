// GBK <-> UTF-8 through the Win32 code-page functions: GBK is code page 936
// (euro sign at 0x80 included), and every conversion goes by way of UTF-16.
#include "platform/encoding_windows.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/encoding.h"

namespace qx {
namespace {

constexpr UINT kGbk = 936;
constexpr UINT kGb18030 = 54936;

// Decodes bytes of a code page to UTF-16; nullopt on any invalid sequence.
std::optional<std::wstring> decode(UINT codePage, std::string_view in) {
  if (in.empty()) return std::wstring();
  const int size = static_cast<int>(in.size());
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), size, out.data(), n);
  return out;
}

// Encodes UTF-16 in a code page; nullopt when a character has no exact form
// there (no "best fit" look-alikes, no default character).
std::optional<std::string> encode(UINT codePage, std::wstring_view in) {
  if (in.empty()) return std::string();
  const int size = static_cast<int>(in.size());
  // UTF-8 has a form for every character: only an unpaired surrogate fails
  // there, and it takes no default character.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
  const int n =
      WideCharToMultiByte(codePage, flags, in.data(), size, nullptr, 0, nullptr, usedDefaultOut);
  if (n <= 0 || usedDefault) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, in.data(), size, out.data(), n, nullptr, usedDefaultOut);
  return out;
}

std::optional<std::string> convert(UINT to, UINT from, std::string_view in) {
  const auto wide = decode(from, in);
  if (!wide) return std::nullopt;
  return encode(to, *wide);
}

// The length of the sequence that the byte at the front of `in` starts, as a
// guess to try: the decoder decides whether it is valid.
size_t sequenceLength(UINT codePage, std::string_view in) {
  const auto lead = static_cast<unsigned char>(in[0]);
  size_t n = 1;
  if (codePage == CP_UTF8) {
    n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  } else if (IsDBCSLeadByteEx(codePage, lead)) {
    n = 2;
  }
  return n < in.size() ? n : in.size();
}

// Converts to UTF-8 sequence by sequence, writing each byte that starts no
// valid sequence as "\xNN".
std::string convertLossy(UINT from, std::string_view in) {
  if (auto whole = convert(CP_UTF8, from, in)) return *whole;
  std::string out;
  while (!in.empty()) {
    const size_t n = sequenceLength(from, in);
    if (auto piece = convert(CP_UTF8, from, in.substr(0, n))) {
      out += *piece;
      in.remove_prefix(n);
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(in[0]));
    out += escape;
    in.remove_prefix(1);
  }
  return out;
}

// UTF-16 bytes in the given order as the system's wide characters; nullopt
// for an odd count of bytes or an unpaired surrogate (which the exact
// conversions refuse everywhere else too).
std::optional<std::wstring> wideFromBytes(std::string_view in, bool bigEndian) {
  if (in.size() % 2 != 0) return std::nullopt;
  std::wstring out(in.size() / 2, L'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const auto first = static_cast<unsigned char>(in[2 * i]);
    const auto second = static_cast<unsigned char>(in[2 * i + 1]);
    out[i] = static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  if (!out.empty() && !encode(CP_UTF8, out)) return std::nullopt;
  return out;
}

std::string wideToBytes(std::wstring_view wide, bool bigEndian) {
  std::string out(wide.size() * 2, '\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<unsigned>(wide[i]);
    out[2 * i + (bigEndian ? 0 : 1)] = static_cast<char>(unit >> 8);
    out[2 * i + (bigEndian ? 1 : 0)] = static_cast<char>(unit & 0xFF);
  }
  return out;
}

// GB18030 (code page 54936) takes no flags on every system (Wine refuses
// the ones that make the conversion exact): it has a form for every
// character, so a conversion is exact when it converts back to its input.
// Where the system has no GB18030 (Wine has no table for it), GBK stands in:
// it is GB18030's two-byte part, and serves every script whose characters it
// holds; one with other characters (an emoji) then fails to decode and is
// converted as bytes.
bool haveGb18030() {
  static const bool have = [] {
    wchar_t wide[2];
    return MultiByteToWideChar(kGb18030, 0, "a", 1, wide, 2) == 1;
  }();
  return have;
}

std::string gb18030FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(kGb18030, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(kGb18030, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::optional<std::wstring> wideFromGb18030(std::string_view in) {
  if (in.empty()) return std::wstring();
  const int size = static_cast<int>(in.size());
  const int n = MultiByteToWideChar(kGb18030, 0, in.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(kGb18030, 0, in.data(), size, out.data(), n);
  if (gb18030FromWide(out) != in) return std::nullopt;
  return out;
}

std::optional<std::wstring> decodeCharset(Charset charset, std::string_view in) {
  switch (charset) {
    case Charset::kGb18030:
      return haveGb18030() ? wideFromGb18030(in) : decode(kGbk, in);
    case Charset::kUtf8:
      return decode(CP_UTF8, in);
    case Charset::kUtf16Le:
      return wideFromBytes(in, false);
    case Charset::kUtf16Be:
      return wideFromBytes(in, true);
  }
  return std::nullopt;
}

std::optional<std::string> encodeCharset(Charset charset, std::wstring_view wide) {
  switch (charset) {
    case Charset::kGb18030: {
      if (!haveGb18030()) return encode(kGbk, wide);
      // An unpaired surrogate has no form; UTF-8 refuses it exactly.
      std::string out = gb18030FromWide(wide);
      if (!encode(CP_UTF8, wide) || out.empty() != wide.empty()) return std::nullopt;
      return out;
    }
    case Charset::kUtf8:
      return encode(CP_UTF8, wide);
    case Charset::kUtf16Le:
      return wideToBytes(wide, false);
    case Charset::kUtf16Be:
      return wideToBytes(wide, true);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> transcode(std::string_view in, Charset from, Charset to) {
  const auto wide = decodeCharset(from, in);
  if (!wide) return std::nullopt;
  return encodeCharset(to, *wide);
}

std::optional<std::string> utf8ToGbk(std::string_view utf8) {
  return convert(kGbk, CP_UTF8, utf8);
}

std::optional<std::string> gbkToUtf8(std::string_view gbk) {
  return convert(CP_UTF8, kGbk, gbk);
}

std::string gbkToUtf8Lossy(std::string_view gbk) {
  return convertLossy(kGbk, gbk);
}

std::string sanitizeUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  return convertLossy(CP_UTF8, bytes);
}

std::optional<std::wstring> gbkToWide(std::string_view gbk) {
  return decode(kGbk, gbk);
}

std::optional<std::string> wideToGbk(std::wstring_view wide) {
  return encode(kGbk, wide);
}

std::optional<std::wstring> utf8ToWide(std::string_view utf8) {
  return decode(CP_UTF8, utf8);
}

std::string wideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace qx
