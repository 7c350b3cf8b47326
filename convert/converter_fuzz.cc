// Fuzz target of one dialect's converter (QX_FUZZ_DIALECT names it). Beyond
// "no crash, no undefined behaviour", it checks what users rely on:
//
// - A line is converted on its own: the converted script is, line by line and
//   byte for byte, what converting each line alone with its own end gives (the
//   numbers of the split arrays aside, which count through the file). So a
//   line that no rule changes comes out byte for byte, its end included,
//   wherever it stands, no line is merged with another or lost, and the split
//   rule's inserted lines follow their command. A line holding none of the
//   dialect's rule keywords is never changed (for GT, apart from the "_" its
//   whole-text pass writes after each S$分割文本, which only shows when the
//   file changes).
// - Line ends follow the input's: every LF ends a line, a CR right before it
//   belonging to the end; a last line without an end takes the end of the
//   line before it, or CR LF. Every line a one-line script becomes, inserted
//   ones included, ends as that line did.
// - Converting again leaves alone what a QX-guarded rule wrote: each such
//   rule whose target writes its keyword back behind "QX" leaves a line it
//   rewrote as it is when it meets it again (ExtractString with fewer than two
//   arguments and an unresolvable configuration path report a change on every
//   run, but change nothing). The steps of the table say which rules these
//   are (Step::guards, Step::keywordBehindQx). No more is promised: rules
//   without the guard (variables, labels, all of GT), rules whose target does
//   not hold their keyword (ESP StartElf, STOPPICKUP, STARTPICKUP; 极限
//   SetAutoPick, PickUpItems), and a later rule that makes a keyword appear (ESP
//   "<$PKPOWER>DelMonHp" becomes "<$QXPKPOWER> DelMonHp ", whose DelMonHp the
//   next run converts) may change a converted script again.
// - Scripts converted one after another give the same results in any order.
//
// Input: scripts separated by the byte 0x04, then optionally a NUL and the
// script's server path (GBK). In a script, the byte 0x01 followed by a byte k
// stands for the dialect's k-th rule keyword, and 0x02 k for it in lower
// case, so that the fuzzer reaches the rules without a dictionary.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/dialect.h"
#include "convert/rules.h"
#include "convert/test_util.h"
#include "platform/encoding.h"
#include "text/text.h"

namespace {

using qx::Text;
using qx::TextArray;

constexpr qx::Dialect kDialect = qx::Dialect::QX_FUZZ_DIALECT;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Result {
  Text text;
  TextArray lines;  // as the converter left them; meaningful when text is not empty
  Text source;      // the text the converter cut into lines
  std::vector<Text> messages;
  int32_t extractCounter = 0;
};

Result convertWith(qx::Converter& converter, std::vector<Text>& messages, const Text& script,
                   const Text& path) {
  Result r;
  r.text = converter.convert(script, path);
  r.lines = converter.lines();
  r.source = converter.sourceText();
  r.messages = messages;
  r.extractCounter = converter.extractCounter();
  return r;
}

Result convert(const Text& script, const Text& path) {
  std::vector<Text> messages;
  auto converter = qx::makeConverter(kDialect, [&](const Text& m) { messages.push_back(m); });
  return convertWith(*converter, messages, script, path);
}

Text joined(const TextArray& lines, std::string_view end) {
  Text out;
  for (const Text& line : lines) out.append(line).append(end);
  return out;
}

struct EndedLine {
  std::string_view text;  // without its end
  std::string_view end;   // "\n" or "\r\n"
  bool own = true;        // false for a last line without an end, which takes end
};

// The lines of a script as the line-end rule reads them, written here apart
// from the converter's own cutting.
std::vector<EndedLine> endedLines(std::string_view script) {
  std::vector<EndedLine> out;
  std::string_view end = "\r\n";
  size_t start = 0;
  while (start < script.size()) {
    const size_t lf = script.find('\n', start);
    if (lf == std::string_view::npos) {
      out.push_back({script.substr(start), end, false});
      break;
    }
    const bool cr = lf > start && script[lf - 1] == '\r';
    end = cr ? "\r\n" : "\n";
    out.push_back({script.substr(start, lf - start - (cr ? 1 : 0)), end});
    start = lf + 1;
  }
  return out;
}

TextArray textsOf(const std::vector<EndedLine>& lines) {
  TextArray out;
  for (const EndedLine& line : lines) out.emplace_back(line.text);
  return out;
}

// The numbers of split arrays ("S$分割结果数组" N, and N "_" k after it) count
// through a file; a line converted alone starts at 1. Both become "#".
Text withoutArrayNumbers(std::string_view line) {
  static const Text kArray = qx::gbk("S$分割结果数组");
  Text out;
  size_t at = 0;
  for (size_t hit; (hit = line.find(kArray, at)) != std::string_view::npos;) {
    size_t end = hit + kArray.size();
    out.append(line.substr(at, end - at));
    const size_t digits = end;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    if (end > digits) out += '#';
    at = end;
  }
  out.append(line.substr(at));
  return out;
}

const qx::KeywordSet& keywords() {
  static const qx::KeywordSet& set = qx::makeConverter(kDialect)->rules().keywords();
  return set;
}

bool holdsRuleKeyword(std::string_view line) {
  for (size_t k = 0; k < keywords().size(); ++k) {
    if (qx::findText(line, keywords().keyword(k), qx::Case::kFold) != -1) return true;
  }
  return false;
}

void checkScript(const Text& script, const Text& path) {
  const Result whole = convert(script, path);

  // Each line alone, with its end, from the text the converter cut (for GT
  // after its whole-text pass, which gives the same on a line as on the whole
  // text).
  bool anyChanged = false;
  Text expectedText;
  TextArray expectedLines;
  std::vector<Text> messages;
  for (const EndedLine& piece : endedLines(whole.source)) {
    const Text line(piece.text);
    // A last line without an end is converted as it stands (a CR at its end
    // is text, not part of a line end) and alone ends in CR LF.
    const Text alonePiece = piece.own ? line + Text(piece.end) : line;
    const Result alone = convert(alonePiece, path);
    check(keywords().containsAny(line) == holdsRuleKeyword(line));
    if (!holdsRuleKeyword(line)) check(alone.text.empty() && alone.messages.empty());
    if (alone.text.empty()) {
      check(alone.source == alonePiece);  // the whole-text pass changes a line once only
      expectedText += line + Text(piece.end);
      expectedLines.push_back(withoutArrayNumbers(line));
    } else {
      anyChanged = true;
      check(alone.text == joined(alone.lines, piece.own ? piece.end : "\r\n"));
      expectedText += joined(alone.lines, piece.end);
      for (const Text& l : alone.lines) expectedLines.push_back(withoutArrayNumbers(l));
    }
    messages.insert(messages.end(), alone.messages.begin(), alone.messages.end());
  }
  check(whole.text.empty() == !anyChanged);
  std::vector<Text> wholeMessages = whole.messages;
  std::sort(wholeMessages.begin(), wholeMessages.end());
  std::sort(messages.begin(), messages.end());
  check(wholeMessages == messages);
  if (whole.text.empty()) return;
  check(withoutArrayNumbers(whole.text) == withoutArrayNumbers(expectedText));
  check(whole.lines.size() == expectedLines.size());
  for (size_t i = 0; i < expectedLines.size(); ++i) {
    check(withoutArrayNumbers(whole.lines[i]) == expectedLines[i]);
  }
}

// The steps that carry the QX guard and write their keyword back behind "QX",
// as their table says.
bool leavesItsOutputAlone(const qx::Step& step) {
  return (step.guards & qx::kQxGuard) != 0 && step.keywordBehindQx;
}

void checkGuardedRulesAgain(const Text& script, const Text& path) {
  // One table per step, built once: a table costs far more than a conversion.
  static const std::vector<std::unique_ptr<qx::RuleTable>> tables = [] {
    std::vector<std::unique_ptr<qx::RuleTable>> out;
    for (const qx::Step& s : qx::makeConverter(kDialect)->rules().steps()) {
      if (leavesItsOutputAlone(s)) out.push_back(std::make_unique<qx::RuleTable>(std::vector{s}));
    }
    return out;
  }();
  for (const auto& table : tables) {
    for (const EndedLine& piece : endedLines(script)) {
      std::vector<Text> messages;
      qx::test::TableConverter first(*table, [&](const Text& m) { messages.push_back(m); });
      const Result once = convertWith(first, messages, Text(piece.text) + Text(piece.end), path);
      if (once.text.empty()) continue;
      // A rewritten line that ends in a CR (one that stood before a keyword
      // the rule drops) loses it to the line end when cut again.
      if (textsOf(endedLines(once.text)) != once.lines) continue;
      qx::test::TableConverter second(*table, [&](const Text& m) { messages.push_back(m); });
      const Result twice = convertWith(second, messages, once.text, path);
      check(twice.text.empty() || twice.lines == once.lines);
    }
  }
}

void checkOrder(const std::vector<Text>& scripts, const Text& path) {
  std::vector<Result> forward;
  for (const Text& s : scripts) forward.push_back(convert(s, path));
  for (size_t i = scripts.size(); i-- > 0;) {
    const Result r = convert(scripts[i], path);
    check(r.text == forward[i].text && r.messages == forward[i].messages);
  }
}

// Expands the keyword escapes of a script.
Text expand(std::string_view raw) {
  Text out;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c == '\x01' || c == '\x02') && i + 1 < raw.size()) {
      Text k = keywords().keyword(static_cast<unsigned char>(raw[++i]) % keywords().size());
      if (c == '\x02') {
        for (char& b : k) b = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 0x20) : b;
      }
      out += k;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view body = input.substr(0, nul);
  Text path = qx::gbk(qx::test::kScriptPath);
  if (nul != std::string_view::npos) path = Text(qx::bytesToText(Text(input.substr(nul + 1))));

  std::vector<Text> scripts;
  qx::forEachPiece(body, "\x04",
                   [&scripts](std::string_view raw) { scripts.push_back(expand(raw)); });
  for (const Text& script : scripts) {
    checkScript(script, path);
    checkGuardedRulesAgain(script, path);
  }
  checkOrder(scripts, path);
  return 0;
}
