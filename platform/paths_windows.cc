// Windows side of the native paths: GBK texts, "\" between folders.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"
#include "platform/encoding_windows.h"
#include "platform/files.h"
#include "platform/handles_windows.h"
#include "platform/paths.h"

namespace qx {

const char kPathSeparator = '\\';

namespace {

constexpr UINT kGbk = 936;

}  // namespace

bool endsWithSeparator(std::string_view nativePath) {
  size_t i = 0;
  bool last = false;
  while (i < nativePath.size()) {
    const auto byte = static_cast<unsigned char>(nativePath[i]);
    last = byte == '\\' || byte == '/';
    i += IsDBCSLeadByteEx(kGbk, byte) ? 2 : 1;
  }
  return last;
}

std::string parentFolder(const std::string& path) {
  // "\" may be the second byte of a GBK character: characters are stepped
  // over whole.
  size_t last = std::string::npos;
  size_t end = path.size();
  while (end > 0 && endsWithSeparator(path.substr(0, end)) && !(end == 3 && path[1] == ':')) {
    --end;
  }
  for (size_t i = 0; i < end;) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < end) {
      i += 2;
      continue;
    }
    if (c == '\\' || c == '/') last = i;
    ++i;
  }
  if (last == std::string::npos || last + 1 >= end) return {};
  // The root of a drive keeps its separator.
  if (last == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, last);
}

std::string absolutePath(const std::string& path) {
  const auto wide = gbkToWide(path);
  if (!wide || wide->empty()) return path;
  auto full = fullPath(*wide);
  if (!full) return path;
  // Keep the separator of a drive's root ("D:\"): without it "D:" would name
  // the current directory of drive D.
  while (full->size() > 3 && full->back() == L'\\') full->pop_back();
  return wideToGbk(*full).value_or(path);
}

std::optional<std::string> resolvedPath(const std::string& path) {
  if (path.empty() || !fileExists(path)) return std::nullopt;
  return absolutePath(path);
}

std::string windowsPathOf(const std::string& absoluteNativePath) {
  return absoluteNativePath;
}

std::optional<std::string> nativeToGbk(const std::string& nativePath) {
  return nativePath;
}

std::optional<std::string> nativeFromGbk(const std::string& gbkPath) {
  return gbkPath;
}

std::optional<std::string> nativePathOfServerPath(const std::string& serverPath) {
  return serverPath;
}

std::string displayPath(const std::string& nativePath) {
  // One line whatever the name holds: control characters as "\xNN".
  std::string out;
  for (const char c : gbkToUtf8Lossy(nativePath)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> pathFromArgument(const std::string& argument) {
  return utf8ToGbk(argument);
}

}  // namespace qx
