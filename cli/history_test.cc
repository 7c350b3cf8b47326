// The run history from the command line: every real run kept without being
// asked, listed by `history`, undone by `restore --last` and `--run`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "convert/test_util.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/user_folders.h"
#include "testing/test_support.h"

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

std::string arg(const std::string& nativePath) {
  return displayPath(nativePath);
}

// The command line with a known rename in place of the dialects' converters.
Outcome cli(std::vector<std::string> args) {
  args.insert(args.begin(), "qxconvert");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::istringstream in;
  std::ostringstream out, err;
  const int code = runCli(
      static_cast<int>(argv.size()), argv.data(), in, out, err, {}, [](Dialect, MessageSink sink) {
        return std::make_unique<test::TableConverter>(test::renamingRules(), std::move(sink));
      });
  return {code, out.str(), err.str()};
}

void setHistoryFolder(const std::string& path) {
#ifdef _WIN32
  _putenv_s(kHistoryFolderVariable, path.c_str());
#else
  setenv(kHistoryFolderVariable, path.c_str(), 1);
#endif
}

// Every run the tests of the command line make is kept in a history of the
// tests' own: ctest names one; a test program started by hand gets a
// temporary one, never the history in the home of whoever runs it.
class HistoryOutsideHome : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* set = std::getenv(kHistoryFolderVariable);
    if (set == nullptr || *set == '\0') setHistoryFolder(folder_.path());
  }

 private:
  TempDir folder_;
};
[[maybe_unused]] ::testing::Environment* const kHistoryOutsideHome =
    ::testing::AddGlobalTestEnvironment(new HistoryOutsideHome);

// Two server trees and a history of their own, set for the test's runs and
// put back after.
class HistoryCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv(kHistoryFolderVariable);
    if (before != nullptr) saved_ = before;
    setHistoryFolder(history_.path());
    for (const TempDir* tree : {&tree_, &other_}) {
      writeBytes(*tree / "Envir/商人.txt", "[@main]\r\nDelMonHp 3 5\r\n");
      writeBytes(*tree / "Envir/sub/b.txt", "DelMonHp 1\r\n");
    }
  }
  void TearDown() override { setHistoryFolder(saved_.value_or("")); }

  std::vector<nlohmann::json> listed(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"history", "--json"});
    const Outcome o = cli(args);
    EXPECT_EQ(o.code, 0) << o.err;
    const nlohmann::json list = nlohmann::json::parse(o.out);
    return {list.begin(), list.end()};
  }

  std::optional<std::string> saved_;
  TempDir history_;
  TempDir tree_;
  TempDir other_;
};

// What the issue asks in one line: a run with --backup and nothing else is
// listed with its saved log and undone later by `restore --last`.
TEST_F(HistoryCliTest, ARunWithBackupsIsListedWithItsLogAndRestoredByLast) {
  const std::vector<std::string> original = treeSnapshot(tree_.path());
  const Outcome run = cli({"run", "-d", "esp", "--backup", arg(tree_.path())});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(treeSnapshot(tree_.path()), original);

  const Outcome list = cli({"history"});
  EXPECT_EQ(list.code, 0);
  EXPECT_NE(list.out.find("  esp  " + arg(tree_.path()) +
                          "  已检查 2, 转换 2, 失败 0, 警告 0  可以恢复  日志: "),
            std::string::npos)
      << list.out;
  const std::vector<nlohmann::json> runs = listed();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["restorable"], true);
  // The log holds what the command printed, rows and summary included.
  const std::string log = readBytes(*pathFromArgument(runs[0]["log"].get<std::string>()));
  EXPECT_EQ(log, run.out);

  const Outcome restore = cli({"restore", "--last"});
  EXPECT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(restore.out.substr(0, restore.out.find('\n')),
            "恢复运行 " + runs[0]["id"].get<std::string>() + " (" +
                runs[0]["started"].get<std::string>() + ", esp, " + arg(tree_.path()) + ")");
  EXPECT_NE(restore.out.find("恢复了 2 个文件, 失败 0 个\n"), std::string::npos) << restore.out;
  EXPECT_EQ(readBytes(tree_ / "Envir/商人.txt"), "[@main]\r\nDelMonHp 3 5\r\n");
  EXPECT_EQ(readBytes(tree_ / "Envir/sub/b.txt"), "DelMonHp 1\r\n");

  EXPECT_EQ(listed()[0]["restored"], true);
  EXPECT_NE(cli({"history"}).out.find("  已恢复  "), std::string::npos);
  const Outcome again = cli({"restore", "--last"});
  EXPECT_EQ(again.code, 2);
  EXPECT_EQ(again.err, "qxconvert: 没有可以恢复的运行记录 (用 qxconvert history 查看)\n");
}

// Dry runs, conversions of one script, listings and runs without backups
// come between: `restore --last DIR` still finds the run that can be undone.
TEST_F(HistoryCliTest, RestoreLastFindsTheRunAfterOtherCommands) {
  ASSERT_EQ(cli({"run", "-d", "esp", "-b", arg(tree_.path())}).code, 0);
  const std::string converted = readBytes(tree_ / "Envir/商人.txt");
  ASSERT_EQ(cli({"run", "-d", "gt", "-n", arg(other_.path())}).code, 0);
  ASSERT_EQ(cli({"run", "-d", "esp", "-n", arg(tree_.path())}).code, 0);
  ASSERT_EQ(
      cli({"convert", "-d", "esp", "-o", arg(other_ / "out.txt"), arg(other_ / "Envir/sub/b.txt")})
          .code,
      0);
  ASSERT_EQ(cli({"history"}).code, 0);
  ASSERT_EQ(cli({"run", "-d", "esp", arg(other_.path())}).code, 0);  // no backups

  std::vector<nlohmann::json> runs = listed();
  ASSERT_EQ(runs.size(), 2u) << "dry runs are not kept";
  EXPECT_EQ(runs[0]["directory"], arg(other_.path()));
  EXPECT_EQ(runs[0]["restorable"], false);
  EXPECT_EQ(listed({arg(other_.path())}).size(), 1u);

  const Outcome none = cli({"restore", "--last", arg(other_.path())});
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("没有可以恢复的运行记录 (目录 " + arg(other_.path()) + ")"),
            std::string::npos)
      << none.err;

  EXPECT_NE(readBytes(tree_ / "Envir/商人.txt"), "[@main]\r\nDelMonHp 3 5\r\n");
  const Outcome restore = cli({"restore", "--last", arg(tree_.path())});
  EXPECT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(readBytes(tree_ / "Envir/商人.txt"), "[@main]\r\nDelMonHp 3 5\r\n");
  EXPECT_NE(converted, readBytes(tree_ / "Envir/商人.txt"));
  EXPECT_EQ(readBytes(other_ / "Envir/sub/b.txt"), "QXDelMonHp 1 \r\n") << "other runs untouched";
}

// `--run ID` names one run; its checks are those of a report's restore.
TEST_F(HistoryCliTest, RestoreRunTakesTheNamedRunWithTheReportsChecks) {
  ASSERT_EQ(cli({"run", "-d", "esp", "-b", arg(tree_.path())}).code, 0);
  const std::string id = listed()[0]["id"];
  // A file changed since is kept as it is: the restore is not complete, the
  // run stays restorable.
  writeBytes(tree_ / "Envir/sub/b.txt", "edited\r\n");
  const Outcome kept = cli({"restore", "--run", id});
  EXPECT_EQ(kept.code, 3) << kept.err;
  EXPECT_EQ(readBytes(tree_ / "Envir/sub/b.txt"), "edited\r\n");
  EXPECT_EQ(listed()[0]["restorable"], true);

  const Outcome forced = cli({"restore", "--force", "--run", id});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(readBytes(tree_ / "Envir/sub/b.txt"), "DelMonHp 1\r\n");
  EXPECT_EQ(listed()[0]["restored"], true);

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"restore", "--run", "20000101-000000"}, "没有这次运行的记录: 20000101-000000"},
      {{"restore", "--run", "../x"}, "没有这次运行的记录: ../x"},
      {{"restore", "--run", id, "r.json"}, "--run 和 REPORT 不能同时使用"},
      {{"restore", "--run", id, "--last"}, "不能同时使用"},
      {{"restore"}, "缺少 REPORT"},
  };
  for (const Case& c : cases) {
    const Outcome o = cli(c.args);
    EXPECT_EQ(o.code, 2) << c.args.back();
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
}

// A history that cannot be written is one warning; the run is made and
// succeeds as without it, and `--report` is still written.
TEST_F(HistoryCliTest, AnUnwritableHistoryIsOneWarning) {
  writeBytes(history_ / "blocker", "a file where the history's folder would be");
  setHistoryFolder(history_ / "blocker/runs");
  const std::string report = history_ / "r.json";
  const Outcome run = cli({"run", "-d", "esp", "-b", "--report", arg(report), arg(tree_.path())});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err.find("qxconvert: 警告: 无法写入运行记录"), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_EQ(readBytes(tree_ / "Envir/sub/b.txt"), "QXDelMonHp 1 \r\n");
  EXPECT_EQ(cli({"restore", arg(report)}).code, 0);
  EXPECT_EQ(cli({"history"}).out.find("没有运行记录"), 0u);
}

// With --report too, both are written: the same JSON.
TEST_F(HistoryCliTest, TheKeptReportIsTheReportOfTheRun) {
  const std::string report = history_ / "r.json";
  ASSERT_EQ(cli({"run", "-d", "esp", "-b", "--report", arg(report), arg(tree_.path())}).code, 0);
  const std::vector<nlohmann::json> runs = listed();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(readBytes(*pathFromArgument(runs[0]["report"].get<std::string>())), readBytes(report));
}

}  // namespace
}  // namespace qx
