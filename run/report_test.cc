#include "run/report.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "run/content_sum.h"
#include "testing/test_support.h"
#include "text/script_encoding.h"

namespace qx {
namespace {

// The whole report as one text.
std::string reportJson(const RunResult& result, bool dryRun, const std::string& directory = {}) {
  std::string text;
  EXPECT_TRUE(writeReport(result, dryRun, directory, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  }));
  return text;
}

// The log holds the lines' texts as the window shows them, without the
// system's reason, and the counts stand beside it.
TEST(ReportTest, JsonHasTheFixedFormAndReadsBack) {
  RunResult result;
  result.rows = {
      {test::nativePath("/s/Envir/商人.txt"), test::nativePath("/s/Envir/商人.txt.bak1")},
      {"/s/Envir/b.txt", "", std::nullopt, std::nullopt, ScriptEncoding::kUtf8Bom}};
  result.log = {{LogKind::kFailure, "/s/Envir/c.txt 写入失败", "磁盘已满"}};
  result.counts = {.checked = 5, .converted = 2, .failed = 1, .warnings = 0};
  const std::string json = reportJson(result, false);
  EXPECT_EQ(
      json,
      "{\n"
      "  \"checked\": 5,\n"
      "  \"converted\": 2,\n"
      "  \"failed\": 1,\n"
      "  \"log\": [\n"
      "    \"/s/Envir/c.txt 写入失败\"\n"
      "  ],\n"
      "  \"rows\": [\n"
      "    {\n"
      "      \"backup\": \"/s/Envir/商人.txt.bak1\",\n"
      "      \"encoding\": \"gbk\",\n"
      "      \"file\": \"/s/Envir/商人.txt\"\n"
      "    },\n"
      "    {\n"
      "      \"backup\": \"\",\n"
      "      \"encoding\": \"utf-8-bom\",\n"
      "      \"file\": \"/s/Envir/b.txt\"\n"
      "    }\n"
      "  ],\n"
      "  \"status\": \"*******************    替换完成     *******************************\",\n"
      "  \"warnings\": []\n"
      "}\n");

  std::string error;
  const auto back = parseReport(json, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_FALSE(back->dryRun);
  ASSERT_EQ(back->rows.size(), 2u);
  EXPECT_EQ(back->rows[0].file, result.rows[0].file);
  EXPECT_EQ(back->rows[0].backup, result.rows[0].backup);
  EXPECT_EQ(back->rows[1].backup, "");

  // Written row by row, the text is still exactly the dump of its object,
  // whatever the paths hold.
  result.rows.push_back({"/s/Envir/\"q\"\n\t\\.txt", "/s/Envir/x.txt.bak1"});
  result.rows.push_back({"/s/Envir/\xB0\xA1.txt", ""});
  for (size_t n = 0; n <= result.rows.size(); ++n) {
    RunResult some = result;
    some.rows.resize(n);
    const std::string text = reportJson(some, false);
    EXPECT_EQ(nlohmann::json::parse(text).dump(2) + "\n", text) << n;
  }

  const std::string dry = reportJson(result, true);
  EXPECT_NE(dry.find("\n  \"dryRun\": true,\n  \"failed\": 1,\n"), std::string::npos) << dry;
  EXPECT_TRUE(parseReport(dry, &error)->dryRun);
}

// A warning names its script as a row does, its line and the path as the
// script holds it; a suggestion only when there is one; a mended path the
// path it replaced. Reading a report back
// does not look at them.
TEST(ReportTest, WarningsNameScriptLineAndPath) {
  RunResult result;
  result.rows = {{test::nativePath("/s/Envir/甲.txt"), ""}};
  result.warnings = {
      {test::nativePath("/s/Envir/甲.txt"), 3, "Z:\\s\\Envir\\QuestDiary\\数据.ini",
       ConfigWarning::Kind::kMissingFile, "Z:\\s\\Envir\\数据.ini"},
      {test::nativePath("/s/Envir/甲.txt"), 12, "Z:\\s\\新\\w.ini",
       ConfigWarning::Kind::kMissingFolder, std::nullopt},
      {test::nativePath("/s/Envir/甲.txt"), 14, "Z:\\s\\Envir\\数据.ini",
       ConfigWarning::Kind::kFixed, std::nullopt, "Z:\\s\\Envir\\QuestDiary\\数据.ini"}};
  const std::string json = reportJson(result, false);
  const auto parsed = nlohmann::json::parse(json);
  EXPECT_EQ(parsed["warnings"], nlohmann::json::parse(R"([
      {"file": "/s/Envir/甲.txt", "line": 3, "path": "Z:\\s\\Envir\\QuestDiary\\数据.ini",
       "kind": "missing-file", "suggestion": "Z:\\s\\Envir\\数据.ini"},
      {"file": "/s/Envir/甲.txt", "line": 12, "path": "Z:\\s\\新\\w.ini",
       "kind": "missing-folder"},
      {"file": "/s/Envir/甲.txt", "line": 14, "path": "Z:\\s\\Envir\\数据.ini",
       "kind": "fixed", "from": "Z:\\s\\Envir\\QuestDiary\\数据.ini"}])"));
  std::string error;
  const auto back = parseReport(json, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->rows.size(), 1u);
}

// Whatever bytes a name holds, the report stays valid JSON and gives the
// exact path back, so that restoring finds the very file.
#ifndef _WIN32  // names with newlines and bytes that are not UTF-8 exist only here
TEST(ReportTest, AnyPathReadsBackExactly) {
  RunResult result;
  result.rows = {{"/s/Envir/new\nline \"q\" \\ \t.txt", ""},
                 {"/s/\xB7\xFE/Envir/a.txt", "/s/\xB7\xFE/Envir/a.txt.bak1"},
                 {"/s/Envir/\xFF", "/s/Envir/\xFF.bak1"}};
  result.log = {{LogKind::kFailure, "/s/Envir/\\xFF 写入失败", ""}};
  const std::string json = reportJson(result, false);
  EXPECT_TRUE(nlohmann::json::accept(json)) << json;
  EXPECT_NE(json.find("\"file\": \"/s/\\\\xB7\\\\xFE/Envir/a.txt\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"fileHex\": \"2f732fb7fe2f456e7669722f612e747874\""), std::string::npos);
  std::string error;
  const auto back = parseReport(json, &error);
  ASSERT_TRUE(back) << error;
  ASSERT_EQ(back->rows.size(), result.rows.size());
  for (size_t i = 0; i < result.rows.size(); ++i) {
    EXPECT_EQ(back->rows[i].file, result.rows[i].file) << i;
    EXPECT_EQ(back->rows[i].backup, result.rows[i].backup) << i;
  }
}
#endif

TEST(ReportTest, MalformedReportsAreRejectedWithTheReason) {
  struct Case {
    std::string json;
    std::string reason;
  } cases[] = {
      {"", "不是有效的 JSON"},
      {"{\"rows\": [", "不是有效的 JSON (第 11 字节处)"},
      {"[]", "不是 JSON 对象"},
      {"{}", "缺少列表字段 \"rows\""},
      {"{\"rows\": {}}", "缺少列表字段 \"rows\""},
      {"{\"rows\": [1]}", "rows 的第 1 项不是对象"},
      {"{\"rows\": [{\"file\": \"a\", \"backup\": \"\"}, {\"file\": \"b\"}]}",
       "rows 的第 2 项缺少字符串字段 \"backup\""},
      {"{\"rows\": [{\"file\": 7, \"backup\": \"\"}]}", "rows 的第 1 项缺少字符串字段 \"file\""},
      {"{\"rows\": [{\"file\": \"\", \"backup\": \"x\"}]}", "rows 的第 1 项的 \"file\" 为空"},
      {"{\"rows\": [], \"dryRun\": \"yes\"}", "字段 \"dryRun\" 不是 true 或 false"},
      {"{\"rows\": [{\"file\": \"a\", \"fileHex\": \"6\", \"backup\": \"\"}]}",
       "rows 的第 1 项的 \"fileHex\" 不是十六进制文本"},
      {"{\"rows\": [{\"file\": \"a\", \"backup\": \"\", \"backupHex\": \"zz\"}]}",
       "rows 的第 1 项的 \"backupHex\" 不是十六进制文本"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseReport(c.json, &error)) << c.json;
    EXPECT_EQ(error.substr(0, c.reason.size()), c.reason) << c.json;
  }
  std::string error;
  EXPECT_TRUE(parseReport("{\"rows\": [], \"log\": 5, \"extra\": null}", &error)) << error;
}

std::vector<std::string> filesOf(const Report& report) {
  std::vector<std::string> files;
  for (const RunRow& row : report.rows) files.push_back(row.file + " " + row.backup);
  return files;
}

// A journal reads back as the rows it recorded, less those retracted, whether
// it is whole or cut anywhere in its last line; the report object that takes
// its place at the end reads as a report.
TEST(ReportTest, JournalReadsBackWholeOrCutInItsLastLine) {
  test::TempDir dir;
  const std::string path = dir / "report.json";
  ReportJournal journal(path, dir.path(), "esp", true);
  ASSERT_TRUE(journal.record(
      {{"/s/Envir/a.txt", "/s/Envir/a.txt.bak1"},
       {test::nativePath("/s/Envir/商人.txt"), test::nativePath("/s/Envir/商人.txt.bak2")}}));
  journal.retract({{"/s/Envir/a.txt", "/s/Envir/a.txt.bak1"}});
  const std::string before = test::readBytes(path);
  ASSERT_TRUE(journal.record({{"/s/Envir/z.txt", "/s/Envir/z.txt.bak1"}}));
  const std::string whole = test::readBytes(path);
  const std::string first = whole.substr(0, whole.find('\n') + 1);
  EXPECT_EQ(nlohmann::json::parse(first)["qxconvert"], "journal") << first;
  EXPECT_EQ(nlohmann::json::parse(first)["dialect"], "esp") << first;

  const std::vector<std::string> kept = {test::nativePath("/s/Envir/商人.txt") + " " +
                                         test::nativePath("/s/Envir/商人.txt.bak2")};
  std::string error;
  auto report = parseReport(whole, &error);
  ASSERT_TRUE(report) << error;
  EXPECT_TRUE(report->unfinished);
  std::vector<std::string> all = kept;
  all.push_back("/s/Envir/z.txt /s/Envir/z.txt.bak1");
  EXPECT_EQ(filesOf(*report), all);
  for (size_t cut = before.size(); cut < whole.size(); ++cut) {
    report = parseReport(whole.substr(0, cut), &error);
    ASSERT_TRUE(report) << cut << ": " << error;
    EXPECT_EQ(filesOf(*report), kept) << cut;
  }

  RunResult result;
  result.rows = {{"/s/Envir/z.txt", "/s/Envir/z.txt.bak1"}};
  report = parseReport(reportJson(result, false), &error);
  ASSERT_TRUE(report) << error;
  EXPECT_FALSE(report->unfinished);
  EXPECT_EQ(filesOf(*report), std::vector<std::string>{"/s/Envir/z.txt /s/Envir/z.txt.bak1"});
}

// A journal with a line that is an object but no row is refused, by the
// line's number; a first line that names no journal is read as a report.
TEST(ReportTest, MalformedJournalsAreRejectedWithTheLine) {
  const std::string head = "{\"qxconvert\":\"journal\",\"backup\":true}\n";
  const std::string row = "{\"file\":\"/a.txt\",\"backup\":\"/a.txt.bak1\"}\n";
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {head + row + "{\"file\":\"/b.txt\"}\n", "第 3 行缺少字符串字段 \"backup\""},
      {head + row + "{\"file\":\"/b.txt\",\"backup\":\"\",\"written\":{\"size\":1}}\n",
       "第 3 行的 \"written\" 不是"},
      {"{\"qxconvert\":\"other\"}\n" + row, "不是有效的 JSON"},
      {"garbage\n" + row, "不是有效的 JSON"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseReport(c.text, &error)) << c.text;
    EXPECT_EQ(error.substr(0, c.reason.size()), c.reason) << c.text;
  }
}

// Lines that hold no object are skipped, each with a warning, and the rest
// is read: a last line cut short by a stop, a line that is no object, and a
// record cut short by a full disk that an older version went on after on the
// same line (what follows the cut is the next record's first row).
TEST(ReportTest, JournalLinesCutShortAreSkippedWithAWarning) {
  const std::string head = "{\"qxconvert\":\"journal\",\"backup\":true}\n";
  const std::string a = "{\"file\":\"/a.txt\",\"backup\":\"/a.txt.bak1\"}";
  const std::string b = "{\"file\":\"/b.txt\",\"backup\":\"/b.txt.bak1\"}";
  struct Case {
    std::string text;
    std::vector<std::string> files;
    std::vector<std::string> warnings;
  } cases[] = {
      {head + a + "\n{\"file\":\"/b.t", {"/a.txt"}, {"第 3 行不完整，已跳过"}},
      {head + a + "\n[1]\n" + b + "\n", {"/a.txt", "/b.txt"}, {"第 3 行不完整，已跳过"}},
      {head + "{\"file\":\"/x.t" + b + "\n" + a + "\n",
       {"/b.txt", "/a.txt"},
       {"第 2 行不完整，已跳过"}},
      {head + "garbage\n" + a + "\n", {"/a.txt"}, {"第 2 行不完整，已跳过"}},
      {head + a + "\n", {"/a.txt"}, {}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto report = parseReport(c.text, &error);
    ASSERT_TRUE(report) << c.text << error;
    std::vector<std::string> files;
    for (const RunRow& row : report->rows) files.push_back(row.file);
    EXPECT_EQ(files, c.files) << c.text;
    EXPECT_EQ(report->warnings, c.warnings) << c.text;
  }
}

// What the run wrote and backed up, and its folder, read back as written;
// a report without them (an older one) reads as before.
TEST(ReportTest, SumsAndFolderReadBack) {
  RunResult result;
  result.rows = {{"/s/Envir/a.txt", "/s/Envir/a.txt.bak1", contentSum("new"), contentSum("old")},
                 {"/s/Envir/b.txt", "", contentSum("b"), std::nullopt}};
  std::string error;
  const auto report = parseReport(reportJson(result, false, "/s"), &error);
  ASSERT_TRUE(report) << error;
  EXPECT_EQ(report->directory, "/s");
  ASSERT_EQ(report->rows.size(), 2u);
  EXPECT_EQ(report->rows[0].written, contentSum("new"));
  EXPECT_EQ(report->rows[0].saved, contentSum("old"));
  EXPECT_EQ(report->rows[1].written, contentSum("b"));
  EXPECT_EQ(report->rows[1].saved, std::nullopt);
  const auto old = parseReport(
      "{\"rows\": [{\"file\": \"/s/Envir/a.txt\", \"backup\": \"/s/Envir/a.txt.bak1\"}]}", &error);
  ASSERT_TRUE(old) << error;
  EXPECT_EQ(old->directory, "");
  EXPECT_EQ(old->rows[0].written, std::nullopt);
}

}  // namespace
}  // namespace qx
