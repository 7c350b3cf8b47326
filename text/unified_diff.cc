#include "text/unified_diff.h"

#include <algorithm>
#include <cstdio>
#include <dtl/dtl.hpp>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/encoding.h"
#include "text/script_encoding.h"

namespace qx {
namespace {

// Lines are views into the two texts: a diff of a large script copies none.
using Lines = std::vector<std::string_view>;
using LineDiff = dtl::Diff<std::string_view, Lines>;
using Edit = std::pair<std::string_view, dtl::elemInfo>;
using Edits = std::vector<Edit>;

constexpr long long kContext = 3;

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
    lines.push_back(text.substr(start, next - start));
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

// A line's content (GBK, or UTF-8 when `utf8`) as UTF-8 that a terminal shows literally.
std::string printable(std::string_view line, bool utf8) {
  return escapeControls(utf8 ? sanitizeUtf8(line) : gbkToUtf8Lossy(line));
}

bool isCommon(const Edit& edit) {
  return edit.second.type == dtl::SES_COMMON;
}

// A hunk as diff writes it: the edits [begin, end) of the edit script, which
// start with the first line of each text at beforeLine and afterLine (0-based).
struct Hunk {
  size_t begin = 0;
  size_t end = 0;
  long long beforeLine = 0;
  long long afterLine = 0;
};

// The hunks of an edit script: each change with up to kContext unchanged
// lines on either side, and changes whose context would overlap or touch (at
// most twice kContext unchanged lines apart) in one hunk, as diff -u makes them.
std::vector<Hunk> groupHunks(const Edits& edits) {
  std::vector<Hunk> hunks;
  long long before = 0;  // lines of each text before edits[i]
  long long after = 0;
  size_t i = 0;
  while (i < edits.size()) {
    if (isCommon(edits[i])) {
      ++before, ++after, ++i;
      continue;
    }
    Hunk hunk;
    const size_t lead = static_cast<size_t>(std::min<long long>(kContext, before));
    hunk.begin = i - lead;
    hunk.beforeLine = before - static_cast<long long>(lead);
    hunk.afterLine = after - static_cast<long long>(lead);
    // Take changes and the unchanged runs between them while a run is short.
    for (;;) {
      while (i < edits.size() && !isCommon(edits[i])) {
        (edits[i].second.type == dtl::SES_DELETE ? before : after) += 1;
        ++i;
      }
      size_t run = 0;
      while (i + run < edits.size() && isCommon(edits[i + run])) ++run;
      const bool last = i + run == edits.size();
      if (last || run > 2 * kContext) {
        const size_t trail = std::min<size_t>(run, kContext);
        hunk.end = i + trail;
        break;
      }
      before += static_cast<long long>(run);
      after += static_cast<long long>(run);
      i += run;
    }
    hunks.push_back(hunk);
  }
  return hunks;
}

class Printer {
 public:
  Printer(Colour colour, bool utf8) : colour_(colour == Colour::kAnsi), utf8_(utf8) {}

  void styled(std::string_view style, std::string_view text) {
    if (colour_) out_ += style;
    out_ += text;
    if (colour_) out_ += kReset;
    out_ += '\n';
  }

  // One line of a hunk: its mark, its content, and on a changed line a note
  // when its line end is not CR LF (for an LF end, only the first time).
  void line(char mark, std::string_view content) {
    std::string_view note;
    if (content.ends_with("\r\n")) {
      content.remove_suffix(2);
    } else if (content.ends_with('\n')) {
      content.remove_suffix(1);
      if (mark != ' ' && !lfNoted_) {
        note = "\\ 行尾只有 LF, 没有 CR (此文件中不再重复提示)";
        lfNoted_ = true;
      }
    } else if (mark != ' ') {
      note = "\\ 文件末尾没有换行";
    }
    const std::string text = mark + printable(content, utf8_);
    styled(mark == '-' ? kRed : mark == '+' ? kGreen : std::string_view(), text);
    if (!note.empty()) styled({}, note);
  }

  // A hunk's lines, each run of changes with its removals before its
  // additions, as diff -u shows them.
  void hunk(const Edits& edits, const Hunk& hunk) {
    long long beforeCount = 0;
    long long afterCount = 0;
    for (size_t i = hunk.begin; i < hunk.end; ++i) {
      if (edits[i].second.type != dtl::SES_ADD) ++beforeCount;
      if (edits[i].second.type != dtl::SES_DELETE) ++afterCount;
    }
    styled(kCyan, "@@ -" + range(hunk.beforeLine, beforeCount) + " +" +
                      range(hunk.afterLine, afterCount) + " @@");
    size_t i = hunk.begin;
    while (i < hunk.end) {
      if (isCommon(edits[i])) {
        line(' ', edits[i++].first);
        continue;
      }
      const size_t changes = i;
      while (i < hunk.end && !isCommon(edits[i])) ++i;
      for (const auto type : {dtl::SES_DELETE, dtl::SES_ADD}) {
        for (size_t j = changes; j < i; ++j) {
          if (edits[j].second.type == type) line(type == dtl::SES_ADD ? '+' : '-', edits[j].first);
        }
      }
    }
  }

  std::string take() { return std::move(out_); }

 private:
  // A hunk's range as diff writes it, from the number of lines before it:
  // "start,count", just "start" for one line, and for no lines the line
  // before the range ("0,0" for an empty text).
  static std::string range(long long linesBefore, long long count) {
    if (count == 0) return std::to_string(linesBefore) + ",0";
    if (count == 1) return std::to_string(linesBefore + 1);
    return std::to_string(linesBefore + 1) + "," + std::to_string(count);
  }

  bool colour_;
  bool utf8_;
  bool lfNoted_ = false;
  std::string out_;
};

// The diff of two texts whose lines are GBK, or UTF-8 when `utf8`.
std::string diffLines(std::string_view label, std::string_view before, std::string_view after,
                      Colour colour, bool utf8);

}  // namespace

std::string unifiedDiff(std::string_view label, std::string_view before, std::string_view after,
                        Colour colour, ScriptEncoding encoding) {
  if (before == after) return {};
  if (encoding != ScriptEncoding::kGbk) {
    // Lines are compared and shown as UTF-8, which every encoding of a script
    // becomes without loss (UTF-16 could not be cut into lines at its bytes).
    return diffLines(label, scriptToUtf8Lossy(before, encoding), scriptToUtf8Lossy(after, encoding),
                     colour, true);
  }
  return diffLines(label, before, after, colour, false);
}

namespace {

std::string diffLines(std::string_view label, std::string_view before, std::string_view after,
                      Colour colour, bool utf8) {
  LineDiff diff(splitKeepingEnds(before), splitKeepingEnds(after));
  diff.onHuge();
  diff.compose();
  const Edits edits = diff.getSes().getSequence();

  Printer printer(colour, utf8);
  const std::string name = escapeControls(label);
  printer.styled(kBold, "--- " + name);
  printer.styled(kBold, "+++ " + name);
  for (const Hunk& hunk : groupHunks(edits)) printer.hunk(edits, hunk);
  return printer.take();
}

}  // namespace

}  // namespace qx
