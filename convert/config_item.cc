#include "convert/config_item.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/encoding.h"

namespace qx {
namespace {

// True for a name that resolvePath turns into a full path.
bool isRelativeName(std::string_view name) {
  return name.starts_with(".\\") || name.starts_with("..\\");
}

// True for a path only the server knows: one made of a variable.
bool holdsVariable(std::string_view path) {
  return findText(path, "<$", Case::kExact) != -1;
}

// Appends the arguments, each followed by one space, and puts the path
// written for the first in *resolved when it was resolved from a relative
// name and holds no variable; that path is the converter's mend of it when
// one is given. False, with the message logged, when the first argument names
// a path that cannot be resolved.
bool appendArgs(const Converter& converter, const ConfigItemRule& rule, const ArgList& args,
                Text& out, std::optional<ResolvedConfigPath>& resolved) {
  bool ok = true;
  args.forEach([&](size_t k, std::string_view arg) {
    if (!ok) return;
    if (k == 0) {
      Text path = converter.resolvePath(Text(arg));
      if (path.empty()) {
        converter.emit(rule.messageHead + converter.filePath() + rule.messageTail);
        ok = false;
        return;
      }
      if (isRelativeName(arg) && !holdsVariable(path)) {
        resolved = ResolvedConfigPath{0, Text(arg), path, rule.access};
        if (const ConfigPathMend& mend = converter.configPathMend()) {
          if (std::optional<Text> mended = mend(*resolved)) {
            resolved->mendedFrom = std::move(path);
            resolved->path = *mended;
            path = std::move(*mended);
          }
        }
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
  return ok;
}

}  // namespace

bool convertConfigItem(Converter& converter, const ConfigItemRule& rule) {
  return rewriteMatches(converter, rule.keyword, rule.guards,
                        [&](size_t i, const Command& command, Text& out) {
                          out += command.prefix;
                          out += rule.replacement;
                          std::optional<ResolvedConfigPath> resolved;
                          if (!appendArgs(converter, rule, command.args, out, resolved))
                            return false;
                          out += command.comment;
                          if (resolved) {
                            resolved->line = i;
                            converter.noteResolvedConfigPath(std::move(*resolved));
                          }
                          return true;
                        });
}

Step configItemStep(const ConfigItemCommand& command) {
  ConfigItemRule rule{
      gbk(command.keyword),     gbk(command.replacement), command.guards, gbk(command.messageHead),
      gbk(command.messageTail), command.unwrapFourth,     command.access};
  Text keyword = rule.keyword;
  Text replacement = rule.replacement;
  const bool behindQx = writesKeywordBehindQx(rule.keyword, rule.replacement);
  return {.name = command.name,
          .keywords = {std::move(keyword)},
          .run = [rule = std::move(rule)](Converter& c) { return convertConfigItem(c, rule); },
          .guards = command.guards,
          .keywordBehindQx = behindQx,
          .replacements = {std::move(replacement)}};
}

Step readConfigFileItemStep() {
  return configItemStep({
      .name = "convertReadConfigFileItem",
      .keyword = "ReadConfigFileItem ",
      .replacement = "QXReadConfigFileItem ",
      .guards = kQxGuard,
      .messageHead = "错误: 文件",
      .messageTail = "的 ReadConfigFileItem 定位绝对路径出错\r\n",
      .unwrapFourth = true,
  });
}

Step writeConfigFileItemStep() {
  return configItemStep({
      .name = "convertWriteConfigFileItem",
      .keyword = "WriteConfigFileItem ",
      .replacement = "QXWriteConfigFileItem ",
      .guards = kQxGuard,
      .messageHead = "错误:文件",
      .messageTail = "的 WriteConfigFileItem 定位绝对路径出错\r\n",
      .unwrapFourth = true,
      .access = ConfigAccess::kWrite,
  });
}

}  // namespace qx
