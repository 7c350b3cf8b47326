// The commands that convert from the command line: convert on one script,
// run on a tree, with their streams, exit codes and reports.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_test_util.h"
#include "convert/converter.h"
#include "convert/rules.h"
#include "convert/test_util.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testing/test_support.h"

namespace qx {
namespace {

TEST(CliConvertTest, UnchangedInputComesBackAsItIs) {
  for (const char* dialect : {"esp", "jixian", "gt"}) {
    const std::string input = gbk("普通 文本\n没有 CR LF");
    const Outcome o = cli({"convert", "--dialect", dialect}, input);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, input);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(cli({"convert", "--dialect", dialect, "--check", "-"}, input).code, 0);
  }
}

TEST(CliConvertTest, ReadsAFileAndRejectsBadInput) {
  TempDir dir;
  writeBytes(dir / "a.txt", "plain\r\n");
  EXPECT_EQ(cli({"convert", "--dialect", "esp", arg(dir / "a.txt")}).out, "plain\r\n");

  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string errorPart;
  } cases[] = {
      {{"convert", "--dialect", "esp"}, std::string("a\0b", 3), "空字节"},
      {{"convert", "--dialect", "esp", arg(dir / "missing.txt")}, "", "无法读取文件"},
      {{"convert", "--dialect", "esp", arg(dir.path())},
       "",
       "不是文件: " + displayPath(dir.path())},
      {{"convert", "--dialect", "perl"}, "", "perl"},
      {{"convert"}, "", "--dialect"},
      {{"convert", "--dialect", "esp", "--path", "\xF0\x9F\x98\x80"}, "", "--path"},
      {{"frobnicate"}, "", ""},
  };
  for (const auto& c : cases) {
    const Outcome o = cli(c.args, c.input);
    EXPECT_EQ(o.code, 2) << c.args.back();
    EXPECT_EQ(o.out, "") << c.args.back();
    EXPECT_NE(o.err.find(c.errorPart), std::string::npos) << o.err;
  }
}

// -o takes the very bytes standard output would carry, converter messages
// still going to standard error; a file it cannot write keeps what it held.
TEST(CliConvertTest, OutputFileGetsTheResultWhole) {
  TempDir dir;
  const std::string script = gbk("[@main]\r\nDelMonHp 3 5 怪物名 1 0\r\n");
  writeBytes(dir / "a.txt", script);
  const Outcome piped = renaming({"convert", "-d", "esp", arg(dir / "a.txt")});
  ASSERT_EQ(piped.code, 0);
  ASSERT_NE(piped.out, script);

  struct Case {
    std::string target;  // relative to dir
    std::string before;  // what the target held, "" for nothing
  } cases[] = {{"new.txt", ""}, {"old.txt", "older content\r\n"}, {"a.txt", script}};
  for (const Case& c : cases) {
    if (!c.before.empty()) writeBytes(dir / c.target, c.before);
    const Outcome o =
        renaming({"convert", "-d", "esp", "-o", arg(dir / c.target), arg(dir / "a.txt")});
    EXPECT_EQ(o.code, 0) << c.target;
    EXPECT_EQ(o.out, "") << c.target;
    EXPECT_EQ(o.err, piped.err) << c.target;
    EXPECT_EQ(readBytes(dir / c.target), piped.out) << c.target;
    writeBytes(dir / "a.txt", script);
  }

  writeBytes(dir / "ro.txt", "keep\r\n");
  test::makeReadOnly(dir / "ro.txt");
  for (const std::string& target : {dir / "ro.txt", dir / "no/such/folder/b.txt", dir.path()}) {
    const Outcome o =
        renaming({"convert", "-d", "esp", "--output", arg(target), arg(dir / "a.txt")});
    EXPECT_EQ(o.code, 1) << target;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "qxconvert: 无法写出结果: " + displayPath(target) + "\n");
  }
  EXPECT_EQ(readBytes(dir / "ro.txt"), "keep\r\n");
  EXPECT_FALSE(fileExists(dir / "no"));
  EXPECT_EQ(test::listFiles(dir.path()).size(), 4u);  // no temporary file is left
}

TEST(CliRunTest, JsonObjectForAFinishedWalk) {
  TempDir dir;
  writeBytes(dir / "Envir/a.txt", "plain\r\n");
  const Outcome o = cli({"run", "--dialect", "esp", "--backup", "--json", arg(dir.path())});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.err, "");
  const auto report = nlohmann::json::parse(o.out);
  EXPECT_EQ(report.size(), 8u);
  EXPECT_EQ(report["directory"], dir.path());
  EXPECT_TRUE(report["rows"].is_array());
  EXPECT_EQ(report["warnings"], nlohmann::json::array());
  EXPECT_EQ(report["log"], nlohmann::json::array());
  EXPECT_EQ(report["checked"], 1);
  EXPECT_EQ(report["converted"], 0);
  EXPECT_EQ(report["failed"], 0);
  EXPECT_EQ(report["status"],
            "*******************    替换完成     *******************************");
}

// A nested script's path is mended by default: told on standard output, kind
// "fixed" in the JSON, counted apart; --no-fix-paths writes it as resolved and
// warns, exit 0 both ways.
TEST(CliRunTest, PathsAreMendedUnlessTheOptionSaysNo) {
  TempDir dir;
  const std::string script = dir / "Envir/QuestDiary/任务/a.txt";
  const Text source = gbk("ReadConfigFileItem ..\\QuestDiary\\数据.ini 段 键 S$值\r\n");
  writeBytes(dir / "Envir/QuestDiary/数据.ini", "");
  const std::string wanted =
      *gbkToUtf8(*nativeToGbk(windowsPathOf(dir / "Envir/QuestDiary/数据.ini")));
  const std::string literal =
      *gbkToUtf8(*nativeToGbk(windowsPathOf(dir / "Envir/QuestDiary/QuestDiary/数据.ini")));
  for (const bool fix : {true, false}) {
    SCOPED_TRACE(fix);
    writeBytes(script, source);
    std::vector<std::string> args = {"run", "--dialect", "esp", "-q"};
    if (!fix) args.push_back("--no-fix-paths");
    args.push_back(arg(dir.path()));
    const Outcome o = cli(args);
    EXPECT_EQ(o.code, 0);
    const std::string written = *gbkToUtf8(readBytes(script));
    EXPECT_NE(written.find("QXReadConfigFileItem " + (fix ? wanted : literal) + " "),
              std::string::npos);
    if (fix) {
      EXPECT_NE(o.out.find(arg(script) + " 第 1 行: 配置文件改为 " + wanted + "\n"),
                std::string::npos)
          << o.out;
      EXPECT_NE(o.out.find("警告 0 个, 改正了 1 个配置文件路径"), std::string::npos) << o.out;
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_NE(o.err.find(" 不存在，可能是 " + wanted), std::string::npos) << o.err;
      EXPECT_NE(o.out.find("警告 1 个\n"), std::string::npos) << o.out;
    }
  }
  writeBytes(script, source);
  const auto report =
      nlohmann::json::parse(cli({"run", "-d", "esp", "--json", "-n", arg(dir.path())}).out);
  ASSERT_EQ(report["warnings"].size(), 1u);
  EXPECT_EQ(report["warnings"][0]["kind"], "fixed");
  EXPECT_EQ(report["warnings"][0]["path"], wanted);
  EXPECT_EQ(report["warnings"][0]["from"], literal);
}

TEST(CliRunTest, ExitCodesForNoEnvirAndBadArguments) {
  TempDir dir;
  writeBytes(dir / "Server/a.txt", "plain\r\n");
  const Outcome none = cli({"run", "--dialect", "gt", "--json", arg(dir.path())});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(nlohmann::json::parse(none.out)["log"][0], "没有找到 Envir 文件夹");

  const Outcome people = cli({"run", "--dialect", "gt", arg(dir.path())});
  EXPECT_EQ(people.code, 1);
  EXPECT_EQ(people.out, "已检查 0 个脚本, 转换 0 个, 失败 0 个, 警告 0 个\n");
  EXPECT_EQ(people.err, "没有找到 Envir 文件夹\n");

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"run", "--dialect", "esp", arg(dir / "missing")},
           {"run", "--dialect", "esp", arg(dir / "Server/a.txt")},
           {"run", "--dialect", "esp", "--server-dir", "/srv", arg(dir.path())},
           {"run", "--dialect", "esp"},
           {"run", arg(dir.path())}}) {
    const Outcome o = cli(args);
    EXPECT_EQ(o.code, 2) << args.back();
    EXPECT_EQ(o.out, "");
  }
}

// The renaming rules, and for a line "MSG" the message a config item whose
// path cannot be placed gives.
Outcome renamingWithMessages(std::vector<std::string> args) {
  return cli(std::move(args), "", {}, [](Dialect, MessageSink sink) {
    std::vector<Step> steps = {renameStep("rename", "DelMonHp ", "QXDelMonHp ", kQxGuard),
                               {"message", {}, [](Converter& c) {
                                  for (const Text& line : c.lines()) {
                                    if (line == "MSG") {
                                      c.emit(
                                          gbk("错误: 文件a.txt的 ReadConfigFileItem "
                                              "定位绝对路径出错\r\n"));
                                    }
                                  }
                                  return false;
                                }}};
    return std::make_unique<test::TableConverter>(std::move(steps), std::move(sink));
  });
}

// What a run comes to, as a script in CI sees it: the exit status, rows and
// the summary on standard output, and exactly the failures (with the
// system's reason) and warnings on standard error.
TEST(CliRunTest, OutcomeSetsTheExitStatusTheStreamsAndTheSummary) {
  using Tree = std::function<void(const TempDir&)>;
  using Text = std::function<std::string(const TempDir&)>;
  struct Case {
    const char* name;
    Tree make;
    std::vector<std::string> options;
    int code;
    Text out;
    Text err;
  };
  const Tree oneScript = [](const TempDir& d) { writeBytes(d / "Envir/a.txt", "DelMonHp 1\r\n"); };
  const Text converted = [](const TempDir& d) {
    return "已转换: " + displayPath(d / "Envir/a.txt") + "\n";
  };
  const Text none = [](const TempDir&) { return std::string(); };
  auto just = [](std::string text) { return [text](const TempDir&) { return text; }; };
  std::vector<Case> cases = {
      {"clean",
       oneScript,
       {},
       0,
       [&](const TempDir& d) {
         return converted(d) + "已检查 1 个脚本, 转换 1 个, 失败 0 个, 警告 0 个\n";
       },
       none},
      {"quiet keeps the summary",
       oneScript,
       {"--quiet"},
       0,
       just("已检查 1 个脚本, 转换 1 个, 失败 0 个, 警告 0 个\n"),
       none},
      {"read-only script",
       [&](const TempDir& d) {
         oneScript(d);
         writeBytes(d / "Envir/ro.txt", "DelMonHp 2\r\n");
         test::makeReadOnly(d / "Envir/ro.txt");
       },
       {},
       3,
       [&](const TempDir& d) {
         return converted(d) + "已检查 2 个脚本, 转换 1 个, 失败 1 个, 警告 0 个\n";
       },
       [](const TempDir& d) { return displayPath(d / "Envir/ro.txt") + " 写入失败: 权限不够\n"; }},
      {"warning of a config item",
       [](const TempDir& d) { writeBytes(d / "Envir/a.txt", "MSG\r\nDelMonHp 1\r\n"); },
       {},
       0,
       [&](const TempDir& d) {
         return converted(d) + "已检查 1 个脚本, 转换 1 个, 失败 0 个, 警告 1 个\n";
       },
       just("错误: 文件a.txt的 ReadConfigFileItem 定位绝对路径出错\n")},
      {"no Envir",
       [](const TempDir& d) { writeBytes(d / "Server/a.txt", "DelMonHp 1\r\n"); },
       {},
       1,
       just("已检查 0 个脚本, 转换 0 个, 失败 0 个, 警告 0 个\n"),
       just("没有找到 Envir 文件夹\n")},
      {"bad usage",
       oneScript,
       {"--color", "sometimes"},
       2,
       none,
       just(
           "qxconvert: --color: 只能是 auto、always 或 never, 不能是 sometimes (用法见 --help)\n")},
  };
#ifndef _WIN32
  test::PermissionsEnforced enforced;
  if (enforced.active()) {
    cases.push_back({"unreadable folder",
                     [&](const TempDir& d) {
                       oneScript(d);
                       writeBytes(d / "Envir/locked/b.txt", "DelMonHp 2\r\n");
                       ASSERT_EQ(::chmod((d / "Envir/locked").c_str(), 0), 0);
                     },
                     {},
                     3,
                     [&](const TempDir& d) {
                       return converted(d) + "已检查 1 个脚本, 转换 1 个, 失败 1 个, 警告 0 个\n";
                     },
                     [](const TempDir& d) {
                       return displayPath(d / "Envir/locked") + "/ 无法打开目录: 权限不够\n";
                     }});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    std::vector<std::string> args = {"run", "--dialect", "esp"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(arg(dir.path()));
    const Outcome o = renamingWithMessages(args);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, c.out(dir));
    EXPECT_EQ(o.err, c.err(dir));
#ifndef _WIN32
    ::chmod((dir / "Envir/locked").c_str(), 0755);  // so that the folder can be removed
#endif
  }
}

TEST_F(CliTreeTest, DryRunLeavesEveryByteAndEntryAsItWas) {
  const std::string report = elsewhere / "plan.json";
  const std::string roFails = displayPath(dir / "Envir/ro.txt") + " 写入失败: 权限不够\n";
  struct Case {
    std::vector<std::string> options;
    std::string says;  // how the output tells that nothing was done
  } cases[] = {
      {{"--dry-run"}, kDrySummary},
      {{"-n", "--backup"}, kDrySummary},
      {{"--dry-run", "--backup", "--diff", "--color", "always"}, "试运行"},
      {{"--dry-run", "--backup", "--json"}, "\"dryRun\": true"},
      {{"--dry-run", "--backup", "--report", report}, "试运行"},
      {{"--dry-run", "--quiet"}, kDrySummary},
  };
  const std::vector<std::string> before = treeSnapshot(dir.path());
  for (const Case& c : cases) {
    std::vector<std::string> args = {"run", "--dialect", "esp"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir.path());
    const Outcome o = renaming(args);
    SCOPED_TRACE(o.out);
    // The read-only script is foreseen to fail, as it would for real.
    EXPECT_EQ(o.code, 3);
    EXPECT_EQ(o.err, roFails);
    EXPECT_EQ(treeSnapshot(dir.path()), before);
    EXPECT_NE(o.out.find(c.says), std::string::npos);
  }
  // Asked for, the plan is saved outside the tree, marked as a dry run, with
  // the backup names a real run would take.
  const auto plan = nlohmann::json::parse(readBytes(report));
  EXPECT_EQ(plan["dryRun"], true);
  EXPECT_EQ(plan["rows"][1]["backup"], displayPath(dir / "Envir/商人.txt.bak2"));
  EXPECT_EQ(plan["log"][0], displayPath(dir / "Envir/ro.txt") + " 写入失败");
}

// A folder pasted as the file manager's "copy as path" gives it keeps its
// quotes through some shells; it is the folder all the same, and a folder
// that is not there or not a folder is named without them.
TEST_F(CliTreeTest, QuotedFolderIsTakenWithoutItsQuotes) {
  const Outcome plain = cli({"run", "-d", "esp", "-n", arg(dir.path())});
  const Outcome quoted = cli({"run", "-d", "esp", "-n", "\"" + arg(dir.path()) + "\""});
  EXPECT_EQ(quoted.code, plain.code);
  EXPECT_EQ(quoted.out, plain.out);
  EXPECT_EQ(quoted.err, plain.err);

  struct Case {
    std::string given;
    std::string err;
  } cases[] = {
      {"\"" + arg(dir / "gone") + "\"",
       "qxconvert: 目录不存在: " + displayPath(dir / "gone") + "\n"},
      {"\"" + arg(dir / "Envir/plain.txt") + "\"",
       "qxconvert: 不是目录: " + displayPath(dir / "Envir/plain.txt") + "\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = cli({"run", "-d", "esp", "-n", c.given});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(CliTreeTest, PeopleReadWhatADryRunWouldDo) {
  const Outcome o = renaming({"run", "-d", "esp", "-b", "--dry-run", arg(dir.path())});
  EXPECT_EQ(o.out, "将转换: " + displayPath(dir / "Envir/sub/b.txt") + "\n" +
                       "  备份: " + displayPath(dir / "Envir/sub/b.txt.bak1") + "\n" +
                       "将转换: " + displayPath(dir / "Envir/商人.txt") + "\n" +
                       "  备份: " + displayPath(dir / "Envir/商人.txt.bak2") + "\n" + kDrySummary);
  EXPECT_EQ(o.err, displayPath(dir / "Envir/ro.txt") + " 写入失败: 权限不够\n");
  EXPECT_EQ(o.code, 3);
}

TEST_F(CliTreeTest, DiffShowsEachChangedFileDecoded) {
  const std::string shop = displayPath(dir / "Envir/商人.txt");
  const std::string b = displayPath(dir / "Envir/sub/b.txt");
  const std::string diff = "--- " + b + "\n+++ " + b +
                           "\n@@ -1 +1 @@\n-DelMonHp 1\n+QXDelMonHp 1 \n" + "--- " + shop +
                           "\n+++ " + shop + "\n@@ -1,3 +1,3 @@\n [@main]\n" +
                           "-DelMonHp 3 5 怪物名 1 0\n+QXDelMonHp 3 5 怪物名 1 0 \n break\n";

  // A dry run and a real run show the same changes; the real one makes them.
  const Outcome dry = renaming({"run", "-d", "esp", "--dry-run", "--diff", arg(dir.path())});
  EXPECT_EQ(dry.out.substr(0, diff.size()), diff);
  const Outcome real = renaming({"run", "-d", "esp", "--diff", "-q", arg(dir.path())});
  EXPECT_EQ(real.out, diff + "已检查 4 个脚本, 转换 2 个, 失败 1 个, 警告 0 个\n");
  EXPECT_EQ(real.err, displayPath(dir / "Envir/ro.txt") + " 写入失败: 权限不够\n");
  EXPECT_EQ(readBytes(dir / "Envir/sub/b.txt"), "QXDelMonHp 1 \r\n");
  // Nothing is left to change, so nothing is shown.
  EXPECT_EQ(renaming({"run", "-d", "esp", "--diff", "-q", arg(dir.path())}).out,
            "已检查 4 个脚本, 转换 0 个, 失败 1 个, 警告 0 个\n");
}

TEST_F(CliTreeTest, DiffIsColouredOnlyForATerminalOrWhenAsked) {
  Console terminal;
  terminal.outColour = true;
  struct Case {
    std::string colour;
    bool outIsColourTerminal;
    bool coloured;
  } cases[] = {{"auto", false, false},
               {"auto", true, true},
               {"always", false, true},
               {"never", true, false},
               {"always", true, true}};
  for (const Case& c : cases) {
    const Outcome o =
        renaming({"run", "-d", "esp", "-n", "--diff", "--color", c.colour, arg(dir.path())},
                 c.outIsColourTerminal ? terminal : Console{});
    EXPECT_EQ(o.out.find("\033[31m-DelMonHp 1\033[0m\n") != std::string::npos, c.coloured)
        << c.colour;
    EXPECT_EQ(o.out.find("\n-DelMonHp 1\n") != std::string::npos, !c.coloured) << c.colour;
  }
}

// A report that cannot be saved, or whose saving would destroy something (a
// script, a backup, any file of the tree, a file that is no report), stops
// the run before anything is touched, with the reason.
TEST_F(CliTreeTest, ReportThatCannotBeSavedStopsTheRunBeforeItStarts) {
  writeBytes(elsewhere / "notes.txt", "the operator's notes");
  struct Case {
    std::string report;
    std::string reason;
  };
  std::vector<Case> cases = {
      {elsewhere / "no/such/folder/r.json", "--report 所在的目录不存在"},
      {elsewhere.path(), "--report 是一个目录"},
      {dir / "Envir/sub/b.txt", "--report 不能放在要转换的目录中"},
      {dir / "Envir/商人.txt.bak1", "--report 不能放在要转换的目录中"},
      {dir / "new.json", "--report 不能放在要转换的目录中"},
      {elsewhere / "notes.txt", "--report 是已有的文件, 但不是 qxconvert 的报告, 不会覆盖它"},
  };
#ifndef _WIN32
  // The tree reached through a link is the tree; a link to nothing is refused.
  ASSERT_EQ(::symlink(dir.path().c_str(), (elsewhere / "tree").c_str()), 0);
  ASSERT_EQ(::symlink((elsewhere / "nothing").c_str(), (elsewhere / "dangling.json").c_str()), 0);
  cases.push_back({elsewhere / "tree/Envir/sub/b.txt", "--report 不能放在要转换的目录中"});
  // A link to a folder of the tree, and a report path that is a link to a
  // file of the tree (an empty one, which a report may replace elsewhere).
  ASSERT_EQ(::symlink((dir / "Envir").c_str(), (elsewhere / "to-envir").c_str()), 0);
  writeBytes(dir / "Envir/old.json", "");
  ASSERT_EQ(::symlink((dir / "Envir/old.json").c_str(), (elsewhere / "to-old.json").c_str()), 0);
  cases.push_back({elsewhere / "to-envir/new.json", "--report 不能放在要转换的目录中"});
  cases.push_back({elsewhere / "to-old.json", "--report 不能放在要转换的目录中"});
  cases.push_back({elsewhere / "dangling.json", "--report 是指向不存在的文件的链接"});
#endif
  const std::vector<std::string> before = treeSnapshot(dir.path());
  const std::vector<std::string> beforeElsewhere = treeSnapshot(elsewhere.path());
  for (const Case& c : cases) {
    const Outcome o =
        renaming({"run", "-d", "esp", "-b", "--report", arg(c.report), arg(dir.path())});
    EXPECT_EQ(o.code, 2) << c.report;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.find("qxconvert: " + c.reason + ": " + displayPath(c.report)), 0u) << o.err;
    EXPECT_EQ(treeSnapshot(dir.path()), before);
    EXPECT_EQ(treeSnapshot(elsewhere.path()), beforeElsewhere);
  }
#ifndef _WIN32
  // A folder that takes no new file is found out by writing the journal's
  // first line, before the first script: not by every script failing.
  test::PermissionsEnforced enforced;
  if (!enforced.active()) GTEST_SKIP() << "permissions cannot be enforced here";
  test::makeDirectory(elsewhere / "locked");
  ASSERT_EQ(::chmod((elsewhere / "locked").c_str(), 0555), 0);
  const Outcome o = renaming(
      {"run", "-d", "esp", "-b", "--report", arg(elsewhere / "locked/r.json"), arg(dir.path())});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "qxconvert: 无法写入报告: " + displayPath(elsewhere / "locked/r.json") +
                       ": 权限不够\n");
  EXPECT_EQ(treeSnapshot(dir.path()), before);
#endif
}

TEST_F(CliTreeTest, ProgressLineOnlyOnATerminalAndNotWhenQuiet) {
  Console terminal;
  terminal.errIsTerminal = true;
  terminal.errColumns = 200;
  // Each reading of the clock is a second later: every update draws.
  auto ticks = std::make_shared<int>(0);
  terminal.clock = [ticks] {
    return std::chrono::steady_clock::time_point() + std::chrono::seconds(++*ticks);
  };

  const Outcome shown = renaming({"run", "-d", "esp", "-n", arg(dir.path())}, terminal);
  EXPECT_EQ(shown.code, 3);
  EXPECT_NE(shown.err.find("\r已访问 "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(" 个文件, 已转换 "), std::string::npos) << shown.err;
  // The line is erased before the failures are told: what is written before
  // them covers it with spaces and returns to its start.
  const std::string roFails = displayPath(dir / "Envir/ro.txt") + " 写入失败: 权限不够\n";
  ASSERT_TRUE(shown.err.ends_with(roFails)) << shown.err;
  const std::string progress = shown.err.substr(0, shown.err.size() - roFails.size());
  ASSERT_GE(progress.size(), 2u);
  const std::string erase = progress.substr(progress.rfind('\r', progress.size() - 2));
  EXPECT_GT(erase.size(), 2u);
  EXPECT_EQ(erase, "\r" + std::string(erase.size() - 2, ' ') + "\r");

  // Without the line, standard error holds the read-only script's failure alone.
  EXPECT_EQ(renaming({"run", "-d", "esp", "-n", "--quiet", arg(dir.path())}, terminal).err,
            roFails);
  Console pipe;
  pipe.clock = terminal.clock;
  EXPECT_EQ(renaming({"run", "-d", "esp", "-n", arg(dir.path())}, pipe).err, roFails);
}

}  // namespace
}  // namespace qx
