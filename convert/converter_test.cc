#include "convert/converter.h"

#include <gtest/gtest.h>

#include "convert/dialect.h"
#include "convert/test_util.h"
#include "text/encoding.h"

namespace qx {
namespace {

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

TEST(FindOutsideCommentTest, LooksOnlyAtFirstOccurrence) {
  EXPECT_EQ(findOutsideComment("ab KEY", "key"), 4);
  EXPECT_EQ(findOutsideComment("a;KEY", "KEY"), -1);
  EXPECT_EQ(findOutsideComment("abc", "KEY"), -1);
  // A ";" hidden as the second byte of a character does not open a comment.
  EXPECT_EQ(findOutsideComment("\x81;KEY", "KEY"), 3);
}

using TestConverter = test::TableConverter;

Step uppercaseFirstLine() {
  return {"upper", {}, [](Converter& c) {
            if (c.lineCount() == 0) return false;
            c.setLine(0, "CHANGED");
            return true;
          }};
}

Step touchButReport(bool report) {
  return {"touch", {}, [report](Converter& c) {
            auto lines = c.takeLines();
            lines.push_back(c.makeLine("extra"));
            c.putLines(std::move(lines));
            return report;
          }};
}

TEST(ConvertDriverTest, JoinsEveryLineWithCrLfWhenARuleReportsAChange) {
  struct Case {
    std::string script;
    std::string expected;
  } cases[] = {
      {"a\r\nb", "CHANGED\r\nb\r\n"},                      // gains a final CR LF
      {"a\r\nb\r\n", "CHANGED\r\nb\r\n"},                  // keeps the single final CR LF
      {"a\r\n\r\nb\r\n\r\n", "CHANGED\r\n\r\nb\r\n\r\n"},  // empty lines stay
      {"a\nb\n", "CHANGED\r\n"},                           // LF-only: one single line
      {"", ""},                                            // no lines: the rule reports nothing
  };
  for (const auto& c : cases) {
    TestConverter converter({uppercaseFirstLine()});
    EXPECT_EQ(converter.convert(c.script, "D:\\a.txt"), c.expected) << c.script;
    EXPECT_EQ(converter.filePath(), "D:\\a.txt");
    EXPECT_EQ(converter.sourceText(), c.script);
  }
}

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
    TestConverter converter({});
    converter.convert("", gbk(c.filePath));
    EXPECT_EQ(converter.resolvePath(gbk(c.name)), gbk(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace qx
