// POSIX side of the native paths: UTF-8 bytes, "/" between folders.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/encoding.h"
#include "platform/paths.h"

namespace qx {

const char kPathSeparator = '/';

bool endsWithSeparator(std::string_view nativePath) {
  return !nativePath.empty() && nativePath.back() == '/';
}

// Trailing slashes are dropped first, keeping a lone root, then the cut falls at the last
// remaining "/": "/a/b/" gives "/a", "/a" gives "/" (slash at index 0), and "///" or "a" gives
// empty.
std::string parentFolder(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos || p == "/") return {};
  return std::string(slash == 0 ? "/" : p.substr(0, slash));
}

std::string absolutePath(const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) {
    std::error_code ec;
    // When current_path fails it yields an empty path, and joining that with p gives p itself, so
    // the result then stays relative.
    p = std::filesystem::current_path(ec) / p;
  }
  // lexically_normal keeps a trailing slash ("/a/b/" stays "/a/b/"), hence the stripping that
  // follows, which stops at a lone "/".
  std::string normal = p.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::optional<std::string> resolvedPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // With a null buffer realpath allocates the result with malloc, so it is freed here; any missing
  // component makes it fail, giving nullopt.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// Example: "/home/a" becomes "Z:\home\a".
std::string windowsPathOf(const std::string& absoluteNativePath) {
  std::string out = "Z:";
  out.reserve(absoluteNativePath.size() + 2);
  for (char c : absoluteNativePath) out.push_back(c == '/' ? '\\' : c);
  return out;
}

std::optional<std::string> nativeToGbk(const std::string& nativePath) {
  return utf8ToGbk(nativePath);
}

std::optional<std::string> nativeFromGbk(const std::string& gbkPath) {
  // In UTF-8 a "\" byte is always the character itself, never the second
  // byte of one as it may be in GBK: swapped only after the conversion.
  auto native = gbkToUtf8(gbkPath);
  if (!native) return std::nullopt;
  std::replace(native->begin(), native->end(), '\\', '/');
  return native;
}

std::optional<std::string> nativePathOfServerPath(const std::string& serverPath) {
  if (!serverPath.starts_with("Z:\\")) return std::nullopt;
  // Dropping the two characters "Z:" keeps the leading "\": "Z:\tmp\x" becomes "/tmp/x".
  return nativeFromGbk(serverPath.substr(2));
}

std::string displayPath(const std::string& nativePath) {
  std::string shown = sanitizeUtf8(nativePath);
  const auto isControl = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  };
  // Only bytes below 0x20 and 0x7F count, so bytes from 0x80 up pass unchanged; a newline (0x0A)
  // becomes the four characters "\x0A".
  if (std::ranges::none_of(shown, isControl)) return shown;
  std::string out;
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    out += escape;
  }
  return out;
}

// The argument's UTF-8 is already the native form here, so this never returns nullopt.
std::optional<std::string> pathFromArgument(const std::string& argument) {
  return argument;
}

}  // namespace qx
