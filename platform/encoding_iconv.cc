// GBK <-> UTF-8 through glibc's iconv (its "GBK" is code page 936, euro sign included).
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace qx {
namespace {

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

enum Direction { kUtf8ToGbk, kGbkToUtf8, kUtf8ToUtf8, kDirections };

struct CodeSets {
  const char* to;
  const char* from;
};
constexpr CodeSets kCodeSets[kDirections] = {
    {"GBK", "UTF-8"}, {"UTF-8", "GBK"}, {"UTF-8", "UTF-8"}};

// Opens cd at its first use (from one code set to another) and keeps it for
// the thread: opening one costs more than converting a path, and a run
// converts many. Its shift state is reset for each conversion. Null when it
// cannot be opened.
iconv_t reset(std::unique_ptr<void, IconvCloser>& cd, const char* to, const char* from) {
  if (!cd) {
    const iconv_t made = iconv_open(to, from);
    if (made == reinterpret_cast<iconv_t>(-1)) return nullptr;
    cd.reset(made);
  }
  iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, nullptr, nullptr);
  return static_cast<iconv_t>(cd.get());
}

iconv_t descriptor(Direction direction) {
  thread_local std::unique_ptr<void, IconvCloser> open[kDirections];
  return reset(open[direction], kCodeSets[direction].to, kCodeSets[direction].from);
}

// Converts in[*at...] into out until the input ends or a sequence cannot be
// converted; *at is then where it stopped. True when the input ended. *inexact
// is set when iconv counted a character it could not convert exactly.
bool convertRun(iconv_t cd, std::string_view in, size_t* at, std::string& out, bool* inexact) {
  char* src = const_cast<char*>(in.data()) + *at;
  size_t srcLeft = in.size() - *at;
  char buffer[4096];
  bool ended = true;
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      ended = false;
      break;
    }
    if (rc != static_cast<size_t>(-1) && rc != 0) *inexact = true;
  }
  *at = in.size() - srcLeft;
  return ended;
}

// Converts `in` in a direction. With `escapeInvalid`, an invalid or
// incomplete sequence is written as "\xNN" for its first byte and skipped;
// without it, any such sequence (or an unconvertible character) fails.
std::optional<std::string> convert(Direction direction, std::string_view in, bool escapeInvalid) {
  // ASCII is the same bytes in GBK and UTF-8, and many paths and names are
  // ASCII: a call of iconv costs a thousand times a byte's look.
  if (std::ranges::all_of(in, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(in);
  }
  const iconv_t cd = descriptor(direction);
  if (cd == nullptr) return std::nullopt;
  std::string out;
  out.reserve(in.size() + in.size() / 2 + 16);
  size_t at = 0;
  bool inexact = false;
  while (!convertRun(cd, in, &at, out, &inexact)) {
    if (!escapeInvalid) return std::nullopt;
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(in[at]));
    out.append(escape);
    ++at;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

const char* iconvName(Charset charset) {
  switch (charset) {
    case Charset::kGb18030:
      return "GB18030";
    case Charset::kUtf8:
      return "UTF-8";
    case Charset::kUtf16Le:
      return "UTF-16LE";
    case Charset::kUtf16Be:
      return "UTF-16BE";
  }
  return "UTF-8";
}

constexpr int kCharsets = 4;

// As descriptor(), for a pair of the charsets scripts come in.
iconv_t charsetDescriptor(Charset from, Charset to) {
  thread_local std::unique_ptr<void, IconvCloser> open[kCharsets][kCharsets];
  return reset(open[static_cast<int>(from)][static_cast<int>(to)], iconvName(to), iconvName(from));
}

}  // namespace

std::optional<std::string> transcode(std::string_view in, Charset from, Charset to) {
  const iconv_t cd = charsetDescriptor(from, to);
  if (cd == nullptr) return std::nullopt;
  std::string out;
  out.reserve(in.size() + in.size() / 2 + 16);
  size_t at = 0;
  bool inexact = false;
  // glibc counts a character it could not convert exactly in the result.
  if (!convertRun(cd, in, &at, out, &inexact) || inexact) return std::nullopt;
  // A state to close (none of these sets has one, but the call is cheap).
  char buffer[64];
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return std::nullopt;
  out.append(buffer, static_cast<size_t>(dst - buffer));
  return out;
}

std::optional<std::string> utf8ToGbk(std::string_view utf8) {
  return convert(kUtf8ToGbk, utf8, false);
}

std::optional<std::string> gbkToUtf8(std::string_view gbk) {
  return convert(kGbkToUtf8, gbk, false);
}

std::string gbkToUtf8Lossy(std::string_view gbk) {
  return convert(kGbkToUtf8, gbk, true).value_or(std::string());
}

std::string sanitizeUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  return convert(kUtf8ToUtf8, bytes, true).value_or(std::string());
}

}  // namespace qx
