/*
 * Tests the converter's helpers and its driver with gtest. The parseCommand and findOutsideComment
 * cases cut single lines around a keyword. The driver tests run small hand-made step tables
 * through a TableConverter to pin down line ends, step order and the rule that convert() returns
 * empty text unless a step reports a change. Other tests run whole dialect converters, and the
 * path tests check resolvePath. A fresh converter is built for each case, since a converter serves
 * one file and is then dropped.
 */
#include "convert/converter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "convert/dialect.h"
#include "convert/test_util.h"
#include "platform/encoding.h"

namespace qx {
namespace {

// One parse case, written in UTF-8 and turned into GBK before use: the line, the keyword, whether
// a command is expected and, when it is, the expected prefix, arguments and comment.
struct ParseCase {
  std::string line;
  std::string keyword;
  bool matches;
  std::string prefix;
  TextArray args;
  std::string comment;
};

class ParseCommandTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandTest, CutsAroundFirstKeywordOutsideComment) {
  const ParseCase& c = GetParam();
  const Text line = gbk(c.line);  // the command's parts are views into it
  const auto command = parseCommand(line, gbk(c.keyword));
  ASSERT_EQ(command.has_value(), c.matches) << c.line;
  if (!command) return;
  EXPECT_EQ(command->prefix, gbk(c.prefix));
  TextArray args;
  for (const auto& a : c.args) args.push_back(gbk(a));
  TextArray got;
  command->args.forEach([&got](size_t, std::string_view arg) { got.emplace_back(arg); });
  EXPECT_EQ(got, args);
  EXPECT_EQ(command->comment, gbk(c.comment));
}

// Each case pins down one cutting rule. In "DelMonHp 1 DelMonHp 2" only the first keyword is cut,
// so the second one becomes an argument. "DelMonHp\t1" fails because the keyword includes its
// space. "QueryBagItem 1" cuts eight bytes and leaves "Item" as an argument. "\t1" stays one piece
// because tabs do not separate arguments.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandTest,
    ::testing::Values(
        ParseCase{"  DelMonHp 3 5  怪物名 1 0 ;注释",
                  "DelMonHp ",
                  true,
                  "  ",
                  {"3", "5", "怪物名", "1", "0"},
                  ";注释"},
        ParseCase{"delmonhp 1 2", "DelMonHp ", true, "", {"1", "2"}, ""},
        ParseCase{"DelMonHp 1 DelMonHp 2", "DelMonHp ", true, "", {"1", "DelMonHp", "2"}, ""},
        ParseCase{";DelMonHp 1 2", "DelMonHp ", false, "", {}, ""},
        ParseCase{"a;b DelMonHp 1", "DelMonHp ", false, "", {}, ""},
        ParseCase{"DelMonHp 1 2;x", "DelMonHp ", true, "", {"1", "2"}, ";x"},
        ParseCase{"DelMonHp 1；2", "DelMonHp ", true, "", {"1；2"}, ""},  // full-width ；
        ParseCase{"x DelMonHp", "DelMonHp ", false, "", {}, ""},
        ParseCase{"DelMonHp ", "DelMonHp ", true, "", {}, ""},
        ParseCase{"DelMonHp\t1", "DelMonHp ", false, "", {}, ""},
        ParseCase{"QueryBag\t1", "QueryBag", true, "", {"\t1"}, ""},
        ParseCase{"QueryBagItem 1", "QueryBag", true, "", {"Item", "1"}, ""},
        ParseCase{"[@宝宝物理攻击] ;宝宝", "[@宝宝物理攻击]", true, "", {}, ";宝宝"}));

// The result is 1-based and ignores letter case: "key" matched at byte index 3 of "ab KEY" gives
// 4.
TEST(FindOutsideCommentTest, LooksOnlyAtFirstOccurrence) {
  EXPECT_EQ(findOutsideComment("ab KEY", "key"), 4);
  EXPECT_EQ(findOutsideComment("a;KEY", "KEY"), -1);
  EXPECT_EQ(findOutsideComment("abc", "KEY"), -1);
  // A ";" hidden as the second byte of a character does not open a comment.
  EXPECT_EQ(findOutsideComment("\x81;KEY", "KEY"), 3);
}

using TestConverter = test::TableConverter;

// The step names no keywords, so the driver cannot skip any line. It reports a change whenever the
// script has at least one line.
Step uppercaseFirstLine() {
  return {"upper", {}, [](Converter& c) {
            if (c.lineCount() == 0) return false;
            c.setLine(0, "CHANGED");
            return true;
          }};
}

// The step always appends a line, so the lines change, but it reports a change only when told to.
// This separates what the lines become from what convert() returns.
Step touchButReport(bool report) {
  return {"touch", {}, [report](Converter& c) {
            auto lines = c.takeLines();
            lines.push_back(c.makeLine("extra", LineEnd::kCrLf));
            c.putLines(std::move(lines));
            return report;
          }};
}

// "a\r\nb" gains its final CR LF because the last line, which has no end, takes the end of the
// line before it. The empty script has no lines, so the step reports nothing and the result is
// empty.
TEST(ConvertDriverTest, JoinsEveryLineWithCrLfWhenARuleReportsAChange) {
  struct Case {
    std::string script;
    std::string expected;
  } cases[] = {
      {"a\r\nb", "CHANGED\r\nb\r\n"},                      // gains a final CR LF
      {"a\r\nb\r\n", "CHANGED\r\nb\r\n"},                  // keeps the single final CR LF
      {"a\r\n\r\nb\r\n\r\n", "CHANGED\r\n\r\nb\r\n\r\n"},  // empty lines stay
      {"", ""},                                            // no lines: the rule reports nothing
  };
  for (const auto& c : cases) {
    TestConverter converter({uppercaseFirstLine()});
    EXPECT_EQ(converter.convert(c.script, "D:\\a.txt"), c.expected) << c.script;
    EXPECT_EQ(converter.filePath(), "D:\\a.txt");
    EXPECT_EQ(converter.sourceText(), c.script);
  }
}

// Every LF ends a line, a CR right before it belonging to the end; each line
// comes back with its own end. Raw bytes: some scripts are not valid GBK.
TEST(ConvertDriverTest, EveryLfEndsALineAndEachLineKeepsItsEnd) {
  // In the "lone CR is text" case, the first line is "DelMonHp 1\r2\r", because only the CR right
  // before the LF belongs to the end. The final "x\r" has no end, so it takes CR LF from the line
  // before and becomes "x\r\r\n".
  struct Case {
    const char* what;
    std::string script;
    std::string expected;
  } cases[] = {
      {"LF only", "DelMonHp 1\nx\nDelMonHp 2\n", "QXDelMonHp 1 \nx\nQXDelMonHp 2 \n"},
      {"mixed CR LF and LF", "DelMonHp 1\r\nx\nDelMonHp 2\r\n\nDelMonHp 3\n",
       "QXDelMonHp 1 \r\nx\nQXDelMonHp 2 \r\n\nQXDelMonHp 3 \n"},
      {"last line without end after LF lines", "x\r\ny\nDelMonHp 1", "x\r\ny\nQXDelMonHp 1 \n"},
      {"last line without end after CR LF lines", "x\ny\r\nDelMonHp 1",
       "x\ny\r\nQXDelMonHp 1 \r\n"},
      {"only line without end", "DelMonHp 1", "QXDelMonHp 1 \r\n"},
      {"lead byte before CR LF", "DelMonHp 1 \xb2\r\nDelMonHp 2\r\n",
       "QXDelMonHp 1 \xb2 \r\nQXDelMonHp 2 \r\n"},
      {"lead byte before LF", "DelMonHp 1 \xb2\nDelMonHp 2\n",
       "QXDelMonHp 1 \xb2 \nQXDelMonHp 2 \n"},
      // UTF-8 "怪" (E6 80 AA) read as GBK pairs its last byte with the line end.
      {"UTF-8 script", "DelMonHp \xe6\x80\xaa\r\nDelMonHp \xe6\x80\xaa\nDelMonHp 3\n",
       "QXDelMonHp \xe6\x80\xaa \r\nQXDelMonHp \xe6\x80\xaa \nQXDelMonHp 3 \n"},
      {"lone CR is text", "DelMonHp 1\r2\r\r\nx\r", "QXDelMonHp 1\r2\r \r\nx\r\r\n"},
  };
  for (const auto& c : cases) {
    test::TableConverter converter(test::renamingRules());
    EXPECT_EQ(converter.convert(c.script, "p"), c.expected) << c.what;
  }
}

// A rule that drops its arguments must not take the next line with them.
TEST(ConvertDriverTest, LeadByteBeforeLineEndDoesNotJoinTheNextLine) {
  // The ESP AutoWear rule empties its line. The lead byte 0xB2 before the end must not pair with
  // the CR or LF, or the GIVE line would be lost with it.
  for (const std::string end : {"\r\n", "\n"}) {
    const std::string script = "AutoWear \xb2" + end + "GIVE gold 1000" + end;
    EXPECT_EQ(makeConverter(Dialect::kEsp)->convert(script, "p"), end + "GIVE gold 1000" + end);
  }
}

// Lines the split rule inserts take the end of the command's line.
TEST(ConvertDriverTest, SplitRuleLinesTakeTheEndOfTheirCommand) {
  // The first ExtractString line ends in LF, so both of its mov lines end in LF. The second ends
  // in CR LF, so its lines do too. The array number goes from 1 to 2 because the counter runs
  // through the file.
  struct Case {
    std::string script;
    std::string expected;
  } cases[] = {
      {"ExtractString a , S$x S$y\nz\n",
       "QXExtractString a , S$分割结果数组1\nmov S$x <$STR(S$分割结果数组1_1)>\n"
       "mov S$y <$STR(S$分割结果数组1_2)>\nz\n"},
      {"z\r\nExtractString a , S$x\nExtractString b , S$y\r\n",
       "z\r\nQXExtractString a , S$分割结果数组1\nmov S$x <$STR(S$分割结果数组1_1)>\n"
       "QXExtractString b , S$分割结果数组2\r\nmov S$y <$STR(S$分割结果数组2_1)>\r\n"},
      {"z\nExtractString a , S$x",
       "z\nQXExtractString a , S$分割结果数组1\nmov S$x <$STR(S$分割结果数组1_1)>\n"},
  };
  for (const auto& c : cases) {
    // The ESP and 极限 dialects are expected to give the same output here.
    for (Dialect d : {Dialect::kEsp, Dialect::kJixian}) {
      EXPECT_EQ(test::convertUtf8(d, c.script).text, c.expected) << c.script;
    }
  }
}

// The lines are now "a" and "extra", yet the result is empty because the step returned false.
TEST(ConvertDriverTest, NoReportedChangeGivesEmptyTextEvenIfLinesDiffer) {
  TestConverter converter({touchButReport(false)});
  EXPECT_EQ(converter.convert("a\r\n", "p"), "");
  EXPECT_EQ(converter.lines().size(), 2u);
}

TEST(ConvertDriverTest, RunsEveryStepInOrderWhateverEarlierOnesReturned) {
  std::string order;
  auto record = [&order](char name, bool result) {
    return Step{"record", {}, [&order, name, result](Converter&) {
                  order += name;
                  return result;
                }};
  };
  // Only the first step reports a change. Steps b and c still run, and "x" comes back joined with
  // CR LF.
  TestConverter converter({record('a', true), record('b', false), record('c', false)});
  EXPECT_EQ(converter.convert("x", "p"), "x\r\n");
  EXPECT_EQ(order, "abc");
}

TEST(ConvertDriverTest, LaterStepsSeeKeywordsThatEarlierStepsWrote) {
  // "FooBar" holds no "Bar ": the first rename writes it, the second must find it.
  TestConverter converter({renameStep("foo", "Foo", "QXFoo "), renameStep("bar", "Bar ", "QXBar "),
                           renameStep("baz", "Baz", "QXBaz ")});
  EXPECT_EQ(converter.convert("FooBar\r\nx\r\nFooBar 1\r\nFooBaz", "p"),
            "QXFoo QXBar \r\nx\r\nQXFoo QXBar 1 \r\nQXFoo QXBaz \r\n");
}

// A plain line with no rule keyword must leave every dialect reporting no change, with the split
// counter never moved.
TEST(ConvertDriverTest, DialectsStartWithCounterZeroAndKeepUnmatchedText) {
  for (const Dialect d : kAllDialects) {
    auto converter = makeConverter(d);
    EXPECT_EQ(converter->convert(gbk("普通文本\r\n"), "p"), "");
    EXPECT_EQ(converter->extractCounter(), 0);
  }
}

struct ResolveCase {
  std::string filePath;
  std::string name;
  std::string expected;
};

TEST(ResolvePathTest, ResolvesDotAndDotDotAgainstScriptFolder) {
  const std::string script = "D:\\服务端\\Envir\\脚本\\商人.txt";
  // For example, "..\\..\\Config" climbs from the folder D:\服务端\Envir\脚本 two levels to D:\服务端.
  // "../cfg.ini" uses "/", so it does not count as relative and comes back unchanged.
  const ResolveCase cases[] = {
      {script, ".\\cfg.ini", "D:\\服务端\\Envir\\脚本\\cfg.ini"},
      {script, "..\\..\\Config\\cfg.ini", "D:\\服务端\\Config\\cfg.ini"},
      {script, "..\\cfg.ini", "D:\\服务端\\Envir\\cfg.ini"},
      {script, "cfg.ini", "cfg.ini"},
      {script, "D:\\cfg\\a.ini", "D:\\cfg\\a.ini"},
      {script, "../cfg.ini", "../cfg.ini"},
      {script, "..\\", "D:\\服务端\\Envir\\."},
      {"D:\\a\\b.txt", "..\\..\\..\\x.ini", "D:\\x.ini"},  // climbing stops at the drive
      {"b.txt", ".\\", ""},                                // the one empty result
      {"b.txt", ".\\x.ini", "x.ini"},
  };
  for (const auto& c : cases) {
    // Converting an empty script with an empty table changes nothing; it only sets the file path
    // that resolvePath works against.
    TestConverter converter({});
    converter.convert("", gbk(c.filePath));
    EXPECT_EQ(converter.resolvePath(gbk(c.name)), gbk(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace qx
