#include "convert/config_item.h"

#include "text/encoding.h"

namespace qx {
namespace {

// Appends the arguments, each followed by one space. False, with the message
// logged, when the first argument names a path that cannot be resolved.
bool appendArgs(const Converter& converter, const ConfigItemRule& rule,
                const std::vector<std::string_view>& args, Text& out) {
  for (size_t k = 0; k < args.size(); ++k) {
    if (k == 0) {
      const Text resolved = converter.resolvePath(Text(args[0]));
      if (resolved.empty()) {
        converter.emit(rule.messageHead + converter.filePath() + rule.messageTail);
        return false;
      }
      out += resolved;
    } else if (k == 3 && rule.unwrapFourth) {
      out += replaceSubtext(replaceSubtext(args[3], "<$STR(", "", true), ")>", "", true);
    } else {
      out += args[k];
    }
    out += ' ';
  }
  return true;
}

}  // namespace

bool convertConfigItem(Converter& converter, const ConfigItemRule& rule) {
  const uint64_t bit = converter.rules().bitOf(rule.keyword);
  if (!converter.anyMayHold(bit)) return false;
  bool changed = false;
  for (const size_t i : converter.linesWith(bit)) {
    const std::string_view line = converter.line(i);
    auto command = parseCommand(line, rule.keyword);
    if (!command || isGuarded(rule.guards, line, command->prefix)) continue;
    changed = true;
    Text out = command->prefix + rule.replacement;
    if (!appendArgs(converter, rule, command->args, out)) continue;  // the line stays
    converter.setLine(i, out + command->comment);
  }
  return changed;
}

Step configItemStep(const char* name, std::string_view keyword, std::string_view replacement,
                    unsigned guards, std::string_view messageHead, std::string_view messageTail,
                    bool unwrapFourth) {
  ConfigItemRule rule{gbk(keyword),     gbk(replacement), guards,
                      gbk(messageHead), gbk(messageTail), unwrapFourth};
  Text key = rule.keyword;
  return {name, {std::move(key)}, [rule = std::move(rule)](Converter& c) {
            return convertConfigItem(c, rule);
          }};
}

}  // namespace qx
