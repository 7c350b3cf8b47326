// Looking back at runs from the command line: restore from a report; the run
// history, where every real run is kept without being asked, listed by
// `history`, undone by `restore --last` and `--run`.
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
#include "cli/cli_test_util.h"
#include "convert/test_util.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/user_folders.h"
#include "testing/test_support.h"

namespace qx {
namespace {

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
    const Outcome o = renaming(args);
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
  const Outcome run = renaming({"run", "-d", "esp", "--backup", arg(tree_.path())});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(treeSnapshot(tree_.path()), original);

  const Outcome list = renaming({"history"});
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

  const Outcome restore = renaming({"restore", "--last"});
  EXPECT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(restore.out.substr(0, restore.out.find('\n')),
            "恢复运行 " + runs[0]["id"].get<std::string>() + " (" +
                runs[0]["started"].get<std::string>() + ", esp, " + arg(tree_.path()) + ")");
  EXPECT_NE(restore.out.find("恢复了 2 个文件, 失败 0 个\n"), std::string::npos) << restore.out;
  EXPECT_EQ(readBytes(tree_ / "Envir/商人.txt"), "[@main]\r\nDelMonHp 3 5\r\n");
  EXPECT_EQ(readBytes(tree_ / "Envir/sub/b.txt"), "DelMonHp 1\r\n");

  EXPECT_EQ(listed()[0]["restored"], true);
  EXPECT_NE(renaming({"history"}).out.find("  已恢复  "), std::string::npos);
  const Outcome again = renaming({"restore", "--last"});
  EXPECT_EQ(again.code, 2);
  EXPECT_EQ(again.err, "qxconvert: 没有可以恢复的运行记录 (用 qxconvert history 查看)\n");
}

// Dry runs, conversions of one script, listings and runs without backups
// come between: `restore --last DIR` still finds the run that can be undone.
TEST_F(HistoryCliTest, RestoreLastFindsTheRunAfterOtherCommands) {
  ASSERT_EQ(renaming({"run", "-d", "esp", "-b", arg(tree_.path())}).code, 0);
  const std::string converted = readBytes(tree_ / "Envir/商人.txt");
  ASSERT_EQ(renaming({"run", "-d", "gt", "-n", arg(other_.path())}).code, 0);
  ASSERT_EQ(renaming({"run", "-d", "esp", "-n", arg(tree_.path())}).code, 0);
  ASSERT_EQ(renaming({"convert", "-d", "esp", "-o", arg(other_ / "out.txt"),
                      arg(other_ / "Envir/sub/b.txt")})
                .code,
            0);
  ASSERT_EQ(renaming({"history"}).code, 0);
  ASSERT_EQ(renaming({"run", "-d", "esp", arg(other_.path())}).code, 0);  // no backups

  std::vector<nlohmann::json> runs = listed();
  ASSERT_EQ(runs.size(), 2u) << "dry runs are not kept";
  EXPECT_EQ(runs[0]["directory"], arg(other_.path()));
  EXPECT_EQ(runs[0]["restorable"], false);
  EXPECT_EQ(listed({arg(other_.path())}).size(), 1u);

  const Outcome none = renaming({"restore", "--last", arg(other_.path())});
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("没有可以恢复的运行记录 (目录 " + arg(other_.path()) + ")"),
            std::string::npos)
      << none.err;

  EXPECT_NE(readBytes(tree_ / "Envir/商人.txt"), "[@main]\r\nDelMonHp 3 5\r\n");
  const Outcome restore = renaming({"restore", "--last", arg(tree_.path())});
  EXPECT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(readBytes(tree_ / "Envir/商人.txt"), "[@main]\r\nDelMonHp 3 5\r\n");
  EXPECT_NE(converted, readBytes(tree_ / "Envir/商人.txt"));
  EXPECT_EQ(readBytes(other_ / "Envir/sub/b.txt"), "QXDelMonHp 1 \r\n") << "other runs untouched";
}

// `--run ID` names one run; its checks are those of a report's restore.
TEST_F(HistoryCliTest, RestoreRunTakesTheNamedRunWithTheReportsChecks) {
  ASSERT_EQ(renaming({"run", "-d", "esp", "-b", arg(tree_.path())}).code, 0);
  const std::string id = listed()[0]["id"];
  // A file changed since is kept as it is: the restore is not complete, the
  // run stays restorable.
  writeBytes(tree_ / "Envir/sub/b.txt", "edited\r\n");
  const Outcome kept = renaming({"restore", "--run", id});
  EXPECT_EQ(kept.code, 3) << kept.err;
  EXPECT_EQ(readBytes(tree_ / "Envir/sub/b.txt"), "edited\r\n");
  EXPECT_EQ(listed()[0]["restorable"], true);

  const Outcome forced = renaming({"restore", "--force", "--run", id});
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
    const Outcome o = renaming(c.args);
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
  const Outcome run =
      renaming({"run", "-d", "esp", "-b", "--report", arg(report), arg(tree_.path())});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err.find("qxconvert: 警告: 无法写入运行记录"), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_EQ(readBytes(tree_ / "Envir/sub/b.txt"), "QXDelMonHp 1 \r\n");
  EXPECT_EQ(renaming({"restore", arg(report)}).code, 0);
  EXPECT_EQ(renaming({"history"}).out.find("没有运行记录"), 0u);
}

// With --report too, both are written: the same JSON.
TEST_F(HistoryCliTest, TheKeptReportIsTheReportOfTheRun) {
  const std::string report = history_ / "r.json";
  ASSERT_EQ(renaming({"run", "-d", "esp", "-b", "--report", arg(report), arg(tree_.path())}).code,
            0);
  const std::vector<nlohmann::json> runs = listed();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(readBytes(*pathFromArgument(runs[0]["report"].get<std::string>())), readBytes(report));
}

}  // namespace
}  // namespace qx
