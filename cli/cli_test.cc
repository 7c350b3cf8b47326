// The program's setup: its help, its version, the dialect's names, bad
// arguments, and the rules it lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_test_util.h"
#include "cli/examples.h"
#include "testing/test_support.h"
#include "version.h"

namespace qx {
namespace {

// Each help, the top one and the subcommands' (rules with the short -h), must exit 0 and hold the
// examples heading "例子" that the next test also looks for.
TEST(CliTest, HelpSucceedsWithExamples) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"},
                                                                {"run", "--help"},
                                                                {"convert", "--help"},
                                                                {"restore", "--help"},
                                                                {"rules", "-h"}}) {
    const Outcome o = cli(args);
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.out.find("例子"), std::string::npos) << o.out;
  }
}

// Every word of the help is the program's own: CLI11's labels ("Usage",
// "Options", "REQUIRED", "TEXT", ...) are translated. The ASCII words left are
// names of options, commands and values, and the few names the
// descriptions use.
TEST(CliTest, HelpIsInOneLanguage) {
  // Any ASCII word the help prints outside its examples must be listed here. A new option value,
  // positional name or English word in a description needs adding, or this test fails.
  const std::set<std::string> allowed = {
      // the program, its commands, positionals and values
      "qxconvert", "convert", "run", "restore", "rules", "completion", "FILE", "DIR", "REPORT",
      "SHELL", "esp", "jixian", "gt", "auto", "always", "never", "bash", "shell", "gbk", "utf",
      // names the descriptions use
      "ESP", "GT", "QX", "GBK", "CR", "LF", "UTF", "BOM", "Envir", "JSON", "rows", "log", "status",
      "warnings", "checked", "converted", "failed", "directory", "N", "M", "K", "W", "unified",
      "diff", "bak", "Windows", "D", "Ctrl", "C", "exe", "history",
      // where the run history is kept
      "Linux", "XDG", "STATE", "HOME", "LOCALAPPDATA", "QXCONVERT", "HISTORY", "DIR", "local",
      "state", "runs"};
  const std::vector<std::vector<std::string>> helps = {
      {"--help"},          {"convert", "--help"}, {"run", "--help"},    {"restore", "--help"},
      {"rules", "--help"}, {"completion", "-h"},  {"history", "--help"}};
  for (const auto& args : helps) {
    const Outcome o = cli(args);
    EXPECT_EQ(o.code, 0);
    std::istringstream lines(o.out);
    bool examples = false;
    for (std::string line; std::getline(lines, line);) {
      // The examples block starts at the line "例子:" and lasts while lines begin with two spaces;
      // the first other line ends it, so a later section is checked again.
      examples = line == "例子:" || (examples && line.starts_with("  "));
      if (examples) continue;
      // Option names are words after "-" or "--".
      const std::regex word("(^|[^-A-Za-z])([A-Za-z]+)");
      for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it) {
        EXPECT_TRUE(allowed.contains((*it)[2])) << (*it)[2] << " in: " << line;
      }
    }
  }
}

// The help's examples are in the form of the system the program runs on, and
// each subcommand's help shows its own.
TEST(CliTest, HelpExamplesAreTheSystemsOwn) {
  // Expected text comes from the same helpers the help uses, for the host's shell, so the test
  // holds on each system without a fixed string.
  const ExampleShell shell = hostExampleShell();
  for (const std::string command : {"convert", "run", "restore", "rules"}) {
    const Outcome o = cli({command, "--help"});
    EXPECT_NE(o.out.find(helpExamples(command, shell)), std::string::npos) << o.out;
  }
  const Outcome top = cli({"--help"});
  // The top help must put its examples directly before the line that sends people to each
  // subcommand's --help, under the program name the shell's examples use.
  EXPECT_NE(top.out.find(helpExamples("", shell) + "\n每个子命令的用法: " +
                         std::string(exampleProgram(shell)) + " <子命令> --help"),
            std::string::npos)
      << top.out;
}

// The dialect's name is taken in any letter case, as people write ESP and GT.
TEST(CliTest, DialectNamesInAnyLetterCase) {
  for (const auto& [given, id] : {std::pair{"ESP", "esp"}, std::pair{"Esp", "esp"},
                                  std::pair{"JIXIAN", "jixian"}, std::pair{"Gt", "gt"}}) {
    // Each spelling must give byte for byte what the lower-case id gives, both for rules and for a
    // one-line script converted from standard input.
    const Outcome o = cli({"rules", "--dialect", given});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, cli({"rules", "--dialect", id}).out) << given;
    const Outcome converted = cli({"convert", "-d", given}, "DelMonHp 1\r\n");
    EXPECT_EQ(converted.code, 0) << converted.err;
    EXPECT_EQ(converted.out, cli({"convert", "-d", id}, "DelMonHp 1\r\n").out) << given;
  }
}

TEST(CliTest, AloneItPrintsTheHelpAndFails) {
  // With no arguments the full help goes to standard output, the same as --help, yet the exit code
  // is 2, that of a usage error, and standard error stays empty.
  const Outcome alone = cli({});
  EXPECT_EQ(alone.code, 2);
  EXPECT_EQ(alone.out, cli({"--help"}).out);
  EXPECT_NE(alone.out.find("用法: qxconvert [选项] 子命令"), std::string::npos) << alone.out;
  EXPECT_EQ(alone.err, "");
}

TEST(CliTest, VersionIsTheBuildsOwn) {
  const Outcome o = cli({"--version"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "qxconvert " + std::string(kVersion) + "\n");
  // Besides matching kVersion, the version must be three dot-separated numbers, so a malformed
  // version string in the build fails here.
  EXPECT_TRUE(std::regex_match(o.out, std::regex("qxconvert [0-9]+\\.[0-9]+\\.[0-9]+\n")));
  EXPECT_EQ(o.err, "");
}

TEST(CliTest, BadArgumentsGetOneLineInChinese) {
  // An existing folder, to give the run cases a real DIR.
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"frobnicate"}, "没有这个子命令: frobnicate"},
      {{"--frobnicate"}, "没有这个选项: --frobnicate"},
      {{"-x"}, "没有这个选项: -x"},
      {{"-x", "rules"}, "没有这个选项: -x"},
      {{"run", "-x", "-d", "esp", dir.path()}, "没有这个选项: -x"},
      {{"run", "-d", "esp", dir.path(), "-x"}, "没有这个选项: -x"},
      {{"convert", "-d", "esp", "--frobnicate", "-"}, "没有这个选项: --frobnicate"},
      {{"rules", "-x"}, "没有这个选项: -x"},
      {{"convert", "-d", "esp", "-o", "f", "--check"}, "--output 和 --check 不能同时使用"},
      {{"completion", "zsh"}, "SHELL: 只支持 bash, 不支持 zsh"},
      {{"run", "--dialect", "perl", dir.path()},
       "--dialect: 脚本类型只能是 esp、jixian 或 gt, 不能是 perl"},
      {{"run", dir.path()}, "缺少 --dialect"},
      {{"run", "-d", "esp", "--json", "--diff", dir.path()}, "--json 和 --diff 不能同时使用"},
      {{"run", "-d", "esp", "--color", "sometimes", dir.path()},
       "--color: 只能是 auto、always 或 never"},
      {{"run", "-d", "esp", dir.path(), "extra"}, "多余的参数: extra"},
      {{"run", "-d", "esp", "--report"}, "--report 后面缺少值"},
      {{"rules", "--dialect", "ESP脚本"},
       "--dialect: 脚本类型只能是 esp、jixian 或 gt, 不能是 ESP脚本"},
      {{"restore"}, "缺少 REPORT"},
  };
  // Every case must exit 2 with nothing on standard output and exactly one line on standard error.
  // An unknown option is reported the same before or after the positional, or ahead of a
  // subcommand.
  for (const Case& c : cases) {
    const Outcome o = cli(c.args);
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_EQ(o.out, "");
    // Position 0: standard error must begin with "qxconvert: " and the message; anything may
    // follow on that one line.
    EXPECT_EQ(o.err.find("qxconvert: " + c.message), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

TEST(CliRulesTest, ListsTheCommandsOfTheNotesPage) {
  // The full listing is LF-only and runs ESP, then GT, then 极限: each section is a heading and then
  // one command per line, and sections are split by a blank line. The checks pin the commands on
  // each side of every boundary.
  const Outcome all = cli({"rules"});
  EXPECT_EQ(all.code, 0);
  EXPECT_EQ(all.out.find('\r'), std::string::npos);
  EXPECT_EQ(all.out.rfind("支持转换的 ESP 命令：\nDelMonHp\nDelMonHpEx\n", 0), 0u) << all.out;
  EXPECT_NE(all.out.find("changesp\n\n支持转换的 GT 命令：\n文本_分割\n"), std::string::npos);
  EXPECT_NE(all.out.find("[@触发_下属_被魔法攻击]\n\n支持转换的 极限 命令：\nDOTAUNT\n"),
            std::string::npos);
  EXPECT_TRUE(all.out.ends_with("<$UERYUSERSTATENAME>\nContinuedDecrease\n"));

  // Newline counts per dialect. A dialect's listing alone has no heading and starts with its first
  // command, so adding or dropping a rule changes these numbers.
  struct Case {
    const char* dialect;
    size_t lines;
    const char* first;
  } cases[] = {{"esp", 24, "DelMonHp\n"}, {"jixian", 25, "DOTAUNT\n"}, {"gt", 15, "文本_分割\n"}};
  for (const Case& c : cases) {
    const Outcome one = cli({"rules", "--dialect", c.dialect});
    EXPECT_EQ(one.code, 0);
    EXPECT_EQ(static_cast<size_t>(std::count(one.out.begin(), one.out.end(), '\n')), c.lines);
    EXPECT_EQ(one.out.rfind(c.first, 0), 0u) << one.out;
    // The single-dialect text must appear verbatim inside the full listing, so the two cannot
    // drift apart.
    EXPECT_NE(all.out.find(one.out), std::string::npos) << c.dialect;
  }
}

}  // namespace
}  // namespace qx
