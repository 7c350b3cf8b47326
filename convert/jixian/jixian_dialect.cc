#include "convert/jixian/jixian_converter.h"

#include <vector>

#include "convert/config_item.h"
#include "convert/extract_string.h"
#include "convert/rules.h"
#include "text/encoding.h"

namespace qx {
namespace {

// A numbered family of variables, "<$" head k ">" for k = 1 to last, renamed to
// "<$" replacement k "> ". Every number is tried on every line in ascending
// order, each converting its own first occurrence; since a rename touches one
// line only, trying each number over all lines in turn gives the same lines.
Step familyStep(const char* name, std::string_view head, std::string_view replacement, int last) {
  std::vector<RenameRule> rules;
  std::vector<Text> keywords;
  for (int k = 1; k <= last; ++k) {
    const Text number = numberToText(int64_t{k});
    rules.push_back({gbk(head) + number + ">", gbk(replacement) + number + "> "});
    keywords.push_back(rules.back().keyword);
  }
  return {name, std::move(keywords), [rules = std::move(rules)](Converter& c) {
            bool changed = false;
            for (const RenameRule& rule : rules) changed |= keywordRename(c, rule);
            return changed;
          }};
}

}  // namespace

// The 极限 rules in the order the driver runs them; the rules after the split
// command also see the assignment lines it inserts.
const RuleTable& JixianConverter::rules() const {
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
      configItemStep("convertWriteConfigFileItem", "WriteConfigFileItem ", "QXWriteConfigFileItem ",
                     kQxGuard, "错误:文件", "的 WriteConfigFileItem 定位绝对路径出错\r\n", true),
      configItemStep("convertReadConfigFileItem", "ReadConfigFileItem ", "QXReadConfigFileItem ",
                     kQxGuard, "错误: 文件", "的 ReadConfigFileItem 定位绝对路径出错\r\n", true),
      renameStep("convertQueryUserStateLabel", "[@QUERYUSERSTATE]", "[@QXQUERYUSERSTATE] "),
      renameStep("convertUserStateName", "<$UERYUSERSTATENAME>", "<$QXUSERSTATENAME> "),
      renameStep("convertContinuedDecrease", "ContinuedDecrease", "QXContinuedDecrease ", kQxGuard),
  });
  return kRules;
}

}  // namespace qx
