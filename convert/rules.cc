/*
 * Holds the shared machinery behind the rename rules. isGuarded decides when a match is skipped.
 * keywordRename rewrites each match, through rewriteMatches, as the prefix, the replacement, the
 * chosen arguments and the comment. renameStep wraps one such rule into a Step, recording its
 * keyword, replacement and guards.
 */
#include "convert/rules.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "platform/encoding.h"

namespace qx {
namespace {

// Writes the kept arguments, each followed by one space. For example, kZeroBefore5th on "a b c d
// e" gives "a b c d 0 e ", while with four or fewer arguments no "0 " is written. kAllButLast with
// no arguments keeps none.
void appendArgs(Text& out, const ArgList& args, Args which) {
  size_t first = 0;
  size_t end = SIZE_MAX;         // one past the last argument kept
  size_t zeroBefore = SIZE_MAX;  // index of the argument "0 " goes before
  switch (which) {
    case Args::kAll:
      break;
    case Args::kNone:
      return;
    case Args::kFirstOnly:
      end = 1;
      break;
    case Args::kAllButFirst:
      first = 1;
      break;
    case Args::kAllButLast: {
      const size_t count = args.size();
      end = count == 0 ? 0 : count - 1;
      break;
    }
    case Args::kZeroBefore5th:
      zeroBefore = 4;
      break;
    case Args::kZeroBefore9th:
      zeroBefore = 8;
      break;
  }
  args.forEach([&](size_t i, std::string_view arg) {
    if (i < first || i >= end) return;
    if (i == zeroBefore) out += "0 ";
    out += arg;
    out += ' ';
  });
}

}  // namespace

// Each guard is a bit. kQxGuard compares the last two prefix characters with "QX" exactly, in that
// case. kBGuard needs a 'B' right before the keyword. kChangeSpeedGuard looks for "changespeed" in
// any case anywhere in the line, comment included.
bool isGuarded(unsigned guards, std::string_view line, std::string_view prefix) {
  if ((guards & kQxGuard) && textRight(prefix, 2) == "QX") return true;
  if ((guards & kBGuard) && !prefix.empty() && prefix.back() == 'B') return true;
  if ((guards & kChangeSpeedGuard) && findText(line, "changespeed", Case::kFold) != -1) return true;
  return false;
}

// The writer always reports success, so every match it is given is rewritten.
bool keywordRename(Converter& converter, const RenameRule& rule) {
  return rewriteMatches(converter, rule.keyword, rule.guards,
                        [&rule](const Command& command, Text& out) {
                          out += command.prefix;
                          out += rule.replacement;
                          appendArgs(out, command.args, rule.args);
                          out += command.comment;
                          return true;
                        });
}

// True when the replacement is "QX" followed by the keyword, with ASCII letters compared without
// case. For example, "DOTAUNT" with "QXDOTAUNT " gives true, and "PickUpItems" with
// "QXStartAutoPickItem 1" gives false.
bool writesKeywordBehindQx(std::string_view keyword, std::string_view replacement) {
  if (!replacement.starts_with("QX")) return false;
  replacement.remove_prefix(2);
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; };
  return replacement.size() >= keyword.size() &&
         std::equal(keyword.begin(), keyword.end(), replacement.begin(),
                    [&fold](char a, char b) { return fold(a) == fold(b); });
}

// The keyword and replacement are copied out before the rule is moved into the run lambda. A rule
// with an empty replacement counts as behind QX only when it keeps no arguments.
Step renameStep(const char* name, std::string_view keywordUtf8, std::string_view replacementUtf8,
                unsigned guards, Args args) {
  RenameRule rule{gbk(keywordUtf8), gbk(replacementUtf8), guards, args};
  Text keyword = rule.keyword;
  Text replacement = rule.replacement;
  // An empty replacement without arguments drops the keyword.
  const bool behindQx = rule.replacement.empty()
                            ? args == Args::kNone
                            : writesKeywordBehindQx(rule.keyword, rule.replacement);
  return {.name = name,
          .keywords = {std::move(keyword)},
          .run = [rule = std::move(rule)](Converter& c) { return keywordRename(c, rule); },
          .guards = guards,
          .keywordBehindQx = behindQx,
          .replacements = {std::move(replacement)}};
}

}  // namespace qx
