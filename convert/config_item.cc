#include "convert/config_item.h"

#include "text/encoding.h"

namespace qx {
namespace {

// Appends the arguments, each followed by one space. False, with the message
// logged, when the first argument names a path that cannot be resolved.
bool appendArgs(const Converter& converter, const ConfigItemRule& rule, const ArgList& args,
                Text& out) {
  bool resolved = true;
  args.forEach([&](size_t k, std::string_view arg) {
    if (!resolved) return;
    if (k == 0) {
      const Text path = converter.resolvePath(Text(arg));
      if (path.empty()) {
        converter.emit(rule.messageHead + converter.filePath() + rule.messageTail);
        resolved = false;
        return;
      }
      out += path;
    } else if (k == 3 && rule.unwrapFourth) {
      out +=
          replaceSubtext(replaceSubtext(arg, "<$STR(", "", Case::kExact), ")>", "", Case::kExact);
    } else {
      out += arg;
    }
    out += ' ';
  });
  return resolved;
}

}  // namespace

bool convertConfigItem(Converter& converter, const ConfigItemRule& rule) {
  return rewriteMatches(converter, rule.keyword, rule.guards,
                        [&](const Command& command, Text& out) {
                          out += command.prefix;
                          out += rule.replacement;
                          if (!appendArgs(converter, rule, command.args, out)) return false;
                          out += command.comment;
                          return true;
                        });
}

Step configItemStep(const ConfigItemSpec& spec) {
  ConfigItemRule rule{gbk(spec.keyword),     gbk(spec.replacement), spec.guards,
                      gbk(spec.messageHead), gbk(spec.messageTail), spec.unwrapFourth};
  Text keyword = rule.keyword;
  const bool behindQx = writesKeywordBehindQx(rule.keyword, rule.replacement);
  return {.name = spec.name,
          .keywords = {std::move(keyword)},
          .run = [rule = std::move(rule)](Converter& c) { return convertConfigItem(c, rule); },
          .guards = spec.guards,
          .keywordBehindQx = behindQx};
}

}  // namespace qx
