#include "cli/unified_diff.h"

#include <cstdio>
#include <dtl/dtl.hpp>
#include <vector>

#include "text/encoding.h"

namespace qx {
namespace {

using Lines = std::vector<std::string>;
using LineDiff = dtl::Diff<std::string, Lines>;
using Hunk = dtl::uniHunk<std::pair<std::string, dtl::elemInfo>>;

constexpr std::string_view kBold = "\033[1m";
constexpr std::string_view kCyan = "\033[36m";
constexpr std::string_view kRed = "\033[31m";
constexpr std::string_view kGreen = "\033[32m";
constexpr std::string_view kReset = "\033[0m";

// The lines of a text, each with its line end ("\n" or "\r\n"); the last one
// has none when the text does not end in "\n".
Lines splitKeepingEnds(std::string_view text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

// UTF-8 text with its control bytes (tab aside) written as "\xNN".
std::string escapeControls(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// A GBK line's content as UTF-8 that a terminal shows literally.
std::string printable(std::string_view gbkLine) {
  return escapeControls(gbkToUtf8Lossy(gbkLine));
}

class Printer {
 public:
  explicit Printer(Colour colour) : colour_(colour == Colour::kAnsi) {}

  void styled(std::string_view style, std::string_view text) {
    if (colour_) out_ += style;
    out_ += text;
    if (colour_) out_ += kReset;
    out_ += '\n';
  }

  // One line of a hunk: its mark, its content, and a note when its line end is
  // not CR LF on a changed line.
  void line(char mark, const std::string& line) {
    std::string_view content = line;
    std::string_view note;
    if (content.ends_with("\r\n")) {
      content.remove_suffix(2);
    } else if (content.ends_with('\n')) {
      content.remove_suffix(1);
      note = "\\ 行尾只有 LF, 没有 CR";
    } else {
      note = "\\ 文件末尾没有换行";
    }
    const std::string text = mark + printable(content);
    styled(mark == '-' ? kRed : mark == '+' ? kGreen : std::string_view(), text);
    if (mark != ' ' && !note.empty()) styled({}, note);
  }

  void hunk(const Hunk& hunk) {
    styled(kCyan, "@@ -" + range(hunk.a, hunk.b) + " +" + range(hunk.c, hunk.d) + " @@");
    for (const auto& [text, info] : hunk.common[0]) line(' ', text);
    for (const auto& [text, info] : hunk.change) {
      line(info.type == dtl::SES_ADD ? '+' : info.type == dtl::SES_DELETE ? '-' : ' ', text);
    }
    for (const auto& [text, info] : hunk.common[1]) line(' ', text);
  }

  std::string take() { return std::move(out_); }

 private:
  // A hunk's range as diff writes it: "start,count", just "start" for one
  // line, and for no lines the line before the range, which is 0 for an
  // empty side.
  static std::string range(long long start, long long count) {
    if (count == 0) return "0,0";
    if (count == 1) return std::to_string(start);
    return std::to_string(start) + "," + std::to_string(count);
  }

  bool colour_;
  std::string out_;
};

}  // namespace

std::string unifiedDiff(std::string_view label, std::string_view before, std::string_view after,
                        Colour colour) {
  if (before == after) return {};
  const Lines a = splitKeepingEnds(before);
  const Lines b = splitKeepingEnds(after);
  LineDiff diff(a, b);
  diff.onHuge();
  diff.compose();
  diff.composeUnifiedHunks();

  Printer printer(colour);
  const std::string name = escapeControls(label);
  printer.styled(kBold, "--- " + name);
  printer.styled(kBold, "+++ " + name);
  for (const Hunk& hunk : diff.getUniHunks()) printer.hunk(hunk);
  return printer.take();
}

}  // namespace qx
