#include "convert/extract_string.h"

#include <deque>

#include "convert/rules.h"
#include "text/encoding.h"

namespace qx {

bool convertExtractString(Converter& converter) {
  static const Text kKeyword = "ExtractString ";
  static const Text kReplacement = "QXExtractString ";
  static const Text kArray = gbk("S$分割结果数组");

  TextArray& lines = converter.mutableLines();
  // Built anew rather than inserted into, so that a long file with many
  // commands costs one pass. Lines a command inserts are visited before the
  // next original line, exactly where an in-place walk would meet them.
  TextArray out;
  out.reserve(lines.size());
  bool changed = false;
  std::deque<Text> pending;
  for (Text& original : lines) {
    pending.push_back(std::move(original));
    while (!pending.empty()) {
      Text line = std::move(pending.front());
      pending.pop_front();
      auto command = parseCommand(line, kKeyword);
      if (!command || isGuarded(kQxGuard, line, command->prefix)) {
        out.push_back(std::move(line));
        continue;
      }
      changed = true;
      const Text number = numberToText(int64_t{converter.nextExtractNumber()});
      const TextArray& args = command->args;
      if (args.size() < 2) {
        out.push_back(std::move(line));
        continue;
      }
      out.push_back(command->prefix + kReplacement + args[0] + " " + args[1] + " " + kArray +
                    number);
      for (size_t k = args.size(); k-- > 2;) {
        pending.push_front("mov " + args[k] + " <$STR(" + kArray + number + "_" +
                           numberToText(static_cast<int64_t>(k - 1)) + ")>");
      }
    }
  }
  lines = std::move(out);
  return changed;
}

}  // namespace qx
