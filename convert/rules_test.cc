/*
 * Checks keyword renames, and the fields that renameStep and the other step builders set, by
 * running a single step through a TableConverter that owns a one-row table. renameLine takes a
 * line in GBK and reads the result back in UTF-8, so cases are written as plain literals. The
 * cases trace which arguments each Args value keeps, how guards and comments block a rewrite, that
 * only the first occurrence on a line changes, and that a step flagged keywordBehindQx leaves its
 * own output alone.
 */
#include "convert/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "convert/config_item.h"
#include "convert/extract_string.h"
#include "convert/test_util.h"
#include "platform/encoding.h"

namespace qx {
namespace {

class OneStepConverter : public test::TableConverter {
 public:
  explicit OneStepConverter(Step step) : TableConverter(std::vector<Step>{std::move(step)}) {}
};

// Runs one rename over a single line and gives back the line (GBK in, UTF-8 out).
std::string renameLine(const Step& step, const std::string& line) {
  OneStepConverter converter(step);
  const Text out = converter.convert(gbk(line), "D:\\a.txt");
  // An empty result means no rule reported a change, so the input comes back unchanged. A line
  // rewritten to nothing comes out as a bare "\r\n" and returns "".
  if (out.empty()) return line;
  // Drops the "\r\n" that ends every output line, the last one included. The dereference needs the
  // output to be valid GBK.
  return *gbkToUtf8(out.substr(0, out.size() - 2));
}

TEST(KeywordRenameTest, ArgumentHandlingAndGuards) {
  struct Case {
    Step step;
    std::string line;
    std::string expected;
  };
  const auto delMonHp =
      renameStep("d", "DelMonHp ", "QXDelMonHp ", kQxGuard | kBGuard, Args::kZeroBefore5th);
  const auto moveMonsters =
      renameStep("m", "MoveMonsters ", "QXMoveMonsters ", kQxGuard, Args::kAllButLast);
  const auto taunt = renameStep("t", "其他_嘲讽 ", "QXDoTaunt ", kNoGuard, Args::kFirstOnly);
  const auto absorb =
      renameStep("s", "其他_吸星大法 ", "QXMoveMonsters ", kNoGuard, Args::kAllButFirst);
  const auto random = renameStep("r", "其他_取随机数", "QXRandomEx ", kNoGuard, Args::kNone);
  const auto dm9 = renameStep("e", "DelMonHpEx ", "QXDelMonHpEx ", kQxGuard, Args::kZeroBefore9th);
  // The change-speed guard looks at the whole line, so "changespeed" in a trailing comment is
  // enough to leave "changesp 3 ;changespeed" alone.
  const auto speed = renameStep("c", "changesp", "QXchangesp ", kQxGuard | kChangeSpeedGuard);
  // An empty replacement with Args::kNone drops the command and keeps only its prefix and comment:
  // "  AutoWear 1 ;c" becomes "  ;c".
  const auto wear = renameStep("w", "AutoWear ", "", kQxGuard, Args::kNone);
  // Traced: "delmonhp 1 2 3 4 5" matches in any letter case and becomes "QXDelMonHp 1 2 3 4 0 5 ",
  // with "0 " before the 5th argument and one space after each. "  DelMonHp   1 ;x" keeps its
  // indent and comment, but the run of spaces shrinks to one.
  const Case cases[] = {
      {delMonHp, "DelMonHp 3 5 怪物名 1 0", "QXDelMonHp 3 5 怪物名 1 0 0 "},
      {delMonHp, "delmonhp 1 2 3 4 5", "QXDelMonHp 1 2 3 4 0 5 "},
      {delMonHp, "DelMonHp 1 2 3 4", "QXDelMonHp 1 2 3 4 "},  // no 5th: nothing inserted
      {delMonHp, "QXDelMonHp 1 2 3 4 0 5 ", "QXDelMonHp 1 2 3 4 0 5 "},
      {delMonHp, "qxDelMonHp 1", "qxQXDelMonHp 1 "},  // the guard is case-sensitive
      {delMonHp, "QXBDelMonHp 1 2", "QXBDelMonHp 1 2"},
      {delMonHp, "; DelMonHp 1 2 3 4 5", "; DelMonHp 1 2 3 4 5"},
      {delMonHp, "  DelMonHp   1 ;x", "  QXDelMonHp 1 ;x"},
      {dm9, "DelMonHpEx 1 2 3 4 5 6 7 8 9", "QXDelMonHpEx 1 2 3 4 5 6 7 8 0 9 "},
      {moveMonsters, "MoveMonsters 3 100 200 x", "QXMoveMonsters 3 100 200 "},
      {moveMonsters, "MoveMonsters ;c", "QXMoveMonsters ;c"},
      {taunt, "其他_嘲讽 5 10", "QXDoTaunt 5 "},
      {taunt, "其他_嘲讽", "其他_嘲讽"},
      {absorb, "其他_吸星大法 3 100 ;拉怪", "QXMoveMonsters 100 ;拉怪"},
      {random, "其他_取随机数100", "QXRandomEx "},
      {speed, "changesp 3", "QXchangesp 3 "},
      {speed, "changesp 3 ;changespeed", "changesp 3 ;changespeed"},
      {wear, "AutoWear 1", ""},
      {wear, "  AutoWear 1 ;c", "  ;c"},
  };
  for (const auto& c : cases) EXPECT_EQ(renameLine(c.step, c.line), c.expected) << c.line;
}

TEST(KeywordRenameTest, ConvertsOnlyFirstOccurrenceOnEveryLine) {
  // Only the first "AddHpPer" changes, and the second is kept as an argument. The last line gains
  // the "\r\n" it lacked.
  OneStepConverter converter(renameStep("a", "AddHpPer ", "QXAddHpPer ", kQxGuard));
  EXPECT_EQ(converter.convert("AddHpPer 10 AddHpPer 20\r\nx\r\nAddHpPer 1", "p"),
            "QXAddHpPer 10 AddHpPer 20 \r\nx\r\nQXAddHpPer 1 \r\n");
  // Converting the result again changes nothing.
  OneStepConverter again(renameStep("a", "AddHpPer ", "QXAddHpPer ", kQxGuard));
  // The first occurrence now sits behind "QX", so the guard holds. The second occurrence is not
  // converted, and the empty result shows that no change was reported.
  EXPECT_EQ(again.convert("QXAddHpPer 10 AddHpPer 20 \r\n", "p"), "");
}

// The converter fuzz target trusts these fields to pick the rules whose output
// a second run must leave alone.
TEST(StepPropertiesTest, StepsCarryTheirGuardsAndWhereTheyWriteTheKeyword) {
  struct Case {
    Step step;
    unsigned guards;
    bool behindQx;
    std::string line;  // a line the step rewrites
  };
  // The replacement must start with "QX" (case-sensitive) and then the keyword in any case, as
  // "QXCheckhpPer " shows. An empty replacement counts with Args::kNone but not with kAll.
  const Case cases[] = {
      {renameStep("a", "AddHpPer ", "QXAddHpPer ", kQxGuard), kQxGuard, true, "AddHpPer 1"},
      {renameStep("c", "CheckHpPer ", "QXCheckhpPer ", kQxGuard), kQxGuard, true, "CheckHpPer 1"},
      {renameStep("q", "QueryBag", "QXQueryBag ", kQxGuard | kBGuard), kQxGuard | kBGuard, true,
       "QueryBagQueryBag"},
      {renameStep("w", "AutoWear ", "", kQxGuard, Args::kNone), kQxGuard, true, "AutoWear 1"},
      // Kept arguments may bring the dropped keyword back.
      {renameStep("w", "AutoWear ", "", kQxGuard), kQxGuard, false, "AutoWear AutoWear 1"},
      {renameStep("s", "STOPPICKUP", "QXStartAutoPickItem 0", kQxGuard), kQxGuard, false,
       "STOPPICKUP"},
      // The QX guard is case-sensitive.
      {renameStep("l", "QueryBag", "qxQueryBag ", kQxGuard), kQxGuard, false, "QueryBag"},
      {renameStep("p", "<$PKPOWER>", "<$QXPKPOWER> "), kNoGuard, false, "<$PKPOWER>"},
      {configItemStep({
           .name = "r",
           .keyword = "ReadConfigFileItem ",
           .replacement = "QXReadConfigFileItem ",
           .guards = kQxGuard,
       }),
       kQxGuard, true, "ReadConfigFileItem a s k v"},
      {configItemStep({.name = "g", .keyword = "文本_读配置项 ", .replacement = "QX读 "}), kNoGuard,
       false, "文本_读配置项 a"},
      {extractStringStep(), kQxGuard, true, "ExtractString a , S$b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.step.guards, c.guards) << c.line;
    EXPECT_EQ(c.step.keywordBehindQx, c.behindQx) << c.line;
    if (!c.behindQx) continue;
    OneStepConverter once(c.step);
    const Text converted = once.convert(gbk(c.line), "D:\\a.txt");
    ASSERT_NE(converted, "") << c.line;
    OneStepConverter twice(c.step);
    const Text again = twice.convert(converted, "D:\\a.txt");
    // The second run either reports no change or rebuilds the same text.
    EXPECT_TRUE(again.empty() || again == converted) << c.line;
  }
}

}  // namespace
}  // namespace qx
