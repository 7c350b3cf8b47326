/*
 * Defines the 极限 dialect: an ordered table of steps that the driver runs on each script, and the
 * DialectInfo that describes the dialect to the rest of the program. Most steps are single keyword
 * renames made by renameStep. familyStep bundles a numbered family of variables into one step and
 * lists all of its keywords and replacements. The split and config-file steps come from their own
 * headers. The table is a function-local static built on the first call to jixianRules. The
 * DialectInfo holds that function rather than the table.
 */
#include "convert/jixian/jixian_dialect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "convert/config_item.h"
#include "convert/extract_string.h"
#include "convert/rules.h"
#include "platform/encoding.h"

namespace qx {
namespace {

// A numbered family of variables, "<$" head k ">" for k = 1 to last, renamed to
// "<$" replacement k "> ". Every number is tried on every line in ascending
// order, each converting its own first occurrence; since a rename touches one
// line only, trying each number over all lines in turn gives the same lines.
Step familyStep(const char* name, std::string_view head, std::string_view replacement, int last) {
  // One rule per number. For example, head "<$GODBLESSITEM" with k = 12 gives keyword
  // "<$GODBLESSITEM12>" and replacement "<$QXSNDAITEMBOX12> ". The closing ">" keeps
  // "<$GODBLESSITEM1>" from matching the start of "<$GODBLESSITEM12>" or "<$GODBLESSITEM13>".
  std::vector<RenameRule> rules;
  std::vector<Text> keywords;
  std::vector<Text> replacements;
  for (int k = 1; k <= last; ++k) {
    const Text number = numberToText(int64_t{k});
    rules.push_back({gbk(head) + number + ">", gbk(replacement) + number + "> "});
    // The keyword and replacement lists are copied from each rule here, before the rules are moved
    // into the step's run.
    keywords.push_back(rules.back().keyword);
    replacements.push_back(rules.back().replacement);
  }
  return {.name = name,
          .keywords = std::move(keywords),
          .run =
              [rules = std::move(rules)](Converter& c) {
                // "|=" rather than "||" lets every number run even after an earlier one has
                // converted something. The step reports a change if any number made one.
                bool changed = false;
                for (const RenameRule& rule : rules) changed |= keywordRename(c, rule);
                return changed;
              },
          .replacements = std::move(replacements)};
}

// The 极限 rules in the order the driver runs them; the rules after the split
// command also see the assignment lines it inserts.
const RuleTable& jixianRules() {
  // Order matters: command renames come before the variable and label renames, so a variable
  // carried as an argument of a converted command is renamed by its own later step. The commands
  // carrying kQxGuard are skipped when "QX" stands right before the keyword, which leaves already
  // converted lines alone.
  static const RuleTable kRules({
      renameStep("convertDoTaunt", "DOTAUNT", "QXDOTAUNT ", kQxGuard),
      renameStep("convertRandomEx", "RandomEx", "QXRandomEx ", kQxGuard),
      renameStep("convertGiveEx", "GiveEx", "QXGiveEx ", kQxGuard),
      renameStep("convertAddMpPer", "AddmpPer", "QXAddmpPer ", kQxGuard),
      renameStep("convertAddHpPer", "AddhpPer", "QXAddhpPer ", kQxGuard),
      renameStep("convertCheckHpPer", "CheckHpPer", "QXCheckHpPer ", kQxGuard),
      renameStep("convertCheckMpPer", "CheckMpPer", "QXCheckMpPer ", kQxGuard),
      renameStep("convertSetAutoPick", "SetAutoPick", "QXStartAutoPickItem ", kQxGuard),
      renameStep("convertPickUpItems", "PickUpItems", "QXStartAutoPickItem 1", kQxGuard),
      renameStep("convertAttackMonsterX", "<$ATTACKMONSTER_X>", "<$QXTARGETX> "),
      renameStep("convertAttackMonsterY", "<$ATTACKMONSTER_Y>", "<$QXTARGETY> "),
      renameStep("convertPkPower", "<$PKPOWER>", "<$QXPKPOWER> "),
      renameStep("convertDropItemName", "<$DROPITEMNAME>", "<$QXDROPITEM> "),
      familyStep("convertGodBlessItem", "<$GODBLESSITEM", "<$QXSNDAITEMBOX", 12),
      familyStep("convertScriptParam", "<$SCRIPTPARAM", "<$QXNPCPARAM", 10),
      renameStep("convertJoinGuildLabel", "[@JoinGuild]", "[@QXJOINGUILD] "),
      renameStep("convertExitGuildLabel", "[@exitGuild]", "[@QXEXITGUILD] "),
      renameStep("convertSlaveAttackLabel", "[@SlaveAttack]", "[@QXSLAVEATTACK] "),
      renameStep("convertDropItemLabel", "[@DropItem]", "[@QXDropItem] "),
      extractStringStep(),
      writeConfigFileItemStep(),
      readConfigFileItemStep(),
      renameStep("convertQueryUserStateLabel", "[@QUERYUSERSTATE]", "[@QXQUERYUSERSTATE] "),
      renameStep("convertUserStateName", "<$UERYUSERSTATENAME>", "<$QXUSERSTATENAME> "),
      renameStep("convertContinuedDecrease", "ContinuedDecrease", "QXContinuedDecrease ", kQxGuard),
  });
  // Built once, on first use, and shared by every later caller.
  return kRules;
}

}  // namespace

// The rules field is the jixianRules function, so the table is built only when first asked for.
// The keyword strings are '|'-separated, and ownKeywords is a subset of fileKeywords. The commands
// text holds one line per "\r\n" and is shown under commandsCaption. No prepare step is set.
const DialectInfo& jixianDialect() {
  static constexpr DialectInfo kInfo = {
      .dialect = Dialect::kJixian,
      .id = "jixian",
      .name = "极限",
      // "<$GODBLESSITEM" and "<$SCRIPTPARAM" lack their ">" so that they
      // cover the numbered variables.
      .fileKeywords =
          "DOTAUNT|RandomEx|GiveEx|AddmpPer|AddhpPer|CheckHpPer|"
          "CheckMpPer|SetAutoPick|PickUpItems|ReadConfigFileItem|"
          "WriteConfigFileItem|<$ATTACKMONSTER_X>|<$ATTACKMONSTER_Y>|"
          "<$PKPOWER>|<$DROPITEMNAME>|<$GODBLESSITEM|<$SCRIPTPARAM|"
          "[@JoinGuild]|[@exitGuild]|[@SlaveAttack]|[@DropItem]|"
          "EXTRACTSTRING|[@QUERYUSERSTATE]|<$UERYUSERSTATENAME>|"
          "ContinuedDecrease",
      .ownKeywords =
          "DOTAUNT|GiveEx|SetAutoPick|PickUpItems|<$DROPITEMNAME>|<$GODBLESSITEM|"
          "<$SCRIPTPARAM|[@JoinGuild]|[@exitGuild]|[@SlaveAttack]|[@DropItem]|"
          "[@QUERYUSERSTATE]|<$UERYUSERSTATENAME>|ContinuedDecrease",
      .commands =
          "DOTAUNT\r\n"
          "RandomEx\r\n"
          "GiveEx\r\n"
          "AddmpPer\r\n"
          "AddhpPer\r\n"
          "CheckHpPer\r\n"
          "CheckMpPer\r\n"
          "SetAutoPick\r\n"
          "PickUpItems\r\n"
          "ReadConfigFileItem\r\n"
          "WriteConfigFileItem\r\n"
          "<$ATTACKMONSTER_X>\r\n"
          "<$ATTACKMONSTER_Y>\r\n"
          "<$PKPOWER>\r\n"
          "<$DROPITEMNAME>\r\n"
          "<$GODBLESSITEM1>...<$GODBLESSITEM12>\r\n"
          "<$SCRIPTPARAM1>--<$SCRIPTPARAM10>\r\n"
          "[@JoinGuild]\r\n"
          "[@exitGuild]\r\n"
          "[@SlaveAttack]\r\n"
          "[@DropItem]\r\n"
          "EXTRACTSTRING\r\n"
          "[@QUERYUSERSTATE]\r\n"
          "<$UERYUSERSTATENAME>\r\n"
          "ContinuedDecrease",
      .commandsCaption = "支持转换的 极限 命令：",
      .rules = jixianRules,
      .prepare = nullptr,
  };
  return kInfo;
}

}  // namespace qx
