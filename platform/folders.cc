// The part of the folders of the platform layer that is the same on every
// system, built on what each side defines.
#include "platform/folders.h"

#include <optional>
#include <string>
#include <string_view>

namespace qx {

std::optional<std::string> ReadableFile::read() {
  std::string content;
  const std::optional<std::string_view> got = readInto(content);
  if (!got) return std::nullopt;
  content.resize(got->size());
  return content;
}

}  // namespace qx
