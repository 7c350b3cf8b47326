#include "run/keywords.h"

#include "text/encoding.h"
#include "text/keyword_set.h"

namespace qx {
namespace {

// The fixed texts the arrays are cut from, at "|". "<$GODBLESSITEM" and
// "<$SCRIPTPARAM" lack their ">" so that they cover the numbered variables.
constexpr std::string_view kEspKeywords =
    "DelMonHp|DelMonHpEx|AddhpPer|MoveMonsters|QueryBag|RandomEx|CheckMpPer|ExtractString|"
    "ReadConfigFileItem|WriteConfigFileItem|StartElf|STOPPICKUP|STARTPICKUP|AutoWear|<$PKPOWER>|"
    "<$ATTACKMONSTER_X>|<$ATTACKMONSTER_Y>|<$ATTACKMONSTER_HP>|<$ATTACKMONSTER_MAX_HP>|BDelMonHp|"
    "BDelMonHpEx|[@宝宝物理攻击]|[@宝宝魔法攻击]|changesp";
constexpr std::string_view kJixianKeywords =
    "DOTAUNT|RandomEx|GiveEx|AddmpPer|AddhpPer|CheckHpPer|CheckMpPer|SetAutoPick|PickUpItems|"
    "ReadConfigFileItem|WriteConfigFileItem|<$ATTACKMONSTER_X>|<$ATTACKMONSTER_Y>|<$PKPOWER>|"
    "<$DROPITEMNAME>|<$GODBLESSITEM|<$SCRIPTPARAM|[@JoinGuild]|[@exitGuild]|[@SlaveAttack]|"
    "[@DropItem]|EXTRACTSTRING|[@QUERYUSERSTATE]|<$UERYUSERSTATENAME>|ContinuedDecrease";
constexpr std::string_view kGtKeywords =
    "<$TARGETCRET_X>|<$TARGETCRET_Y>|<$TARGETCRET_HP>|<$TARGETCRET_MAXHP>|文本_分割|"
    "其他_吸星大法|其他_嘲讽|其他_取随机数|文本_读配置项|文本_写配置项|文件_复制|"
    "[@触发_下属_物理攻击]|[@触发_下属_被物理攻击]|[@触发_下属_魔法攻击]|[@触发_下属_被魔法攻击]";

constexpr std::string_view kEspCommands =
    "DelMonHp\r\nDelMonHpEx\r\nAddhpPer\r\nMoveMonsters\r\nQueryBag\r\nRandomEx\r\nCheckMpPer\r\n"
    "ExtractString\r\nReadConfigFileItem\r\nWriteConfigFileItem\r\nStartElf\r\nSTOPPICKUP\r\n"
    "STARTPICKUP\r\nAutoWear\r\n<$PKPOWER>\r\n<$ATTACKMONSTER_X>\r\n<$ATTACKMONSTER_Y>\r\n"
    "<$ATTACKMONSTER_HP>\r\n<$ATTACKMONSTER_MAX_HP>\r\nBDelMonHp\r\nBDelMonHpEx\r\n[@宝宝物理攻击]"
    "\r\n"
    "[@宝宝魔法攻击]\r\nchangesp";
constexpr std::string_view kGtCommands =
    "文本_分割\r\n其他_吸星大法\r\n其他_嘲讽\r\n其他_取随机数\r\n文本_读配置项\r\n文本_写配置项\r\n"
    "文件_复制\r\n<$TARGETCRET_X>\r\n<$TARGETCRET_Y>\r\n<$TARGETCRET_HP>\r\n<$TARGETCRET_MAXHP>\r\n"
    "[@触发_下属_物理攻击]\r\n[@触发_下属_被物理攻击]\r\n[@触发_下属_魔法攻击]\r\n"
    "[@触发_下属_被魔法攻击]\r\n";
constexpr std::string_view kJixianCommands =
    "DOTAUNT\r\nRandomEx\r\nGiveEx\r\nAddmpPer\r\nAddhpPer\r\nCheckHpPer\r\nCheckMpPer\r\n"
    "SetAutoPick\r\nPickUpItems\r\nReadConfigFileItem\r\nWriteConfigFileItem\r\n<$ATTACKMONSTER_X>"
    "\r\n"
    "<$ATTACKMONSTER_Y>\r\n<$PKPOWER>\r\n<$DROPITEMNAME>\r\n<$GODBLESSITEM1>...<$GODBLESSITEM12>"
    "\r\n"
    "<$SCRIPTPARAM1>--<$SCRIPTPARAM10>\r\n[@JoinGuild]\r\n[@exitGuild]\r\n[@SlaveAttack]\r\n"
    "[@DropItem]\r\nEXTRACTSTRING\r\n[@QUERYUSERSTATE]\r\n<$UERYUSERSTATENAME>"
    "\r\nContinuedDecrease";

}  // namespace

std::string_view supportedCommands(Dialect dialect) {
  switch (dialect) {
    case Dialect::kEsp:
      return kEspCommands;
    case Dialect::kJixian:
      return kJixianCommands;
    case Dialect::kGt:
      return kGtCommands;
  }
  return {};
}

const TextArray& dialectKeywords(Dialect dialect) {
  static const TextArray kEsp = splitText(gbk(kEspKeywords), "|");
  static const TextArray kJixian = splitText(gbk(kJixianKeywords), "|");
  static const TextArray kGt = splitText(gbk(kGtKeywords), "|");
  switch (dialect) {
    case Dialect::kEsp:
      return kEsp;
    case Dialect::kJixian:
      return kJixian;
    case Dialect::kGt:
      return kGt;
  }
  return kEsp;
}

bool mentionsDialect(Dialect dialect, std::string_view text) {
  // One pass for all keywords: most files of a server hold none of them.
  static const KeywordSet kEsp(dialectKeywords(Dialect::kEsp));
  static const KeywordSet kJixian(dialectKeywords(Dialect::kJixian));
  static const KeywordSet kGt(dialectKeywords(Dialect::kGt));
  switch (dialect) {
    case Dialect::kEsp:
      return kEsp.containsAny(text);
    case Dialect::kJixian:
      return kJixian.containsAny(text);
    case Dialect::kGt:
      return kGt.containsAny(text);
  }
  return false;
}

}  // namespace qx
