/*
 * Defines the GT dialect: a whole-text pass, the split-command rewrite, the rule table, and the
 * definition for Dialect::kGt. DialectConverter runs markSplitResultNames over the whole text
 * before the rules, giving every S$分割文本 a following "_". The rules then rename the target
 * variables first, convert commands such as 文本_分割 into QXExtractString, and rename the servant
 * labels last.
 */
#include "convert/gt/gt_dialect.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/config_item.h"
#include "convert/rules.h"
#include "platform/encoding.h"

namespace qx {

Text markSplitResultNames(Text text) {
  static const Text kName = gbk("S$分割文本");
  if (findText(text, kName, Case::kFold) == -1) return text;  // the usual case: nothing to copy
  Text out;
  // Each name gains one byte at most: room for all of them at once, so that a
  // large script is never copied into twice its size on the way.
  out.reserve(text.size() + text.size() / kName.size() + 1);
  size_t done = 0;  // bytes of text already copied to out
  for (int64_t a = findText(text, kName, Case::kFold); a != -1;
       a = findText(text, kName, a + 1, Case::kFold)) {
    // The position findText gives is one past the index: a match at the first byte gives a = 1 and
    // at = 0.
    const size_t at = static_cast<size_t>(a - 1);
    const size_t end = at + kName.size();
    out.append(text.substr(done, at - done));
    // Matching folds case. A name already followed by "_" keeps its own bytes; any other is
    // written as kName plus "_", so "s$分割文本1" becomes "S$分割文本_1".
    if (end < text.size() && text[end] == '_') {
      out.append(text.substr(at, kName.size()));
    } else {
      out.append(kName);
      out.push_back('_');
    }
    // The next copy starts after the name, whichever spelling was written.
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

// Unlike the config-item keywords, this keyword has no trailing space.
const char kTextSplitKeyword[] = "文本_分割";

bool convertTextSplit(Converter& converter) {
  static const Text kKeyword = gbk(kTextSplitKeyword);
  static const Text kArray = gbk(" S$分割文本 ");
  // kNoGuard means a line behind "QX" is not protected. Worked example: "文本_分割 a | S$x" becomes
  // "QXExtractString | a S$分割文本 S$x " and then the comment, because kArray carries spaces on both
  // sides. With no arguments, only "QXExtractString " and the comment remain.
  return rewriteMatches(converter, kKeyword, kNoGuard, [](const Command& command, Text& out) {
    out += command.prefix;
    out += "QXExtractString ";
    // The first two arguments change places, the array name after them; a
    // lone first argument is dropped.
    std::string_view first;
    command.args.forEach([&](size_t k, std::string_view arg) {
      if (k == 0) {
        first = arg;
      } else if (k == 1) {
        out.append(arg).append(" ").append(first).append(kArray);
      } else {
        out.append(arg).append(" ");
      }
    });
    out += command.comment;
    return true;
  });
}

namespace {

// The GT rules in the order the driver runs them: the target variables first,
// so that converted commands carry the new names, the servant labels last.
const RuleTable& gtRules() {
  // "其他_取随机数" has no trailing space and takes Args::kNone. The taunt keeps only its first
  // argument, and the star absorb drops its first. The inline split step lists "QXExtractString"
  // in replacements, which is what commandMappings shows for 文本_分割.
  static const RuleTable kRules({
      renameStep("convertTargetCretX", "<$TARGETCRET_X>", "<$QXTARGETX> "),
      renameStep("convertTargetCretY", "<$TARGETCRET_Y>", "<$QXTARGETY> "),
      renameStep("convertTargetCretHp", "<$TARGETCRET_HP>", "<$QXTARGETHP> "),
      renameStep("convertTargetCretMaxHp", "<$TARGETCRET_MAXHP>", "<$QXTARGETMAXHP> "),
      renameStep("convertTaunt", "其他_嘲讽 ", "QXDoTaunt ", kNoGuard, Args::kFirstOnly),
      renameStep("convertStarAbsorb", "其他_吸星大法 ", "QXMoveMonsters ", kNoGuard,
                 Args::kAllButFirst),
      renameStep("convertRandomNumber", "其他_取随机数", "QXRandomEx ", kNoGuard, Args::kNone),
      {.name = "convertTextSplit",
       .keywords = {gbk(kTextSplitKeyword)},
       .run = convertTextSplit,
       .replacements = {gbk("QXExtractString")}},
      configItemStep({
          .name = "convertReadConfigItem",
          .keyword = "文本_读配置项 ",
          .replacement = "QXReadConfigFileItem ",
          .messageHead = "错误：文件 ",
          .messageTail = "的 ReadConfigFileItem 定位绝对路径出错\r\n",
      }),
      configItemStep({
          .name = "convertWriteConfigItem",
          .keyword = "文本_写配置项 ",
          .replacement = "QXWriteConfigFileItem ",
          .messageHead = "错误：文件 ",
          .messageTail = "的 WriteConfigFileItem 定位绝对路径出错\r\n",
          .access = ConfigAccess::kWrite,
      }),
      renameStep("convertFileCopy", "文件_复制 ", "QXCopyFile "),
      renameStep("convertTriggerSlaveAttackLabel", "[@触发_下属_物理攻击]", "[@QXSLAVEATTACK] "),
      renameStep("convertTriggerSlaveMagicAttackLabel", "[@触发_下属_魔法攻击]",
                 "[@QXSLAVEMAGICATTACK] "),
      renameStep("convertTriggerSlaveStruckLabel", "[@触发_下属_被物理攻击]", "[@QXSLAVESTRUCK] "),
      renameStep("convertTriggerSlaveMagicStruckLabel", "[@触发_下属_被魔法攻击]",
                 "[@QXSLAVEMAGICSTRUCK] "),
  });
  // Built once, on the first call.
  return kRules;
}

}  // namespace

const DialectInfo& gtDialect() {
  // Unlike ESP, prepare is set here. ownKeywords names the same entries as fileKeywords, in the
  // same order. The command list ends with CR LF, which the loop in asListed also handles.
  static constexpr DialectInfo kInfo = {
      .dialect = Dialect::kGt,
      .id = "gt",
      .name = "GT脚本",
      .fileKeywords =
          "<$TARGETCRET_X>|<$TARGETCRET_Y>|<$TARGETCRET_HP>|"
          "<$TARGETCRET_MAXHP>|文本_分割|其他_吸星大法|"
          "其他_嘲讽|其他_取随机数|文本_读配置项|"
          "文本_写配置项|文件_复制|"
          "[@触发_下属_物理攻击]|"
          "[@触发_下属_被物理攻击]|"
          "[@触发_下属_魔法攻击]|"
          "[@触发_下属_被魔法攻击]",
      .ownKeywords =
          "<$TARGETCRET_X>|<$TARGETCRET_Y>|<$TARGETCRET_HP>|<$TARGETCRET_MAXHP>|"
          "文本_分割|其他_吸星大法|其他_嘲讽|其他_取随机数|文本_读配置项|"
          "文本_写配置项|文件_复制|[@触发_下属_物理攻击]|[@触发_下属_被物理攻击]|"
          "[@触发_下属_魔法攻击]|[@触发_下属_被魔法攻击]",
      .commands =
          "文本_分割\r\n"
          "其他_吸星大法\r\n"
          "其他_嘲讽\r\n"
          "其他_取随机数\r\n"
          "文本_读配置项\r\n"
          "文本_写配置项\r\n"
          "文件_复制\r\n"
          "<$TARGETCRET_X>\r\n"
          "<$TARGETCRET_Y>\r\n"
          "<$TARGETCRET_HP>\r\n"
          "<$TARGETCRET_MAXHP>\r\n"
          "[@触发_下属_物理攻击]\r\n"
          "[@触发_下属_被物理攻击]\r\n"
          "[@触发_下属_魔法攻击]\r\n"
          "[@触发_下属_被魔法攻击]\r\n",
      .commandsCaption = "支持转换的 GT 命令：",
      .rules = gtRules,
      .prepare = markSplitResultNames,
  };
  return kInfo;
}

}  // namespace qx
