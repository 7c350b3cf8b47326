#include "cli/progress.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace qx {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kDefaultColumns = 80;

// The length of the UTF-8 sequence that starts with byte b (1 for stray bytes).
size_t sequenceLength(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

char32_t decodeAt(std::string_view s, size_t i, size_t length) {
  const auto byte = [&](size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
  };
  if (length == 1) return byte(i);
  char32_t c = byte(i) & (0xFFu >> (length + 1));
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3Fu);
  return c;
}

bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

// Splits UTF-8 text into its characters, each with its width.
template <typename Visit>
void forEachCharacter(std::string_view s, Visit visit) {
  for (size_t i = 0; i < s.size();) {
    const size_t length = std::min(sequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
    visit(s.substr(i, length), isWide(decodeAt(s, i, length)) ? 2 : 1);
    i += length;
  }
}

// Control bytes would move the cursor and break the line; they show as "?".
std::string withoutControls(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

// The end of text that fits in maxColumns, behind "..." when something was cut.
std::string keepEnd(std::string_view text, int maxColumns) {
  if (displayWidth(text) <= maxColumns) return std::string(text);
  std::vector<std::pair<std::string_view, int>> characters;
  forEachCharacter(text, [&](std::string_view c, int width) { characters.emplace_back(c, width); });
  std::string kept;
  int width = 3;  // "..."
  for (auto it = characters.rbegin(); it != characters.rend() && width + it->second <= maxColumns;
       ++it) {
    kept.insert(0, it->first);
    width += it->second;
  }
  return maxColumns >= 3 ? "..." + kept : std::string();
}

}  // namespace

int displayWidth(std::string_view utf8) {
  int width = 0;
  forEachCharacter(utf8, [&](std::string_view, int w) { width += w; });
  return width;
}

std::string progressText(const RunProgress& progress, int maxColumns) {
  const std::string counts = "已访问 " + std::to_string(progress.filesVisited) +
                             " 个文件, 已转换 " + std::to_string(progress.filesConverted) + " 个: ";
  const int room = maxColumns - displayWidth(counts);
  if (room < 0) return keepEnd(counts, maxColumns);
  return counts + keepEnd(withoutControls(displayPath(progress.directory)), room);
}

ProgressLine::ProgressLine(std::ostream& err, int columns, Clock clock)
    : err_(err),
      columns_(columns > 0 ? columns : kDefaultColumns),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)),
      lastDrawn_(clock_()) {}

void ProgressLine::update(const RunProgress& progress) {
  const auto now = clock_();
  if (now - lastDrawn_ < kRedrawInterval) return;
  lastDrawn_ = now;
  // One column stays free: a line that fills the last column makes some
  // terminals wrap, and "\r" would then return to the wrong line.
  const std::string text = progressText(progress, columns_ - 1);
  const int width = displayWidth(text);
  err_ << '\r' << text;
  if (width < shownWidth_) err_ << std::string(static_cast<size_t>(shownWidth_ - width), ' ');
  err_ << std::flush;
  shownWidth_ = std::max(width, shownWidth_);
}

void ProgressLine::clear() {
  if (shownWidth_ == 0) return;
  err_ << '\r' << std::string(static_cast<size_t>(shownWidth_), ' ') << '\r' << std::flush;
  shownWidth_ = 0;
}

}  // namespace qx
