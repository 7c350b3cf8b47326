#include "convert/esp/esp_converter.h"

#include <vector>

#include "convert/config_item.h"
#include "convert/extract_string.h"
#include "convert/rules.h"

namespace qx {

// The ESP rules in the order the driver runs them. The B forms come before the
// plain forms, whose B guard then leaves the converted B lines alone.
const RuleTable& EspConverter::rules() const {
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
      configItemStep("convertReadConfigFileItem", "ReadConfigFileItem ", "QXReadConfigFileItem ",
                     kQxGuard, "错误: 文件", "的 ReadConfigFileItem 定位绝对路径出错\r\n", true),
      configItemStep("convertWriteConfigFileItem", "WriteConfigFileItem ", "QXWriteConfigFileItem ",
                     kQxGuard, "错误:文件", "的 WriteConfigFileItem 定位绝对路径出错\r\n", true),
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
  return kRules;
}

}  // namespace qx
