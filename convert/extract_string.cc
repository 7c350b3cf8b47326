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
      // The arguments are views into `line`, which lives to the end of this turn.
      const auto& args = command->args;
      if (args.size() < 2) {
        out.push_back(std::move(line));
        continue;
      }
      out.push_back(converter.makeLine(command->prefix + kReplacement + Text(args[0]) + " " +
                                       Text(args[1]) + " " + kArray + number));
      for (size_t k = args.size(); k-- > 2;) {
        pending.push_front(converter.makeLine("mov " + Text(args[k]) + " <$STR(" + kArray + number +
                                              "_" + numberToText(static_cast<int64_t>(k - 1)) +
                                              ")>"));
      }
    }
  }
  converter.putLines(std::move(out));
  return changed;
}

Step extractStringStep() {
  return {"convertExtractString", {kExtractStringKeyword}, convertExtractString};
}

}  // namespace qx
