#include "convert/rules.h"

#include "text/encoding.h"

namespace qx {
namespace {

void appendArgs(Text& out, const std::vector<std::string_view>& args, Args which) {
  size_t first = 0;
  size_t end = args.size();
  size_t zeroBefore = 0;  // 1-based argument position, 0 for none
  switch (which) {
    case Args::kAll:
      break;
    case Args::kNone:
      end = 0;
      break;
    case Args::kFirstOnly:
      end = std::min<size_t>(1, args.size());
      break;
    case Args::kAllButFirst:
      first = 1;
      break;
    case Args::kAllButLast:
      end = args.empty() ? 0 : args.size() - 1;
      break;
    case Args::kZeroBefore5th:
      zeroBefore = 5;
      break;
    case Args::kZeroBefore9th:
      zeroBefore = 9;
      break;
  }
  for (size_t i = first; i < end; ++i) {
    if (i + 1 == zeroBefore) out += "0 ";
    out += args[i];
    out += ' ';
  }
}

}  // namespace

bool isGuarded(unsigned guards, std::string_view line, std::string_view prefix) {
  if ((guards & kQxGuard) && textRight(prefix, 2) == "QX") return true;
  if ((guards & kBGuard) && !prefix.empty() && prefix.back() == 'B') return true;
  if ((guards & kChangeSpeedGuard) && findText(line, "changespeed", true) != -1) return true;
  return false;
}

bool keywordRename(Converter& converter, const RenameRule& rule) {
  const uint64_t bit = converter.rules().bitOf(rule.keyword);
  if (!converter.anyMayHold(bit)) return false;
  bool changed = false;
  for (const size_t i : converter.linesWith(bit)) {
    const std::string_view line = converter.line(i);
    auto command = parseCommand(line, rule.keyword);
    if (!command || isGuarded(rule.guards, line, command->prefix)) continue;
    Text out = std::move(command->prefix);
    out += rule.replacement;
    appendArgs(out, command->args, rule.args);
    out += command->comment;
    converter.setLine(i, std::move(out));
    changed = true;
  }
  return changed;
}

Step renameStep(const char* name, std::string_view keywordUtf8, std::string_view replacementUtf8,
                unsigned guards, Args args) {
  RenameRule rule{gbk(keywordUtf8), gbk(replacementUtf8), guards, args};
  Text keyword = rule.keyword;
  return {name, {std::move(keyword)}, [rule = std::move(rule)](Converter& c) {
            return keywordRename(c, rule);
          }};
}

}  // namespace qx
