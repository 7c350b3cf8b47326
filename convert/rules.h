// The rule procedures the dialects share, and the helpers that turn a row of a
// dialect's table into a driver step.
//
// Tables are written in UTF-8 in the sources; keywords and replacements are
// turned into GBK once, when a table is first used.
#ifndef QX_CONVERT_RULES_H_
#define QX_CONVERT_RULES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "convert/converter.h"

namespace qx {

// Reasons to leave a matched line alone.
enum Guard : unsigned {
  kNoGuard = 0,
  // The text before the keyword ends in "QX": the line is already converted.
  kQxGuard = 1,
  // The text before the keyword ends in "B": the line holds the B form of the command.
  kBGuard = 2,
  // The line holds "changespeed" anywhere, comment included.
  kChangeSpeedGuard = 4,
};

// True when a guard tells to leave a matched line alone; prefix is the text
// before the keyword.
bool isGuarded(unsigned guards, std::string_view line, std::string_view prefix);

// The common walk of the rules: over the lines present when it starts that may
// hold keyword, calls rewrite(command, out) for each whose keyword occurs
// outside a comment and passes the guards. rewrite writes the new line into
// out, which it gets empty, and returns true, or returns false to leave the
// line as it is while still counting it as matched. A rewrite that takes
// (index, command, out) also gets the line's index. True when any line matched.
template <typename Rewrite>
bool rewriteMatches(Converter& converter, const Text& keyword, unsigned guards, Rewrite rewrite) {
  const uint64_t bit = converter.rules().bitOf(keyword);
  if (!converter.anyMayHold(bit)) return false;
  bool matched = false;
  for (const size_t i : converter.linesWith(bit)) {
    const std::string_view line = converter.line(i);
    auto command = parseCommand(line, keyword);
    if (!command || isGuarded(guards, line, command->prefix)) continue;
    matched = true;
    // The command's parts are views into the line: the new line is built
    // aside and copied in.
    Text& out = converter.lineBuffer();
    bool rewritten;
    if constexpr (std::is_invocable_v<Rewrite&, size_t, const Command&, Text&>) {
      rewritten = rewrite(i, *command, out);
    } else {
      rewritten = rewrite(*command, out);
    }
    if (rewritten) converter.setLine(i, out);
  }
  return matched;
}

// Which arguments a rename carries over, each followed by one space.
enum class Args {
  kAll,
  kNone,
  kFirstOnly,
  kAllButFirst,
  kAllButLast,
  kZeroBefore5th,  // all, with "0 " written before the 5th when there is one
  kZeroBefore9th,  // all, with "0 " written before the 9th when there is one
};

// One row of a keyword-rename table, already in GBK.
struct RenameRule {
  Text keyword;
  Text replacement;
  unsigned guards = kNoGuard;
  Args args = Args::kAll;
};

// The keyword rename: over the lines present when it starts, each line whose
// keyword occurs outside a comment and passes the guards becomes prefix +
// replacement + the kept arguments (each followed by one space) + comment.
// Only the first occurrence in a line is converted. True when a line changed.
bool keywordRename(Converter& converter, const RenameRule& rule);

// True when replacement is "QX" followed by keyword (in any ASCII letter
// case) and maybe more: a rewrite that writes it keeps the keyword right
// behind "QX".
bool writesKeywordBehindQx(std::string_view keyword, std::string_view replacement);

// A driver step for a keyword rename given in UTF-8.
Step renameStep(const char* name, std::string_view keywordUtf8, std::string_view replacementUtf8,
                unsigned guards = kNoGuard, Args args = Args::kAll);

}  // namespace qx

#endif  // QX_CONVERT_RULES_H_
