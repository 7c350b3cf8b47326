/*
 * Checks the 极限 rules, one line at a time through convertLine and whole scripts through
 * convertUtf8, by comparing each output with an expected text. The tables cover command renames
 * and their QX guard, variable and label renames, the two numbered families, and the order in
 * which the driver runs the steps. The last tests show that a converted script converts to an
 * empty text, and that a bare LF ends a line just as CRLF does.
 */
#include "convert/jixian/jixian_dialect.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/test_util.h"

namespace qx {
namespace {

using test::convertLine;
using test::convertUtf8;
using test::LineCase;

// Converts one UTF-8 line with the 极限 rules and returns the result.
std::string jixian(const std::string& line) {
  return convertLine(Dialect::kJixian, line);
}

// Keywords match in any case and inside longer words. In "RandomExA 1" the "A" becomes the first
// argument. The guard compares the two characters before the keyword with "QX" exactly, so
// "QXDOTAUNT" is kept while "qxDOTAUNT" is converted. A tab is not a separator, so "\t1" stays one
// argument.
TEST(JixianConverterTest, CommandRenames) {
  const LineCase cases[] = {
      {"DOTAUNT 5 10", "QXDOTAUNT 5 10 "},
      {"  RandomEx 100", "  QXRandomEx 100 "},
      {"RandomEx 100  A ;随机", "QXRandomEx 100 A ;随机"},
      {"randomex 1", "QXRandomEx 1 "},
      {"AddHpPer 5", "QXAddhpPer 5 "},
      {"addmpper 5", "QXAddmpPer 5 "},
      {"GiveEx 金币 100", "QXGiveEx 金币 100 "},
      {"CheckHpPer 1", "QXCheckHpPer 1 "},
      {"CheckMpPer 1", "QXCheckMpPer 1 "},
      {"RandomExA 1", "QXRandomEx A 1 "},
      {"MyDOTAUNT", "MyQXDOTAUNT "},
      {"QXDOTAUNT 5 ", "QXDOTAUNT 5 "},
      {"QXContinuedDecrease 3 ", "QXContinuedDecrease 3 "},
      {"qxDOTAUNT 5", "qxQXDOTAUNT 5 "},
      {";DOTAUNT", ";DOTAUNT"},
      {"x ;DOTAUNT 1", "x ;DOTAUNT 1"},
      {"DOTAUNT 1 DOTAUNT 2", "QXDOTAUNT 1 DOTAUNT 2 "},
      {"PickUpItems", "QXStartAutoPickItem 1"},
      {"PickUpItems ;x", "QXStartAutoPickItem 1;x"},
      {"PickUpItems 3", "QXStartAutoPickItem 13 "},
      {"SetAutoPick 1", "QXStartAutoPickItem 1 "},
      {"ContinuedDecrease 3", "QXContinuedDecrease 3 "},
      {"DOTAUNT\t1", "QXDOTAUNT \t1 "},  // a tab is no separator
  };
  for (const auto& c : cases) EXPECT_EQ(jixian(c.in), c.out) << c.in;
}

// "<$QUERYUSERSTATENAME>" is left alone because it does not contain "<$UERYUSERSTATENAME>". In
// "值:<$PKPOWER>点" the text after the variable is its argument, giving "值:<$QXPKPOWER> 点 ".
TEST(JixianConverterTest, VariableAndLabelRenames) {
  const LineCase cases[] = {
      {"[@JoinGuild]", "[@QXJOINGUILD] "},
      {"[@JoinGuild] ;x", "[@QXJOINGUILD] ;x"},
      {"[@joinguild]", "[@QXJOINGUILD] "},
      {"[@exitGuild]", "[@QXEXITGUILD] "},
      {"[@SlaveAttack]", "[@QXSLAVEATTACK] "},
      {"[@dropitem]", "[@QXDropItem] "},
      {"[@QUERYUSERSTATE]", "[@QXQUERYUSERSTATE] "},
      {"<$UERYUSERSTATENAME>", "<$QXUSERSTATENAME> "},
      {"<$QUERYUSERSTATENAME>", "<$QUERYUSERSTATENAME>"},
      {"<$DROPITEMNAME>", "<$QXDROPITEM> "},
      {"值:<$PKPOWER>点", "值:<$QXPKPOWER> 点 "},
      {"<$ATTACKMONSTER_X>,<$ATTACKMONSTER_Y>", "<$QXTARGETX> ,<$QXTARGETY> "},
      {"<$PKPOWER> <$PKPOWER>", "<$QXPKPOWER> <$PKPOWER> "},
      {"x ;<$PKPOWER>", "x ;<$PKPOWER>"},
      {"<$QXTARGETX> ", "<$QXTARGETX> "},
  };
  for (const auto& c : cases) EXPECT_EQ(jixian(c.in), c.out) << c.in;
}

// Only numbers 1–12 and 1–10 convert: "0", "01", "13" and "11" find no keyword ending in ">".
// Different numbers on one line each convert, but a repeated number converts only its first
// occurrence.
TEST(JixianConverterTest, NumberedFamilies) {
  const LineCase cases[] = {
      {"<$GODBLESSITEM1>", "<$QXSNDAITEMBOX1> "},
      {"<$GODBLESSITEM12>", "<$QXSNDAITEMBOX12> "},
      {"<$GODBLESSITEM0>", "<$GODBLESSITEM0>"},
      {"<$GODBLESSITEM01>", "<$GODBLESSITEM01>"},
      {"<$GODBLESSITEM13>", "<$GODBLESSITEM13>"},
      {"<$SCRIPTPARAM10>", "<$QXNPCPARAM10> "},
      {"<$SCRIPTPARAM11>", "<$SCRIPTPARAM11>"},
      {"A<$GODBLESSITEM2>B<$GODBLESSITEM1>C", "A<$QXSNDAITEMBOX2> B<$QXSNDAITEMBOX1> C "},
      {"<$SCRIPTPARAM3><$SCRIPTPARAM3>", "<$QXNPCPARAM3> <$SCRIPTPARAM3> "},
      {"<$godblessitem5> ;<$GODBLESSITEM6>", "<$QXSNDAITEMBOX5> ;<$GODBLESSITEM6>"},
  };
  for (const auto& c : cases) EXPECT_EQ(jixian(c.in), c.out) << c.in;
}

// The split step adds a mov line after its command, and the later config rename converts the
// "ReadConfigFileItem" argument inside that inserted line. A trailing empty line is kept, and
// converting the output again gives "".
TEST(JixianConverterTest, DriverOrderAndSecondConversion) {
  // The rules after the split see the assignment lines it inserted.
  EXPECT_EQ(jixian("EXTRACTSTRING a , <$STR(S$x)>"),
            "QXExtractString a , S$分割结果数组1\r\nmov <$STR(S$x)> <$STR(S$分割结果数组1_1)>");
  EXPECT_EQ(jixian("ExtractString a , ReadConfigFileItem"),
            "QXExtractString a , S$分割结果数组1\r\n"
            "mov QXReadConfigFileItem <$STR(S$分割结果数组1_1)> ");
  // A variable inside a converted command is renamed by its own later step.
  EXPECT_EQ(jixian("DOTAUNT <$PKPOWER>"), "QXDOTAUNT <$QXPKPOWER> ");

  const std::string script =
      "DOTAUNT 5\r\nAddHpPer 5\r\nPickUpItems\r\n<$GODBLESSITEM1>\r\n[@DropItem]\r\n"
      "ContinuedDecrease 3\r\n\r\n";
  const auto first = convertUtf8(Dialect::kJixian, script);
  EXPECT_EQ(first.text,
            "QXDOTAUNT 5 \r\nQXAddhpPer 5 \r\nQXStartAutoPickItem 1\r\n<$QXSNDAITEMBOX1> \r\n"
            "[@QXDropItem] \r\nQXContinuedDecrease 3 \r\n\r\n");
  EXPECT_EQ(convertUtf8(Dialect::kJixian, first.text).text, "");
}

// A bare LF stays LF in the output. A script with only a commented-out label changes nothing and
// gives "".
TEST(JixianConverterTest, EveryLfEndsALine) {
  EXPECT_EQ(convertUtf8(Dialect::kJixian, "DOTAUNT 1\nDOTAUNT 2\n").text,
            "QXDOTAUNT 1 \nQXDOTAUNT 2 \n");
  EXPECT_EQ(convertUtf8(Dialect::kJixian, ";[@JoinGuild]\r\n").text, "");
}

}  // namespace
}  // namespace qx
