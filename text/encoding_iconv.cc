// GBK <-> UTF-8 through glibc's iconv (its "GBK" is code page 936, euro sign included).
#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "text/encoding.h"

namespace qx {
namespace {

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts `in` between two code sets. With `escapeInvalid`, an invalid or
// incomplete sequence is written as "\xNN" for its first byte and skipped;
// without it, any such sequence (or an unconvertible character) fails.
std::optional<std::string> convert(const char* to, const char* from, std::string_view in,
                                   bool escapeInvalid) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, IconvCloser> guard(cd);
  std::string out;
  out.reserve(in.size() + in.size() / 2 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[4096];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (!escapeInvalid) return std::nullopt;
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(*src));
    out.append(escape);
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

std::optional<std::string> utf8ToGbk(std::string_view utf8) {
  return convert("GBK", "UTF-8", utf8, false);
}

std::optional<std::string> gbkToUtf8(std::string_view gbk) {
  return convert("UTF-8", "GBK", gbk, false);
}

std::string gbkToUtf8Lossy(std::string_view gbk) {
  return convert("UTF-8", "GBK", gbk, true).value_or(std::string());
}

std::string sanitizeUtf8(std::string_view bytes) {
  return convert("UTF-8", "UTF-8", bytes, true).value_or(std::string());
}

}  // namespace qx
