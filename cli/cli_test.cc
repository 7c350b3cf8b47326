#include "cli/cli.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/examples.h"
#include "convert/rules.h"
#include "convert/test_util.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testing/test_support.h"
#include "version.h"

namespace qx {
namespace {

using test::readBytes;
using test::TempDir;
using test::treeSnapshot;
using test::writeBytes;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// A native path as a command-line argument (UTF-8).
std::string arg(const std::string& nativePath) {
  return displayPath(nativePath);
}

Outcome cli(std::vector<std::string> args, const std::string& input = "",
            const Console& console = {}, const ConverterFactory& factory = {}) {
  args.insert(args.begin(), "qxconvert");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code =
      runCli(static_cast<int>(argv.size()), argv.data(), in, out, err, console, factory);
  return {code, out.str(), err.str()};
}

// The command line with a known rename in place of the dialects' converters.
Outcome renaming(std::vector<std::string> args, const Console& console = {}) {
  return cli(std::move(args), "", console, [](Dialect, MessageSink sink) {
    return std::make_unique<test::TableConverter>(test::renamingRules(), std::move(sink));
  });
}

// A small server tree: two scripts that change, one that does not, an older
// backup, a read-only script and a file outside Envir.
class CliTreeTest : public ::testing::Test {
 public:
  // What a dry run of the tree ends with: four scripts in Envir, the
  // read-only one foreseen to fail.
  static constexpr char kDrySummary[] =
      "试运行: 已检查 4 个脚本, 会转换 2 个, 失败 1 个, 警告 0 个; 没有写入或创建任何文件\n";

 protected:
  void SetUp() override {
    writeBytes(dir / "Envir/商人.txt", gbk("[@main]\r\nDelMonHp 3 5 怪物名 1 0\r\nbreak\r\n"));
    writeBytes(dir / "Envir/商人.txt.bak1", "older backup");
    writeBytes(dir / "Envir/sub/b.txt", "DelMonHp 1\r\n");
    writeBytes(dir / "Envir/plain.txt", "nothing\r\n");
    writeBytes(dir / "Envir/ro.txt", "DelMonHp 2\r\n");
    test::makeReadOnly(dir / "Envir/ro.txt");
    writeBytes(dir / "Other/c.txt", "DelMonHp 3\r\n");
    test::makeDirectory(dir / "Envir/empty");
  }

  TempDir dir;
  TempDir elsewhere;  // for reports
};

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
  const ExampleShell shell = hostExampleShell();
  for (const std::string command : {"convert", "run", "restore", "rules"}) {
    const Outcome o = cli({command, "--help"});
    EXPECT_NE(o.out.find(helpExamples(command, shell)), std::string::npos) << o.out;
  }
  const Outcome top = cli({"--help"});
  EXPECT_NE(top.out.find(helpExamples("", shell) + "\n每个子命令的用法: " +
                         std::string(exampleProgram(shell)) + " <子命令> --help"),
            std::string::npos)
      << top.out;
}

// The dialect's name is taken in any letter case, as people write ESP and GT.
TEST(CliTest, DialectNamesInAnyLetterCase) {
  for (const auto& [given, id] : {std::pair{"ESP", "esp"}, std::pair{"Esp", "esp"},
                                  std::pair{"JIXIAN", "jixian"}, std::pair{"Gt", "gt"}}) {
    const Outcome o = cli({"rules", "--dialect", given});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, cli({"rules", "--dialect", id}).out) << given;
    const Outcome converted = cli({"convert", "-d", given}, "DelMonHp 1\r\n");
    EXPECT_EQ(converted.code, 0) << converted.err;
    EXPECT_EQ(converted.out, cli({"convert", "-d", id}, "DelMonHp 1\r\n").out) << given;
  }
}

TEST(CliTest, AloneItPrintsTheHelpAndFails) {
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
  EXPECT_TRUE(std::regex_match(o.out, std::regex("qxconvert [0-9]+\\.[0-9]+\\.[0-9]+\n")));
  EXPECT_EQ(o.err, "");
}

TEST(CliTest, BadArgumentsGetOneLineInChinese) {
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
  for (const Case& c : cases) {
    const Outcome o = cli(c.args);
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.find("qxconvert: " + c.message), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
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

TEST_F(CliTreeTest, ReportHoldsWhatJsonPrintsAndRestoreGivesTheBytesBack) {
  const std::vector<std::string> original = treeSnapshot(dir.path());
  const std::string shopBytes = readBytes(dir / "Envir/商人.txt");
  const std::string report = elsewhere / "转换.json";

  const Outcome run =
      renaming({"run", "-d", "esp", "-b", "--json", "--report", arg(report), arg(dir.path())});
  EXPECT_EQ(run.code, 3);  // the read-only script
  EXPECT_EQ(readBytes(report), run.out);
  // The form of a real run, its folder, and counts.
  EXPECT_EQ(nlohmann::json::parse(run.out).size(), 8u);
  EXPECT_NE(readBytes(dir / "Envir/商人.txt"), shopBytes);

  // One file back, the other left converted.
  const Outcome one = cli({"restore", "--file", arg(dir / "Envir/sub/../商人.txt"), arg(report)});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(one.out, "恢复完成\n");
  EXPECT_EQ(readBytes(dir / "Envir/商人.txt"), shopBytes);
  EXPECT_EQ(readBytes(dir / "Envir/sub/b.txt"), "QXDelMonHp 1 \r\n");

  const Outcome all = cli({"restore", arg(report)});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out, "全部恢复完成\n恢复了 2 个文件, 失败 0 个\n");
  // The scripts hold their old bytes; the backups stay, as after the window's restore.
  test::removeAll(dir / "Envir/商人.txt.bak2");
  test::removeAll(dir / "Envir/sub/b.txt.bak1");
  EXPECT_EQ(treeSnapshot(dir.path()), original);
}

TEST_F(CliTreeTest, RestoreReportsBadReportsAndFailedCopies) {
  const std::string report = elsewhere / "r.json";
  ASSERT_EQ(renaming({"run", "-d", "esp", "-b", "--report", arg(report), arg(dir.path())}).code, 3);
  const std::string noBackups = elsewhere / "nobackup.json";
  writeBytes(dir / "Envir/sub/b.txt", "DelMonHp 1\r\n");
  ASSERT_EQ(renaming({"run", "-d", "esp", "--report", arg(noBackups), arg(dir.path())}).code, 3);
  writeBytes(elsewhere / "broken.json", "{\"rows\": [");
  writeBytes(elsewhere / "fields.json", "{\"rows\": [{\"file\": \"/x\"}]}");
  writeBytes(elsewhere / "dry.json", "{\"rows\": [], \"dryRun\": true}");

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  } cases[] = {
      {{"restore", arg(elsewhere / "missing.json")},
       2,
       "",
       "qxconvert: 无法读取报告: " + displayPath(elsewhere / "missing.json") + "\n"},
      {{"restore", arg(elsewhere.path())},
       2,
       "",
       "qxconvert: 无法读取报告: " + displayPath(elsewhere.path()) + "\n"},
      {{"restore", arg(elsewhere / "broken.json")},
       2,
       "",
       "qxconvert: 报告无效: " + displayPath(elsewhere / "broken.json") +
           ": 不是有效的 JSON (第 11 字节处)\n"},
      {{"restore", arg(elsewhere / "fields.json")},
       2,
       "",
       "qxconvert: 报告无效: " + displayPath(elsewhere / "fields.json") +
           ": rows 的第 1 项缺少字符串字段 \"backup\"\n"},
      {{"restore", arg(elsewhere / "dry.json")},
       2,
       "",
       "qxconvert: 报告来自试运行 (--dry-run), 其中的备份没有创建过: " +
           displayPath(elsewhere / "dry.json") + "\n"},
      {{"restore", "--file", arg(dir / "Envir/plain.txt"), arg(report)},
       2,
       "",
       "qxconvert: 报告中没有这个文件: " + displayPath(dir / "Envir/plain.txt") + "\n"},
      // A run without backups leaves nothing to restore, which is said once.
      {{"restore", arg(noBackups)}, 1, "", "qxconvert: 这次转换没有备份, 无法恢复\n"},
      {{"restore", "--file", arg(dir / "Envir/sub/b.txt"), arg(noBackups)},
       1,
       "",
       "qxconvert: " + displayPath(dir / "Envir/sub/b.txt") + " 恢复失败: 这次转换没有备份\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = cli(c.args);
    EXPECT_EQ(o.code, c.code) << c.args.back();
    EXPECT_EQ(o.out, c.out) << c.args.back();
    EXPECT_EQ(o.err, c.err) << c.args.back();
  }

  // A backup that is gone fails its row, and the others are restored all the
  // same; a file that is gone is not brought back.
  test::removeAll(dir / "Envir/商人.txt.bak2");
  // Each failure goes to standard error with its reason, as restore --file
  // tells it; standard output keeps the closing lines.
  const std::string backupGone =
      "qxconvert: " + displayPath(dir / "Envir/商人.txt") +
      " 恢复失败: 备份已不存在: " + displayPath(dir / "Envir/商人.txt.bak2") + "\n";
  const Outcome some = cli({"restore", arg(report)});
  EXPECT_EQ(some.code, 1);
  EXPECT_EQ(some.out, "全部恢复完成\n恢复了 1 个文件, 失败 1 个\n");
  EXPECT_EQ(some.err, backupGone);
  test::removeAll(dir / "Envir/sub/b.txt");
  const Outcome gone = cli({"restore", arg(report)});
  EXPECT_EQ(gone.code, 1);
  EXPECT_EQ(gone.out, "全部恢复完成\n恢复了 0 个文件, 失败 2 个\n");
  EXPECT_EQ(gone.err, "qxconvert: " + displayPath(dir / "Envir/sub/b.txt") +
                          " 恢复失败: 文件已不存在\n" + backupGone);
  EXPECT_FALSE(fileExists(dir / "Envir/sub/b.txt"));
  for (const auto& [file, reason] :
       {std::pair<std::string, std::string>{dir / "Envir/sub/b.txt", "文件已不存在"},
        {dir / "Envir/商人.txt", "备份已不存在: " + displayPath(dir / "Envir/商人.txt.bak2")}}) {
    const Outcome o = cli({"restore", "--file", arg(file), arg(report)});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "qxconvert: " + displayPath(file) + " 恢复失败: " + reason + "\n");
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

// A script edited by hand after the run is someone's work: restore leaves it
// and says so (exit 3), and restores the rest; --force restores it after
// keeping the edit as the next numbered backup. An edited backup is no longer
// what the run saved, and is left the same way.
TEST_F(CliTreeTest, RestoreKeepsWhatWasChangedSinceTheRunUnlessForced) {
  const std::string report = elsewhere / "r.json";
  const std::string shopBytes = readBytes(dir / "Envir/商人.txt");
  ASSERT_EQ(renaming({"run", "-d", "esp", "-b", "--report", arg(report), arg(dir.path())}).code, 3);
  const std::string shop = dir / "Envir/商人.txt";
  const std::string b = dir / "Envir/sub/b.txt";
  writeBytes(shop, "the operator's fix\r\n");

  const Outcome kept = cli({"restore", arg(report)});
  EXPECT_EQ(kept.code, 3) << kept.err;
  EXPECT_EQ(kept.out, "全部恢复完成\n恢复了 1 个文件, 失败 1 个\n");
  EXPECT_EQ(kept.err.substr(0, kept.err.find('\n') + 1),
            "qxconvert: " + displayPath(shop) + " 在转换后被改动，未恢复\n");
  EXPECT_NE(kept.err.find("restore --force"), std::string::npos) << kept.err;
  EXPECT_EQ(readBytes(shop), "the operator's fix\r\n");
  EXPECT_EQ(readBytes(b), "DelMonHp 1\r\n");

  const Outcome one = cli({"restore", "--file", arg(shop), arg(report)});
  EXPECT_EQ(one.code, 3);
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(one.err.substr(0, one.err.find('\n') + 1),
            "qxconvert: " + displayPath(shop) + " 在转换后被改动，未恢复\n");

  const Outcome forced = cli({"restore", "--force", "--file", arg(shop), arg(report)});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(forced.out,
            displayPath(shop) + " 的内容已另存为 " + displayPath(shop + ".bak3") + "\n恢复完成\n");
  EXPECT_EQ(readBytes(shop), shopBytes);
  EXPECT_EQ(readBytes(shop + ".bak3"), "the operator's fix\r\n");

  writeBytes(b + ".bak1", "someone else's\r\n");
  const Outcome backup = cli({"restore", "--file", arg(b), arg(report)});
  EXPECT_EQ(backup.code, 3);
  EXPECT_EQ(backup.err.substr(0, backup.err.find('\n') + 1),
            "qxconvert: " + displayPath(b) + " 备份已被改动，未恢复\n");
  EXPECT_EQ(readBytes(b), "DelMonHp 1\r\n");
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

TEST(CliRulesTest, ListsTheCommandsOfTheNotesPage) {
  const Outcome all = cli({"rules"});
  EXPECT_EQ(all.code, 0);
  EXPECT_EQ(all.out.find('\r'), std::string::npos);
  EXPECT_EQ(all.out.rfind("支持转换的 ESP 命令：\nDelMonHp\nDelMonHpEx\n", 0), 0u) << all.out;
  EXPECT_NE(all.out.find("changesp\n\n支持转换的 GT 命令：\n文本_分割\n"), std::string::npos);
  EXPECT_NE(all.out.find("[@触发_下属_被魔法攻击]\n\n支持转换的 极限 命令：\nDOTAUNT\n"),
            std::string::npos);
  EXPECT_TRUE(all.out.ends_with("<$UERYUSERSTATENAME>\nContinuedDecrease\n"));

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
    EXPECT_NE(all.out.find(one.out), std::string::npos) << c.dialect;
  }
}

}  // namespace
}  // namespace qx
