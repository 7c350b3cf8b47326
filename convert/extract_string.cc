#include "convert/extract_string.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/rules.h"
#include "platform/encoding.h"

namespace qx {

const char kExtractStringKeyword[] = "ExtractString ";

bool convertExtractString(Converter& converter) {
  static const Text kKeyword = kExtractStringKeyword;
  static const Text kReplacement = "QXExtractString ";
  static const Text kArray = gbk("S$分割结果数组");
  const uint64_t bit = converter.rules().bitOf(kKeyword);
  if (!converter.anyMayHold(bit)) return false;

  // Each command's line is replaced by the lines it becomes, worked out first;
  // the new sequence is then built once, the untouched lines copied in runs,
  // so that a long file with many commands costs one pass. Lines a command
  // inserts are visited before the next original line, exactly where an
  // in-place walk would meet them.
  struct Group {
    size_t line;   // the index of the original line
    size_t begin;  // where its lines start in made
  };
  const std::vector<size_t> candidates = converter.linesWith(bit);
  std::vector<Line> lines = converter.takeLines();
  std::vector<Group> groups;
  std::vector<Line> made;
  bool changed = false;
  std::deque<Line> pending;
  std::vector<std::string_view> args;
  for (const size_t i : candidates) {
    const size_t begin = made.size();
    bool converted = false;
    pending.push_back(lines[i]);
    while (!pending.empty()) {
      Line line = pending.front();
      pending.pop_front();
      auto command = (line.keywords() & bit) ? parseCommand(line.text(), kKeyword) : std::nullopt;
      if (!command || isGuarded(kQxGuard, line.text(), command->prefix)) {
        made.push_back(line);
        continue;
      }
      changed = true;
      const Text number = numberToText(int64_t{converter.nextExtractNumber()});
      args.clear();
      command->args.forEach([&args](size_t, std::string_view arg) { args.push_back(arg); });
      if (args.size() < 2) {
        made.push_back(line);
        continue;
      }
      converted = true;
      Text& text = converter.lineBuffer();
      text.append(command->prefix).append(kReplacement).append(args[0]).append(" ");
      text.append(args[1]).append(" ").append(kArray).append(number);
      made.push_back(converter.makeLine(text, line.end()));
      for (size_t k = args.size(); k-- > 2;) {
        Text& mov = converter.lineBuffer();
        mov.append("mov ").append(args[k]).append(" <$STR(").append(kArray).append(number);
        mov.append("_").append(numberToText(static_cast<int64_t>(k - 1))).append(")>");
        pending.push_front(converter.makeLine(mov, line.end()));
      }
      converter.dropLine(line);
    }
    if (converted) {
      groups.push_back({i, begin});
    } else {
      made.resize(begin);  // the line stays as it is, where it is
    }
  }
  if (made.size() == groups.size()) {
    // No command inserted a line: each is replaced where it stands.
    for (size_t g = 0; g < groups.size(); ++g) lines[groups[g].line] = made[g];
    converter.putLines(std::move(lines));
    return changed;
  }
  std::vector<Line> out;
  out.reserve(lines.size() - groups.size() + made.size());
  size_t next = 0;  // the first original line not yet copied
  for (size_t g = 0; g < groups.size(); ++g) {
    const size_t end = g + 1 < groups.size() ? groups[g + 1].begin : made.size();
    out.insert(out.end(), lines.begin() + static_cast<ptrdiff_t>(next),
               lines.begin() + static_cast<ptrdiff_t>(groups[g].line));
    out.insert(out.end(), made.begin() + static_cast<ptrdiff_t>(groups[g].begin),
               made.begin() + static_cast<ptrdiff_t>(end));
    next = groups[g].line + 1;
  }
  out.insert(out.end(), lines.begin() + static_cast<ptrdiff_t>(next), lines.end());
  converter.putLines(std::move(out));
  return changed;
}

Step extractStringStep() {
  return {.name = "convertExtractString",
          .keywords = {kExtractStringKeyword},
          .run = convertExtractString,
          .guards = kQxGuard,
          .keywordBehindQx = true,
          .replacements = {gbk("QXExtractString")}};
}

}  // namespace qx
