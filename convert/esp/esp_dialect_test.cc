/*
 * Tests the ESP rules one line at a time through test::convertLine, and whole scripts through
 * convertUtf8, where empty output text means nothing changed. Converting the first script's result
 * again must give empty text, because the guarded rules leave their own output alone.
 */
#include "convert/esp/esp_dialect.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/test_util.h"

namespace qx {
namespace {

using test::convertLine;
using test::convertUtf8;
using test::LineCase;

std::string esp(const std::string& line) {
  return convertLine(Dialect::kEsp, line);
}

TEST(EspConverterTest, CommandRenames) {
  // Worked example: "delmonhp 1 2 3 4 5" has five arguments, so kZeroBefore5th puts 0 before the
  // fifth and gives "1 2 3 4 0 5"; with two arguments nothing is inserted. "STOPPICKUP 5" becomes
  // "QXStartAutoPickItem 05 " because the keyword and its replacement end with no space. A step
  // rewrites only the first match on a line, and a lowercase "qx" prefix does not trip the QX
  // guard.
  const LineCase cases[] = {
      {"DelMonHp 3 5 怪物名 1 0", "QXDelMonHp 3 5 怪物名 1 0 0 "},
      {"delmonhp 1 2 3 4 5", "QXDelMonHp 1 2 3 4 0 5 "},
      {"DelMonHp 1 2", "QXDelMonHp 1 2 "},
      {"DelMonHpEx 1 2 3 4 5 6 7 8 9 10", "QXDelMonHpEx 1 2 3 4 5 6 7 8 0 9 10 "},
      {"DelMonHpEx 1 2 3 4 5 6 7 8", "QXDelMonHpEx 1 2 3 4 5 6 7 8 "},
      {"BDelMonHp 1 2 3 4 5", "QXBDelMonHp 1 2 3 4 0 5 "},
      {"bdelmonhp 1 2 3 4 5", "QXBDelMonHp 1 2 3 4 0 5 "},
      {"BDelMonHpEx 1 2 3 4 5 6 7 8 9", "QXBDelMonHpEx 1 2 3 4 5 6 7 8 0 9 "},
      {"AddHpPer   50   ;heal", "QXAddHpPer 50 ;heal"},
      {"AddmpPer 5", "QXAddmpPer 5 "},
      {"MoveMonsters 3 100 200 x", "QXMoveMonsters 3 100 200 "},
      {"MoveMonsters", "MoveMonsters"},  // the keyword ends in a space
      {"QueryBagItem 1", "QXQueryBag Item 1 "},
      {"QueryBagCheckHpPer", "QXQueryBag QXCheckhpPer "},  // a later rule sees what it wrote
      {"RandomEx 100", "QXRandomEx 100 "},
      {"CheckHpPer < 50", "QXCheckhpPer < 50 "},
      {"CheckMpPer > 5", "QXCheckMpPer > 5 "},
      {"StartElf 1", "QXStartAutoPickItem 1 "},
      {"STOPPICKUP", "QXStartAutoPickItem 0"},
      {"STOPPICKUP 5", "QXStartAutoPickItem 05 "},
      {"  STARTPICKUP ;开", "  QXStartAutoPickItem 1;开"},
      {"AutoWear 1", ""},
      {"changesp 3", "QXchangesp 3 "},
      {"changesp 3 ;changespeed", "changesp 3 ;changespeed"},
      {"; DelMonHp 1 2 3 4 5", "; DelMonHp 1 2 3 4 5"},
      {"mon 1 ;DelMonHp 1 2 3 4 5", "mon 1 ;DelMonHp 1 2 3 4 5"},
      {"x DelMonHp", "x DelMonHp"},
      {"QXDelMonHp 1 2 3 4 0 5 ", "QXDelMonHp 1 2 3 4 0 5 "},
      {"QXAddHpPer 50 ", "QXAddHpPer 50 "},
      {"qxDelMonHp 1", "qxQXDelMonHp 1 "},
      {"AddHpPer 10 AddHpPer 20", "QXAddHpPer 10 AddHpPer 20 "},
      {"AddmpPer 1 CheckHpPer 2", "QXAddmpPer 1 QXCheckhpPer 2 "},  // each step on the line as left
  };
  for (const auto& c : cases) EXPECT_EQ(esp(c.in), c.out) << c.in;
}

TEST(EspConverterTest, VariableAndLabelRenames) {
  // Renamed variables gain a trailing space. Only the first occurrence on a line changes, and a
  // variable after a leading ";" stays.
  const LineCase cases[] = {
      {"当前PK值<$PKPOWER>点", "当前PK值<$QXPKPOWER> 点 "},
      {"<$ATTACKMONSTER_X>,<$ATTACKMONSTER_Y>", "<$QXTARGETX> ,<$QXTARGETY> "},
      {"<$PKPOWER>/<$PKPOWER>", "<$QXPKPOWER> /<$PKPOWER> "},
      {"[@宝宝物理攻击]", "[@QXSLAVEATTACK] "},
      {"[@宝宝魔法攻击] ;宝宝", "[@QXSLAVEMAGICATTACK] ;宝宝"},
      {"<$pkpower>", "<$QXPKPOWER> "},
      {";<$PKPOWER>", ";<$PKPOWER>"},
      {"<$ATTACKMONSTER_HP>", "<$QXTARGETHP> "},
      {"<$ATTACKMONSTER_MAX_HP>", "<$QXTARGETMAXHP> "},
  };
  for (const auto& c : cases) EXPECT_EQ(esp(c.in), c.out) << c.in;
}

TEST(EspConverterTest, DriverOrderAndSecondConversion) {
  // A converted command carries a variable that a later step renames.
  EXPECT_EQ(esp("DelMonHp <$ATTACKMONSTER_X> 2"), "QXDelMonHp <$QXTARGETX> 2 ");
  // Keywords that are no file keywords still have rules.
  EXPECT_EQ(esp("AddmpPer 1"), "QXAddmpPer 1 ");

  const std::string script =
      "[@宝宝物理攻击]\r\nDelMonHp 1 2 3 4 5\r\nBDelMonHp 1 2 3 4 5\r\nAddHpPer 5\r\n"
      "STARTPICKUP\r\nchangesp 1\r\nQueryBag\r\n普通行\r\n";
  const auto first = convertUtf8(Dialect::kEsp, script);
  // "changesp 1" has no "changespeed" after it, so kChangeSpeedGuard lets it through; only 普通行
  // stays as it was.
  EXPECT_EQ(first.text,
            "[@QXSLAVEATTACK] \r\nQXDelMonHp 1 2 3 4 0 5 \r\nQXBDelMonHp 1 2 3 4 0 5 \r\n"
            "QXAddHpPer 5 \r\nQXStartAutoPickItem 1\r\nQXchangesp 1 \r\nQXQueryBag \r\n普通行\r\n");
  // Every guarded command rule leaves converted lines alone.
  EXPECT_EQ(convertUtf8(Dialect::kEsp, first.text).text, "");
}

TEST(EspConverterTest, NoMatchGivesEmptyText) {
  // A script with no rule keyword in it gives empty text, not the script.
  EXPECT_EQ(convertUtf8(Dialect::kEsp, "[@main]\r\n#SAY\r\n欢迎\r\n").text, "");
  // A command behind a leading comment does not count as a match.
  EXPECT_EQ(convertUtf8(Dialect::kEsp, ";DelMonHp 1 2\r\n").text, "");
}

}  // namespace
}  // namespace qx
