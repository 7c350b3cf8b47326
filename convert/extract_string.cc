#include "convert/extract_string.h"

#include <deque>

#include "convert/rules.h"
#include "text/encoding.h"

namespace qx {

const char kExtractStringKeyword[] = "ExtractString ";

bool convertExtractString(Converter& converter) {
  static const Text kKeyword = kExtractStringKeyword;
  static const Text kReplacement = "QXExtractString ";
  static const Text kArray = gbk("S$分割结果数组");
  const uint64_t bit = converter.rules().bitOf(kKeyword);
  if (!converter.anyMayHold(bit)) return false;

  // Built anew rather than inserted into, so that a long file with many
  // commands costs one pass. Lines a command inserts are visited before the
  // next original line, exactly where an in-place walk would meet them.
  std::vector<Line> lines = converter.takeLines();
  std::vector<Line> out;
  out.reserve(lines.size());
  bool changed = false;
  std::deque<Line> pending;
  std::vector<std::string_view> args;
  for (Line& original : lines) {
    pending.push_back(std::move(original));
    while (!pending.empty()) {
      Line line = std::move(pending.front());
      pending.pop_front();
      auto command = (line.keywords() & bit) ? parseCommand(line.text(), kKeyword) : std::nullopt;
      if (!command || isGuarded(kQxGuard, line.text(), command->prefix)) {
        out.push_back(std::move(line));
        continue;
      }
      changed = true;
      const Text number = numberToText(int64_t{converter.nextExtractNumber()});
      args.clear();
      command->args.forEach([&args](size_t, std::string_view arg) { args.push_back(arg); });
      if (args.size() < 2) {
        out.push_back(std::move(line));
        continue;
      }
      Text& converted = converter.lineBuffer();
      converted.append(command->prefix).append(kReplacement).append(args[0]).append(" ");
      converted.append(args[1]).append(" ").append(kArray).append(number);
      out.push_back(converter.makeLine(converted));
      for (size_t k = args.size(); k-- > 2;) {
        Text& mov = converter.lineBuffer();
        mov.append("mov ").append(args[k]).append(" <$STR(").append(kArray).append(number);
        mov.append("_").append(numberToText(static_cast<int64_t>(k - 1))).append(")>");
        pending.push_front(converter.makeLine(mov));
      }
      converter.dropLine(line);
    }
  }
  converter.putLines(std::move(out));
  return changed;
}

Step extractStringStep() {
  return {"convertExtractString", {kExtractStringKeyword}, convertExtractString};
}

}  // namespace qx
