/*
 * Defines the ESP dialect: its rule table and the definition that dialectInfo returns for
 * Dialect::kEsp. espRules builds the table once from rename steps and the shared split and
 * config-file steps. Each step sees the line as the steps before it left it, so the order decides
 * what later renames can match. espDialect gives a constant definition whose keyword and command
 * lists are plain strings that the dialect tests check against the rules.
 */
#include "convert/esp/esp_dialect.h"

#include <string_view>
#include <vector>

#include "convert/config_item.h"
#include "convert/extract_string.h"
#include "convert/rules.h"

namespace qx {
namespace {

// The ESP rules in the order the driver runs them. The B forms come before the
// plain forms, whose B guard then leaves the converted B lines alone.
const RuleTable& espRules() {
  // Keywords without a trailing space, such as "QueryBag" and "STOPPICKUP", also match inside
  // longer words, so "QueryBagItem 1" becomes "QXQueryBag Item 1 ". AutoWear's empty replacement
  // with Args::kNone removes the command. The variable and label renames come after the command
  // renames, so a renamed command's arguments are renamed too.
  static const RuleTable kRules({
      extractStringStep(),
      renameStep("convertBDelMonHp", "BDelMonHp ", "QXBDelMonHp ", kQxGuard, Args::kZeroBefore5th),
      renameStep("convertBDelMonHpEx", "BDelMonHpEx ", "QXBDelMonHpEx ", kQxGuard,
                 Args::kZeroBefore9th),
      renameStep("convertDelMonHp", "DelMonHp ", "QXDelMonHp ", kQxGuard | kBGuard,
                 Args::kZeroBefore5th),
      renameStep("convertDelMonHpEx", "DelMonHpEx ", "QXDelMonHpEx ", kQxGuard | kBGuard,
                 Args::kZeroBefore9th),
      renameStep("convertAddHpPer", "AddHpPer ", "QXAddHpPer ", kQxGuard),
      renameStep("convertAddMpPer", "AddmpPer ", "QXAddmpPer ", kQxGuard),
      renameStep("convertMoveMonsters", "MoveMonsters ", "QXMoveMonsters ", kQxGuard,
                 Args::kAllButLast),
      renameStep("convertQueryBag", "QueryBag", "QXQueryBag ", kQxGuard),
      renameStep("convertRandomEx", "RandomEx", "QXRandomEx ", kQxGuard),
      renameStep("convertCheckHpPer", "CheckHpPer ", "QXCheckhpPer ", kQxGuard),
      renameStep("convertCheckMpPer", "CheckMpPer ", "QXCheckMpPer ", kQxGuard),
      readConfigFileItemStep(),
      writeConfigFileItemStep(),
      renameStep("convertStartElf", "StartElf ", "QXStartAutoPickItem ", kQxGuard),
      renameStep("convertStopPickup", "STOPPICKUP", "QXStartAutoPickItem 0", kQxGuard),
      renameStep("convertStartPickup", "STARTPICKUP", "QXStartAutoPickItem 1", kQxGuard),
      renameStep("convertAutoWear", "AutoWear ", "", kQxGuard, Args::kNone),
      renameStep("convertPkPower", "<$PKPOWER>", "<$QXPKPOWER> "),
      renameStep("convertAttackMonsterX", "<$ATTACKMONSTER_X>", "<$QXTARGETX> "),
      renameStep("convertAttackMonsterY", "<$ATTACKMONSTER_Y>", "<$QXTARGETY> "),
      renameStep("convertAttackMonsterHp", "<$ATTACKMONSTER_HP>", "<$QXTARGETHP> "),
      renameStep("convertAttackMonsterMaxHp", "<$ATTACKMONSTER_MAX_HP>", "<$QXTARGETMAXHP> "),
      renameStep("convertSlaveAttackLabel", "[@宝宝物理攻击]", "[@QXSLAVEATTACK] "),
      renameStep("convertSlaveMagicAttackLabel", "[@宝宝魔法攻击]", "[@QXSLAVEMAGICATTACK] "),
      renameStep("convertChangeSpeed", "changesp", "QXchangesp ", kQxGuard | kChangeSpeedGuard),
  });
  // Built once, on the first call, as a function-local static; later calls get the same table.
  return kRules;
}

}  // namespace

const DialectInfo& espDialect() {
  // "AddmpPer" and "CheckHpPer" have rules but no file keyword. The command list spells
  // "AddhpPer", and commandMappings respells the rule keyword "AddHpPer " to match it. prepare is
  // null, so DialectConverter passes the text through untouched.
  static constexpr DialectInfo kInfo = {
      .dialect = Dialect::kEsp,
      .id = "esp",
      .name = "ESP脚本",
      .fileKeywords =
          "DelMonHp|DelMonHpEx|AddhpPer|MoveMonsters|QueryBag|RandomEx|"
          "CheckMpPer|ExtractString|ReadConfigFileItem|"
          "WriteConfigFileItem|StartElf|STOPPICKUP|STARTPICKUP|"
          "AutoWear|<$PKPOWER>|<$ATTACKMONSTER_X>|<$ATTACKMONSTER_Y>|"
          "<$ATTACKMONSTER_HP>|<$ATTACKMONSTER_MAX_HP>|BDelMonHp|"
          "BDelMonHpEx|[@宝宝物理攻击]|[@宝宝魔法攻击]|"
          "changesp",
      .ownKeywords =
          "DelMonHp|DelMonHpEx|MoveMonsters|QueryBag|StartElf|STOPPICKUP|"
          "STARTPICKUP|AutoWear|<$ATTACKMONSTER_HP>|<$ATTACKMONSTER_MAX_HP>|"
          "BDelMonHp|BDelMonHpEx|[@宝宝物理攻击]|[@宝宝魔法攻击]|changesp",
      .commands =
          "DelMonHp\r\n"
          "DelMonHpEx\r\n"
          "AddhpPer\r\n"
          "MoveMonsters\r\n"
          "QueryBag\r\n"
          "RandomEx\r\n"
          "CheckMpPer\r\n"
          "ExtractString\r\n"
          "ReadConfigFileItem\r\n"
          "WriteConfigFileItem\r\n"
          "StartElf\r\n"
          "STOPPICKUP\r\n"
          "STARTPICKUP\r\n"
          "AutoWear\r\n"
          "<$PKPOWER>\r\n"
          "<$ATTACKMONSTER_X>\r\n"
          "<$ATTACKMONSTER_Y>\r\n"
          "<$ATTACKMONSTER_HP>\r\n"
          "<$ATTACKMONSTER_MAX_HP>\r\n"
          "BDelMonHp\r\n"
          "BDelMonHpEx\r\n"
          "[@宝宝物理攻击]\r\n"
          "[@宝宝魔法攻击]\r\n"
          "changesp",
      .commandsCaption = "支持转换的 ESP 命令：",
      .rules = espRules,
      .prepare = nullptr,
  };
  // kInfo is static, so the reference that DialectConverter keeps stays valid.
  return kInfo;
}

}  // namespace qx
