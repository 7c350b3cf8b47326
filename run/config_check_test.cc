#include "run/config_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "platform/encoding.h"
#include "platform/paths.h"
#include "run/log_test_util.h"
#include "run/run.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::makeDirectory;
using test::makeReadOnly;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using ::testing::ElementsAre;
using Kind = ConfigWarning::Kind;

// Converts the GT scripts of a small tree with the dialect's own rules.
// How a test runs the tree.
struct RunWith {
  std::optional<std::string> serverDir = std::nullopt;
  bool dryRun = false;
  RunListener* listener = nullptr;
  // Off unless a test is about the mend: the others look at the warnings a
  // path left as resolved gets.
  bool fixPaths = false;
};

class ConfigCheckTest : public ::testing::Test {
 protected:
  RunResult run(RunWith with = {}) {
    RunOptions options(Dialect::kGt);
    options.directory = dir.path();
    options.dryRun = with.dryRun;
    options.serverDir = std::move(with.serverDir);
    options.fixPaths = with.fixPaths;
    return runConversion(options, with.listener);
  }
  void file(const std::string& relative, const std::string& utf8) {
    writeBytes(dir / relative, gbk(utf8));
  }
  // A path below the tree as scripts see it without --server-dir, in UTF-8.
  std::string server(const std::string& relative) const {
    return *gbkToUtf8(*nativeToGbk(windowsPathOf(dir / relative)));
  }

  TempDir dir;
};

TEST_F(ConfigCheckTest, WarnsOfPathsThatPointNowhereAfterTheRow) {
  file("Envir/QuestDiary/数据.ini", "");
  file("Envir/QuestDiary/任务/found.ini", "");
  makeDirectory(dir / "Envir/Market");
  file("Envir/QuestDiary/任务/a.txt",
       "[@main]\r\n"
       "文本_读配置项 .\\found.ini 段 键 S$值\r\n"              // there
       "文本_读配置项 ..\\missing.ini 段 键 S$值\n"             // missing, nowhere else
       "文本_写配置项 ..\\新\\w.ini 段 键 值 ;存\r\n"           // its folder is missing
       "文本_写配置项 .\\w.ini 段 键 值\r\n"                    // may be created
       "文本_读配置项 .\\<$USERNAME>.ini 段 键 S$值\r\n"        // known only to the server
       "文本_读配置项 ..\\QuestDiary\\数据.ini 段 键 S$值\r\n"  // one level too deep
       "文本_读配置项 D:\\数据.ini 段 键 S$值\r\n"              // written as it was
       "文本_读配置项 ..\\任务 段\r\n");                        // a folder, not a file
  const std::string script = dir / "Envir/QuestDiary/任务/a.txt";
  const std::vector<ConfigWarning> expected = {
      {script, 3, server("Envir/QuestDiary/missing.ini"), Kind::kMissingFile, std::nullopt},
      {script, 4, server("Envir/QuestDiary/新/w.ini"), Kind::kMissingFolder, std::nullopt},
      {script, 7, server("Envir/QuestDiary/QuestDiary/数据.ini"), Kind::kMissingFile,
       server("Envir/QuestDiary/数据.ini")},
      {script, 9, server("Envir/QuestDiary/任务"), Kind::kMissingFile, std::nullopt},
  };
  const std::string shown = displayPath(script);
  const std::vector<std::string> lines = {
      shown + " 第 3 行: 配置文件 " + server("Envir/QuestDiary/missing.ini") + " 不存在",
      shown + " 第 4 行: 配置文件 " + server("Envir/QuestDiary/新/w.ini") + " 的文件夹不存在",
      shown + " 第 7 行: 配置文件 " + server("Envir/QuestDiary/QuestDiary/数据.ini") +
          " 不存在，可能是 " + server("Envir/QuestDiary/数据.ini"),
      shown + " 第 9 行: 配置文件 " + server("Envir/QuestDiary/任务") + " 不存在",
  };
  const Text before = readBytes(script);

  const RunResult dry = run({.dryRun = true});
  EXPECT_EQ(dry.warnings, expected);
  EXPECT_EQ(test::logTexts(dry.log), lines);
  EXPECT_EQ(readBytes(script), before);

  const RunResult result = run();
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.warnings, expected);
  EXPECT_EQ(test::logTexts(result.log), lines);
  // The paths stay as the rule wrote them.
  EXPECT_NE(readBytes(script).find(gbk("QXReadConfigFileItem " +
                                       server("Envir/QuestDiary/QuestDiary/数据.ini") + " 段")),
            std::string::npos);
}

// A suggestion is the one file the name finds from some folder below Envir:
// from each in turn for a name relative to its own folder, from all alike for
// one that climbs out of it.
TEST_F(ConfigCheckTest, SuggestsTheOneFileFoundFromAFolderBelowEnvir) {
  file("Envir/Market/only.ini", "");
  file("Envir/Market/twice.ini", "");
  file("Envir/QuestDiary/twice.ini", "");
  file("Envir/top.ini", "");
  file("Envir/QuestDiary/任务/a.txt",
       "文本_读配置项 .\\only.ini 段 键 S$值\r\n"    // in one folder only
       "文本_读配置项 .\\twice.ini 段 键 S$值\r\n"   // in two: no guess
       "文本_读配置项 ..\\top.ini 段 键 S$值\r\n"    // climbs to Envir from any folder
       "文本_读配置项 .\\none.ini 段 键 S$值\r\n");  // nowhere
  const RunResult result = run({.dryRun = true});
  ASSERT_EQ(result.warnings.size(), 4u);
  EXPECT_EQ(result.warnings[0].suggestion, server("Envir/Market/only.ini"));
  EXPECT_EQ(result.warnings[1].suggestion, std::nullopt);
  EXPECT_EQ(result.warnings[2].path, server("Envir/QuestDiary/top.ini"));
  EXPECT_EQ(result.warnings[2].suggestion, server("Envir/top.ini"));
  EXPECT_EQ(result.warnings[3].suggestion, std::nullopt);
}

TEST_F(ConfigCheckTest, WarningsFollowTheirScriptsRowAndOnlyWrittenScriptsWarn) {
  struct Events : RunListener {
    void onRow(const RunRow& row, std::string_view, std::string_view) override {
      seen.push_back("row " + row.file);
    }
    void onLog(const LogLine& line) override { seen.push_back(line.text); }
    std::vector<std::string> seen;
  };
  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun);
    file("Envir/a.txt", "文本_读配置项 .\\x.ini 段");
    file("Envir/b.txt", "文本_读配置项 .\\y.ini 段");
    file("Envir/c.txt", "文本_读配置项 .\\z.ini 段");
    makeReadOnly(dir / "Envir/b.txt");  // a dry run foresees that it cannot be written
    Events events;
    run({.dryRun = dryRun, .listener = &events});
    const auto warning = [&](const std::string& name, const std::string& ini) {
      return displayPath(dir / ("Envir/" + name)) + " 第 1 行: 配置文件 " + server("Envir/" + ini) +
             " 不存在";
    };
    if (dryRun) {
      EXPECT_THAT(events.seen,
                  ElementsAre("row " + dir / "Envir/a.txt", warning("a.txt", "x.ini"),
                              displayPath(dir / "Envir/b.txt") + " 写入失败",
                              "row " + dir / "Envir/c.txt", warning("c.txt", "z.ini")));
    } else {
      // Whether b.txt could be written depends on who runs the test; a's
      // warning comes right after its row either way, and c's after its own.
      ASSERT_GE(events.seen.size(), 4u);
      EXPECT_EQ(events.seen[0], "row " + dir / "Envir/a.txt");
      EXPECT_EQ(events.seen[1], warning("a.txt", "x.ini"));
      EXPECT_EQ(events.seen[events.seen.size() - 2], "row " + dir / "Envir/c.txt");
      EXPECT_EQ(events.seen.back(), warning("c.txt", "z.ini"));
    }
    test::removeAll(dir / "Envir");
  }
}

TEST_F(ConfigCheckTest, ServerDirectoryMapsBackToTheTree) {
  file("Envir/a/here.ini", "");
  file("Envir/a/s.txt",
       "文本_读配置项 .\\here.ini 段\r\n"
       "文本_读配置项 .\\gone.ini 段\r\n"
       "文本_读配置项 ..\\..\\..\\..\\x.ini 段\r\n");  // above the server directory
  for (const std::string serverDir : {"D:\\服务端", "D:\\服务端\\\\", "D:\\"}) {
    SCOPED_TRACE(serverDir);
    const RunResult result = run({.serverDir = serverDir});
    const std::string script = dir / "Envir/a/s.txt";
    std::vector<ConfigWarning> expected;
    if (serverDir.starts_with("D:\\服务端")) {
      expected = {{script, 2, "D:\\服务端\\Envir\\a\\gone.ini", Kind::kMissingFile, std::nullopt}};
    } else {
      // Climbing stops at the drive, which is the tree's own folder here.
      expected = {{script, 2, "D:\\Envir\\a\\gone.ini", Kind::kMissingFile, std::nullopt},
                  {script, 3, "D:\\x.ini", Kind::kMissingFile, std::nullopt}};
    }
    EXPECT_EQ(result.warnings, expected);
    // Converted once: put the script back for the next.
    file("Envir/a/s.txt",
         "文本_读配置项 .\\here.ini 段\r\n"
         "文本_读配置项 .\\gone.ini 段\r\n"
         "文本_读配置项 ..\\..\\..\\..\\x.ini 段\r\n");
  }
}

// With the mend on, a path that names nothing usable is written as the one
// path a folder below Envir gives that does, and told apart from warnings.
TEST_F(ConfigCheckTest, MendsPathsThatOneFolderBelowEnvirMakesWhole) {
  file("Envir/QuestDiary/数据.ini", "");
  file("Envir/Market/only.ini", "");
  file("Envir/Market/twice.ini", "");
  file("Envir/QuestDiary/twice.ini", "");
  makeDirectory(dir / "Envir/QuestDiary/日志");
  struct Case {
    std::string script;  // below the tree
    std::string line;
    std::string written;  // below the tree
    std::optional<Kind> kind;
  };
  const std::vector<Case> cases = {
      // Nested one folder too deep: the old server read Envir\QuestDiary.
      {"Envir/QuestDiary/任务/a.txt", "文本_读配置项 ..\\QuestDiary\\数据.ini 段 键 S$值",
       "Envir/QuestDiary/数据.ini", Kind::kFixed},
      {"Envir/QuestDiary/任务/深/b.txt", "文本_读配置项 ..\\QuestDiary\\数据.ini 段",
       "Envir/QuestDiary/数据.ini", Kind::kFixed},
      // A script right in Envir climbs out of it.
      {"Envir/c.txt", "文本_读配置项 ..\\QuestDiary\\数据.ini 段", "Envir/QuestDiary/数据.ini",
       Kind::kFixed},
      {"Envir/QuestDiary/任务/d.txt", "文本_读配置项 .\\only.ini 段", "Envir/Market/only.ini",
       Kind::kFixed},
      // Two candidates: never a guess between them.
      {"Envir/QuestDiary/任务/e.txt", "文本_读配置项 .\\twice.ini 段",
       "Envir/QuestDiary/任务/twice.ini", Kind::kMissingFile},
      // Nowhere at all.
      {"Envir/QuestDiary/任务/f.txt", "文本_读配置项 .\\none.ini 段",
       "Envir/QuestDiary/任务/none.ini", Kind::kMissingFile},
      // A write needs the folder, which one folder below Envir has.
      {"Envir/QuestDiary/任务/g.txt", "文本_写配置项 ..\\QuestDiary\\日志\\w.ini 段 键 值",
       "Envir/QuestDiary/日志/w.ini", Kind::kFixed},
      // A file the server creates at run time, in a folder that is there.
      {"Envir/QuestDiary/任务/h.txt", "文本_写配置项 .\\new.ini 段 键 值",
       "Envir/QuestDiary/任务/new.ini", std::nullopt},
      // A file that is there is left alone.
      {"Envir/QuestDiary/i.txt", "文本_读配置项 .\\数据.ini 段", "Envir/QuestDiary/数据.ini",
       std::nullopt},
  };
  for (const Case& c : cases) file(c.script, c.line + "\r\n");
  for (const bool fix : {true, false}) {
    SCOPED_TRACE(fix);
    const RunResult result = run({.fixPaths = fix});
    ASSERT_EQ(result.rows.size(), cases.size());
    uint64_t fixed = 0;
    uint64_t warned = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.script);
      const std::string script = dir / c.script;
      // Without the mend the path stays as resolved and the mend's are warned of.
      std::optional<Kind> kind = c.kind;
      std::string written = c.written;
      std::string literal;
      if (kind == Kind::kFixed) {
        const size_t from = c.line.find(' ') + 1;
        const Text name = gbk(c.line.substr(from, c.line.find(' ', from) - from));
        literal = *gbkToUtf8(resolvePathAgainst(*nativeToGbk(windowsPathOf(script)), name));
        if (!fix) {
          written = "";
          kind = c.line.find("写") != std::string::npos ? Kind::kMissingFolder : Kind::kMissingFile;
        }
      }
      const std::string writtenPath = written.empty() ? literal : server(written);
      EXPECT_NE(readBytes(script).find(gbk("ConfigFileItem " + writtenPath + " ")),
                std::string::npos);
      std::vector<ConfigWarning> mine;
      for (const ConfigWarning& w : result.warnings) {
        if (w.file == script) mine.push_back(w);
      }
      if (!kind) {
        EXPECT_TRUE(mine.empty());
        continue;
      }
      ASSERT_EQ(mine.size(), 1u);
      EXPECT_EQ(mine[0].kind, *kind);
      EXPECT_EQ(mine[0].path, writtenPath);
      if (*kind == Kind::kFixed) {
        ++fixed;
        EXPECT_EQ(mine[0].from, literal);
        EXPECT_EQ(warningText(mine[0]),
                  displayPath(script) + " 第 1 行: 配置文件改为 " + writtenPath);
      } else {
        ++warned;
        // The mend's candidate is the suggestion when the mend is off.
        if (!fix && c.kind == Kind::kFixed) {
          EXPECT_EQ(mine[0].suggestion, server(c.written));
        }
      }
    }
    EXPECT_EQ(result.counts.fixed, fixed);
    EXPECT_EQ(result.counts.warnings, warned);
    EXPECT_EQ(fixed, fix ? 5u : 0u);
    for (const Case& c : cases) file(c.script, c.line + "\r\n");
  }
}

// Lines the first run converted are left alone by the second, which still
// checks them: it warns as the first did, in a dry run too, whether or not the
// script has anything left to convert.
TEST_F(ConfigCheckTest, ASecondRunWarnsAsTheFirst) {
  file("Envir/Market/twice.ini", "");
  file("Envir/QuestDiary/twice.ini", "");
  file("Envir/QuestDiary/任务/a.txt",
       "文本_读配置项 .\\gone.ini 段\r\n"
       "文本_读配置项 .\\twice.ini 段\r\n");
  file("Envir/QuestDiary/任务/b.txt", "文本_写配置项 ..\\新\\w.ini 段 键 值\r\n");
  for (const bool fix : {true, false}) {
    SCOPED_TRACE(fix);
    const RunResult first = run({.fixPaths = fix});
    ASSERT_EQ(first.rows.size(), 2u);
    ASSERT_EQ(first.warnings.size(), 3u);
    // What is left to convert in a: one line more in the GT dialect.
    Text a = readBytes(dir / "Envir/QuestDiary/任务/a.txt");
    writeBytes(dir / "Envir/QuestDiary/任务/a.txt", a + gbk("其他_嘲讽 5\r\n"));
    for (const bool dryRun : {true, false}) {
      const RunResult again = run({.dryRun = dryRun, .fixPaths = fix});
      EXPECT_EQ(again.rows.size(), 1u);
      std::vector<ConfigWarning> expected = first.warnings;
      for (ConfigWarning& w : expected) w.suggestion.reset();  // the name is gone
      std::vector<ConfigWarning> seen = again.warnings;
      for (ConfigWarning& w : seen) w.suggestion.reset();
      EXPECT_EQ(seen, expected) << dryRun;
      EXPECT_EQ(again.counts.warnings, first.counts.warnings) << dryRun;
    }
    file("Envir/QuestDiary/任务/a.txt",
         "文本_读配置项 .\\gone.ini 段\r\n"
         "文本_读配置项 .\\twice.ini 段\r\n");
    file("Envir/QuestDiary/任务/b.txt", "文本_写配置项 ..\\新\\w.ini 段 键 值\r\n");
  }
}

TEST(ConfigPathCheckTest, MapsOnlyPathsBelowTheServerDirectory) {
  TempDir dir;
  const ConfigPathCheck check(dir.path(), gbk("D:\\服务端"), false);
  EXPECT_EQ(check.nativePathOf(gbk("D:\\服务端\\Envir\\a.ini")), dir / "Envir/a.ini");
  EXPECT_EQ(check.nativePathOf(gbk("D:\\服务端")), dir.path());
  EXPECT_EQ(check.nativePathOf(gbk("D:\\服务端2\\a.ini")), std::nullopt);
  EXPECT_EQ(check.nativePathOf(gbk("E:\\服务端\\a.ini")), std::nullopt);
  EXPECT_EQ(check.nativePathOf(gbk("D:\\a.ini")), std::nullopt);
  const ConfigPathCheck atRoot(dir.path(), gbk("D:\\"), true);
  EXPECT_EQ(atRoot.nativePathOf(gbk("D:\\Envir\\a.ini")), dir / "Envir/a.ini");
  EXPECT_EQ(atRoot.nativePathOf(gbk("E:\\Envir\\a.ini")), std::nullopt);
}

// One warning per line however many lines name the same missing file: the
// file system is asked once, so the count grows with the script, linearly.
TEST_F(ConfigCheckTest, EveryLineOfALargeScriptGetsItsWarning) {
  constexpr size_t kLines = 100000;
  std::string script;
  for (size_t i = 0; i < kLines; ++i) script += "文本_读配置项 .\\missing.ini 段 键 S$值\r\n";
  file("Envir/big.txt", script);
  const RunResult result = run();
  ASSERT_EQ(result.warnings.size(), kLines);
  EXPECT_EQ(result.warnings.front().line, 1u);
  EXPECT_EQ(result.warnings.back().line, kLines);
  EXPECT_EQ(result.log.size(), kLines);
  EXPECT_EQ(result.counts.warnings, kLines);
  EXPECT_EQ(result.counts.failed, 0u);
}

}  // namespace
}  // namespace qx
