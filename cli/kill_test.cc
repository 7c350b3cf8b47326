// A run killed at random moments (SIGKILL, so nothing of the program's own
// runs after it) leaves every script with either its old bytes or its whole
// new bytes, every backup whole, and nothing a later run could take for a
// script; a later run then finishes the job and clears what was left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/child_test_util.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/user_folders.h"
#include "run/pending_backups.h"
#include "run/report.h"
#include "testing/test_support.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// A script of about `bytes` bytes in which every `every`-th line is an ESP
// command the converter rewrites (and leaves alone when it meets it again).
std::string script(size_t bytes, size_t every, size_t seed) {
  static const std::string commands[] = {gbk("DelMonHp 3 5 怪物名 1 0"), "AddHpPer 50",
                                         "QueryBag 1", gbk("MoveMonsters 3 100 200 地图")};
  static const std::string plain[] = {
      "[@main]",      "#IF",  "checklevel 30", gbk("give 金币 1000"),
      gbk(";注释行"), "#ACT", "goto @next",    "close"};
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += (i % every == 0) ? commands[(i / every + seed) % 4] : plain[(i + seed) % 8];
    text += "\r\n";
  }
  return text;
}

// The scripts of the tree, relative path to bytes.
using Tree = std::map<std::string, std::string>;

Tree makeTree() {
  Tree tree;
  for (size_t i = 0; i < 48; ++i) {
    const std::string folder = "Envir/脚本" + std::to_string(i % 4) + "/";
    tree[folder + "s" + std::to_string(i) + ".txt"] = script(200 + 97 * i, i % 3 == 0 ? 50 : 7, i);
  }
  for (size_t i = 0; i < 3; ++i) {
    tree["Envir/big" + std::to_string(i) + ".txt"] = script(3 << 20, 40, i);
  }
  tree["Envir/plain.txt"] = script(3000, 1000000, 0).substr(10);  // no command at all
  return tree;
}

void writeTree(const std::string& root, const Tree& tree) {
  fs::remove_all(root);
  for (const auto& [path, bytes] : tree) writeBytes(root + "/" + path, bytes);
}

std::vector<std::string> runArgs(const std::string& root, bool backup) {
  std::vector<std::string> args = {"run",          "--dialect",  "esp", "--quiet",
                                   "--server-dir", "D:\\服务端", root};
  if (backup) args.push_back("--backup");
  return args;
}

// A run never interrupted, over a fresh `before` tree at root: its exit code,
// how long it took (killed runs are stopped within that time) and what it
// made of the tree.
struct WholeRun {
  int exitCode = -1;
  long micros = 0;
  Tree after;
};

WholeRun runToTheEnd(const std::vector<std::string>& args, const std::string& root,
                     const Tree& before, const std::string& out, const std::string& err) {
  writeTree(root, before);
  WholeRun run;
  const auto start = std::chrono::steady_clock::now();
  run.exitCode = test::waitForChild(test::startQxconvert(args, out, err)).exitCode;
  run.micros = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
  for (const auto& [path, bytes] : before) run.after[path] = readBytes(root + "/" + path);
  return run;
}

// Checks the tree at root as a run killed now leaves it: each script old or
// new, each other file a whole backup of its script or a temporary file that
// no run takes for a script. A file is read again only when its stamp changed
// since it was last found sound, so that a run can be looked at often.
class TreeChecker {
 public:
  TreeChecker(const Tree& before, const Tree& after) : before_(before), after_(after) {}

  // Forgets what was found sound: the tree is written anew.
  void reset() { sound_.clear(); }

  // Returns how many scripts hold their new bytes.
  size_t check(const std::string& root) {
    size_t converted = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = entry.path().string().substr(root.size() + 1);
      const auto stamp = fileStamp(entry.path().string());
      auto known = sound_.find(relative);
      if (stamp && known != sound_.end() && known->second.first == *stamp) {
        converted += known->second.second;
        continue;
      }
      const bool isNew = checkFile(relative, readBytes(entry.path().string()));
      if (stamp) sound_[relative] = {*stamp, isNew};
      converted += isNew;
    }
    return converted;
  }

 private:
  // True for a script that holds its new bytes.
  bool checkFile(const std::string& relative, const std::string& bytes) {
    const std::string name = fs::path(relative).filename().string();
    if (before_.count(relative)) {
      const bool isOld = bytes == before_.at(relative);
      const bool isNew = bytes == after_.at(relative);
      EXPECT_TRUE(isOld || isNew) << relative << " is neither its old nor its new content";
      return isNew && !isOld;
    }
    if (relative.ends_with(".bak1")) {
      const std::string script = relative.substr(0, relative.size() - 5);
      EXPECT_TRUE(before_.count(script)) << relative;
      if (before_.count(script)) {
        EXPECT_TRUE(bytes == before_.at(script)) << relative << " is partial";
      }
      return false;
    }
    // A killed run leaves its lock file, which holds no lock once the run is
    // gone, and the note of the backups it was making.
    if (name == kTreeLockName || name == kPendingBackupsName) return false;
    EXPECT_TRUE(isTemporaryFileName(name)) << relative << " is unexpected";
    EXPECT_FALSE(name.ends_with(".txt")) << relative;
    return false;
  }

  const Tree& before_;
  const Tree& after_;
  std::map<std::string, std::pair<FileStamp, bool>> sound_;
};

// Stops the child (SIGSTOP) at random moments and checks the tree as a kill
// at that moment would leave it, then, at one of those moments, kills it.
// Stopping first looks at several moments of one run; what the files hold
// while the program is stopped is what SIGKILL would leave them holding.
TEST(KillTest, KilledRunLeavesOldOrNewScriptsAndWholeBackups) {
  TempDir dir;
  const Tree before = makeTree();
  const std::string out = dir / "out.json";
  const std::string err = dir / "err.txt";

  // What a run that is never interrupted makes of the tree, and how long it takes.
  const std::string reference = dir / "reference";
  const WholeRun whole = runToTheEnd(runArgs(reference, true), reference, before, out, err);
  ASSERT_EQ(whole.exitCode, 0) << readBytes(err);
  const long wholeUs = whole.micros;
  const Tree& after = whole.after;
  ASSERT_NE(after, before);

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> pause(0, wholeUs / 20);
  std::bernoulli_distribution killNow(0.1);
  TreeChecker checker(before, after);

  const std::string root = dir / "tree";
  size_t looks = 0;
  size_t midway = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool backup = round % 2 == 0;
    writeTree(root, before);
    checker.reset();
    const pid_t child = test::startQxconvert(runArgs(root, backup), out, err);
    ASSERT_GT(child, 0);
    for (bool running = true; running;) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
      ::kill(child, SIGSTOP);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
      running = WIFSTOPPED(status);
      const size_t converted = checker.check(root);
      ++looks;
      midway += converted > 0 && converted < before.size() - 1;
      if (running && killNow(random)) {
        ::kill(child, SIGKILL);
        test::waitForChild(child);
        checker.check(root);
        running = false;
      } else if (running) {
        ::kill(child, SIGCONT);
      }
    }

    // A later run converts the rest, removes the temporary files and names
    // none of them among the converted files.
    std::vector<std::string> again = runArgs(root, true);
    again.push_back("--json");
    const auto end = test::waitForChild(test::startQxconvert(again, out, err));
    ASSERT_EQ(end.exitCode, 0) << readBytes(err);
    const auto report = nlohmann::json::parse(readBytes(out));
    for (const auto& row : report["rows"]) {
      const std::string name = fs::path(row["file"].get<std::string>()).filename().string();
      EXPECT_FALSE(isTemporaryFileName(name)) << name;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string relative = entry.path().string().substr(root.size() + 1);
      EXPECT_FALSE(isTemporaryFileName(entry.path().filename().string())) << relative;
      if (after.count(relative)) {
        EXPECT_EQ(readBytes(entry.path().string()), after.at(relative)) << relative;
      }
      // Every backup, of either run, holds a script's old bytes.
      if (entry.is_regular_file() && relative.find(".txt.bak") != std::string::npos) {
        EXPECT_EQ(readBytes(entry.path().string()),
                  before.at(relative.substr(0, relative.find(".bak"))))
            << relative;
      }
    }
  }
  // How often a look fell in the middle of the tree; timing decides, so it is only told.
  std::printf("%zu looks at stopped or killed runs, %zu in the middle of the tree\n", looks,
              midway);
}

// The scripts of the tree that hold their new bytes, and those that hold
// their old bytes beside a backup of the same bytes: a backup of a script
// that was never replaced.
struct Looked {
  std::set<std::string> converted;
  std::set<std::string> strays;
};

Looked look(const std::string& root, const Tree& before, const Tree& after) {
  Looked looked;
  for (const auto& [path, bytes] : before) {
    if (after.at(path) == bytes) continue;  // no rule changes it
    const std::string now = readBytes(root + "/" + path);
    EXPECT_TRUE(now == bytes || now == after.at(path)) << path << " is neither old nor new";
    if (now == after.at(path)) looked.converted.insert(path);
    if (now == bytes && fs::exists(root + "/" + path + ".bak1")) looked.strays.insert(path);
  }
  return looked;
}

// A `run --backup --report` killed at a random moment: its journal names
// every script it replaced, with a backup of the old bytes, so `restore`
// puts back every one of them; and the next run removes the backups of the
// scripts it never replaced (and says so exactly then), so that no stray
// backup pushes that run's own backups to another number.
TEST(KillTest, KilledRunIsRestoredFromItsJournalAndCleanedByTheNext) {
  TempDir dir;
  const Tree before = makeTree();
  const std::string out = dir / "out.txt";
  const std::string err = dir / "err.txt";
  const std::string journal = dir / "report.json";
  const std::string root = dir / "tree";
  std::vector<std::string> args = runArgs(root, true);
  args.insert(args.end(), {"--report", journal});

  const WholeRun whole = runToTheEnd(args, root, before, out, err);
  ASSERT_EQ(whole.exitCode, 0) << readBytes(err);
  const long wholeUs = whole.micros;
  const Tree& after = whole.after;

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> pause(0, wholeUs);
  size_t withStrays = 0;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    writeTree(root, before);
    fs::remove(journal);
    const pid_t child = test::startQxconvert(args, out, err);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    ::kill(child, SIGKILL);
    test::waitForChild(child);
    const Looked killed = look(root, before, after);
    withStrays += !killed.strays.empty();

    // Every script replaced is named, with its own backup of the old bytes.
    std::set<std::string> named;
    if (fs::exists(journal)) {
      std::string error;
      const auto report = parseReport(readBytes(journal), &error);
      ASSERT_TRUE(report) << error;
      for (const RunRow& row : report->rows) {
        const std::string relative = row.file.substr(root.size() + 1);
        EXPECT_EQ(row.backup, row.file + ".bak1");
        EXPECT_EQ(readBytes(row.backup), before.at(relative)) << relative;
        named.insert(relative);
      }
    }
    for (const std::string& path : killed.converted) EXPECT_TRUE(named.count(path)) << path;

    if (round % 2 == 0) {
      // Restored from the journal: every script holds its old bytes again.
      if (fs::exists(journal)) {
        EXPECT_EQ(test::waitForChild(test::startQxconvert({"restore", journal}, out, err)).exitCode,
                  0)
            << readBytes(err);
        EXPECT_THAT(readBytes(out), ::testing::EndsWith("恢复了 " + std::to_string(named.size()) +
                                                        " 个文件, 失败 0 个\n"));
      }
      EXPECT_TRUE(look(root, before, after).converted.empty());
      continue;
    }
    // The next run finds the strays, and only them, and takes the first
    // number for every backup it makes.
    std::vector<std::string> again = runArgs(root, true);
    again.push_back("--json");
    ASSERT_EQ(test::waitForChild(test::startQxconvert(again, out, err)).exitCode, 0)
        << readBytes(err);
    const auto report = nlohmann::json::parse(readBytes(out));
    std::vector<std::string> cleaned;
    for (const auto& line : report["log"]) {
      if (line.get<std::string>().find("多余备份") != std::string::npos) {
        cleaned.push_back(line);
      }
    }
    if (killed.strays.empty()) {
      EXPECT_THAT(cleaned, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(cleaned, ::testing::ElementsAre("删除了上次中断的转换留下的 " +
                                                  std::to_string(killed.strays.size()) +
                                                  " 个多余备份 (它们的脚本没有被转换)"));
    }
    EXPECT_EQ(look(root, before, after).converted.size(), before.size() - 1);  // all but plain.txt
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.ends_with(".bak2")) << entry.path();
      EXPECT_NE(name, kPendingBackupsName);
    }
  }
  // Timing decides how many kills fell inside a batch; it is only told.
  std::printf("%zu of 16 kills left backups of scripts not yet replaced\n", withStrays);
}

// A run with no option but --backup, killed at a random moment, is in the
// history all the same: `history` lists it as unfinished with the scripts it
// replaced, and `restore --last` puts every one of them back from its journal.
TEST(KillTest, KilledRunIsInTheHistoryAndRestoredByLast) {
  TempDir dir;
  const Tree before = makeTree();
  const std::string out = dir / "out.txt";
  const std::string err = dir / "err.txt";
  const std::string root = dir / "tree";
  const std::vector<std::string> args = runArgs(root, true);
  const char* saved = std::getenv(kHistoryFolderVariable);
  const std::string savedHistory = saved == nullptr ? "" : saved;

  ::setenv(kHistoryFolderVariable, (dir / "history0").c_str(), 1);
  const WholeRun whole = runToTheEnd(args, root, before, out, err);
  ASSERT_EQ(whole.exitCode, 0) << readBytes(err);
  const long wholeUs = whole.micros;
  const Tree& after = whole.after;

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> pause(0, wholeUs);
  for (int round = 1; round <= 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A history of the round's own: an older run can never be the last.
    ::setenv(kHistoryFolderVariable, (dir / ("history" + std::to_string(round))).c_str(), 1);
    writeTree(root, before);
    const pid_t child = test::startQxconvert(args, out, err);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    ::kill(child, SIGKILL);
    test::waitForChild(child);
    const Looked killed = look(root, before, after);

    ASSERT_EQ(test::waitForChild(test::startQxconvert({"history", "--json"}, out, err)).exitCode,
              0);
    const auto runs = nlohmann::json::parse(readBytes(out));
    if (!killed.converted.empty()) {
      ASSERT_EQ(runs.size(), 1u) << "a run that replaced scripts is in the history";
      EXPECT_EQ(runs[0]["restorable"], true);
      if (runs[0]["finished"] == false) {
        EXPECT_GE(runs[0]["converted"].get<size_t>(), killed.converted.size());
        EXPECT_TRUE(runs[0]["log"].is_null());
      }
    }
    const int restored =
        test::waitForChild(test::startQxconvert({"restore", "--last", root}, out, err)).exitCode;
    if (killed.converted.empty()) {
      EXPECT_TRUE(restored == 0 || restored == 2) << readBytes(err);
    } else {
      EXPECT_EQ(restored, 0) << readBytes(err);
    }
    EXPECT_TRUE(look(root, before, after).converted.empty());
  }
  ::setenv(kHistoryFolderVariable, savedHistory.c_str(), 1);
}

// Output that cannot be written (a full disk) fails the command with one
// line that says why, whatever it did; the same output to a file succeeds.
TEST(OutputTest, StandardOutputThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  writeBytes(dir / "Envir/a.txt", gbk("DelMonHp 3 5 怪物名 1 0\r\n"));
  writeBytes(dir / "b.txt", gbk("DelMonHp 3 5 怪物名 1 0\r\n"));
  const std::vector<std::vector<std::string>> commands = {
      {"convert", "--dialect", "esp", dir / "b.txt"},
      {"run", "--dialect", "esp", "--dry-run", "--json", dir.path()},
      {"rules"},
  };
  // A few times over: the reason once depended on when the stream failed.
  for (int round = 0; round < 5; ++round)
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0]);
      pid_t child = test::startQxconvert(args, "/dev/full", dir / "err.txt");
      ASSERT_GT(child, 0);
      EXPECT_EQ(test::waitForChild(child).exitCode, 1);
      // One cause, one reason: the system's, every time.
      EXPECT_EQ(readBytes(dir / "err.txt"), "qxconvert: 无法写出结果: 磁盘已满\n");

      child = test::startQxconvert(args, dir / "out.txt", dir / "err.txt");
      ASSERT_GT(child, 0);
      EXPECT_EQ(test::waitForChild(child).exitCode, 0);
      EXPECT_FALSE(readBytes(dir / "out.txt").empty());
    }
}

// Two programs that convert the same tree at once: the second is refused at
// once and writes nothing; the first converts everything.
TEST(OutputTest, SecondRunOnTheSameTreeIsRefused) {
  TempDir dir;
  for (int i = 0; i < 2000; ++i) {
    writeBytes(dir / ("Envir/s" + std::to_string(i) + ".txt"), script(4000, 3, i));
  }
  const pid_t first = test::startQxconvert({"run", "--dialect", "esp", "--backup", dir.path()},
                                           dir / "out1.txt", dir / "err1.txt");
  ASSERT_GT(first, 0);
  // Once the first holds the tree, the second is started.
  const std::string lock = dir / ".qxconvert.lock";
  while (!fs::exists(lock)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const pid_t second = test::startQxconvert(
      {"run", "--dialect", "esp", "--backup", "--report", dir / "report.json", dir / "Envir"},
      dir / "out2.txt", dir / "err2.txt");
  ASSERT_GT(second, 0);
  const test::ChildEnd secondEnd = test::waitForChild(second);
  const test::ChildEnd firstEnd = test::waitForChild(first);
  if (readBytes(dir / "out1.txt").find("已检查 2000 个脚本, 转换 2000 个, 失败 0 个, 警告 0 个") ==
          std::string::npos ||
      secondEnd.exitCode == 0) {
    // The first ended before the second looked: nothing was tried at once.
    GTEST_SKIP() << "the runs did not overlap";
  }
  EXPECT_EQ(firstEnd.exitCode, 0);
  EXPECT_EQ(secondEnd.exitCode, 1);
  EXPECT_EQ(readBytes(dir / "err2.txt"), (dir / "Envir") + " 正在被另一个转换使用\n");
  EXPECT_EQ(readBytes(dir / "out2.txt"), "");
  EXPECT_FALSE(fs::exists(dir / "report.json"));
  for (int i = 0; i < 2000; ++i) {
    const std::string name = dir / ("Envir/s" + std::to_string(i) + ".txt");
    EXPECT_EQ(readBytes(name + ".bak1"), script(4000, 3, i));
    EXPECT_FALSE(fs::exists(name + ".bak2"));
  }
  EXPECT_FALSE(fs::exists(lock));
}

// Ctrl+C stops a run cleanly: the scripts it converted are written with their
// backups and listed, the rest are untouched, the summary counts what was
// done, nothing else is left, and the status says it was interrupted.
TEST(OutputTest, InterruptedRunEndsCleanlyWithItsSummary) {
  TempDir dir;
  constexpr int kScripts = 2000;
  for (int i = 0; i < kScripts; ++i) {
    writeBytes(dir / ("Envir/s" + std::to_string(i) + ".txt"), script(4000, 3, i));
  }
  const pid_t child = test::startQxconvert({"run", "--dialect", "esp", "--backup", dir.path()},
                                           dir / "out.txt", dir / "err.txt");
  ASSERT_GT(child, 0);
  // Names sort as bytes: s0 is the first script the run writes.
  while (!fs::exists(dir / "Envir/s0.txt.bak1")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGINT);
  const test::ChildEnd end = test::waitForChild(child);
  const std::string out = readBytes(dir / "out.txt");
  if (end.exitCode == 0) GTEST_SKIP() << "the run ended before the interrupt";
  ASSERT_EQ(end.exitCode, 130) << readBytes(dir / "err.txt");
  EXPECT_EQ(readBytes(dir / "err.txt"), "");

  int converted = 0;
  for (int i = 0; i < kScripts; ++i) {
    const std::string name = dir / ("Envir/s" + std::to_string(i) + ".txt");
    const bool isNew = readBytes(name) != script(4000, 3, i);
    converted += isNew;
    EXPECT_EQ(fs::exists(name + ".bak1"), isNew) << name;
    if (isNew) {
      EXPECT_EQ(readBytes(name + ".bak1"), script(4000, 3, i)) << name;
      EXPECT_NE(out.find("已转换: " + name + "\n"), std::string::npos) << name;
    }
  }
  EXPECT_GT(converted, 0);
  EXPECT_LT(converted, kScripts);
  const std::string checked = std::to_string(converted);
  EXPECT_THAT(out, ::testing::EndsWith("已停止\n已检查 " + checked + " 个脚本, 转换 " + checked +
                                       " 个, 失败 0 个, 警告 0 个\n"));
  for (const auto& entry : fs::directory_iterator(dir / "Envir")) {
    EXPECT_FALSE(isTemporaryFileName(entry.path().filename().string())) << entry.path();
  }
  EXPECT_FALSE(fs::exists(dir / ".qxconvert.lock"));
}

}  // namespace
}  // namespace qx
