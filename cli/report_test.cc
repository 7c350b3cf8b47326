/*
 * Tests the JSON report both ways. reportJson must print a run's rows, log and status in one fixed
 * pretty-printed form, and parseReport must give the rows and the dry-run flag back from it.
 * Malformed texts must fail, and the start of the error must say why.
 */
#include "cli/report.h"

#include <gtest/gtest.h>

#include "text/test_support.h"

namespace qx {
namespace {

// The second row has no backup, and it must read back with an empty "backup" string rather than be
// dropped.
TEST(ReportTest, JsonHasTheFixedFormAndReadsBack) {
  RunResult result;
  result.rows = {
      {testing::nativePath("/s/Envir/商人.txt"), testing::nativePath("/s/Envir/商人.txt.bak1")},
      {"/s/Envir/b.txt", ""}};
  result.log = {"/s/Envir/c.txt 写入失败"};
  result.status = kStatusDone;
  const std::string json = reportJson(result, false);
  // Keys come in alphabetical order ("dryRun", "log", "rows", "status"; "backup" before "file"),
  // each level is indented by two spaces, and the text ends in a line end.
  EXPECT_EQ(
      json,
      "{\n"
      "  \"log\": [\n"
      "    \"/s/Envir/c.txt 写入失败\"\n"
      "  ],\n"
      "  \"rows\": [\n"
      "    {\n"
      "      \"backup\": \"/s/Envir/商人.txt.bak1\",\n"
      "      \"file\": \"/s/Envir/商人.txt\"\n"
      "    },\n"
      "    {\n"
      "      \"backup\": \"\",\n"
      "      \"file\": \"/s/Envir/b.txt\"\n"
      "    }\n"
      "  ],\n"
      "  \"status\": \"*******************    替换完成     *******************************\"\n"
      "}\n");

  std::string error;
  const auto back = parseReport(json, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_FALSE(back->dryRun);
  ASSERT_EQ(back->rows.size(), 2u);
  EXPECT_EQ(back->rows[0].file, result.rows[0].file);
  EXPECT_EQ(back->rows[0].backup, result.rows[0].backup);
  EXPECT_EQ(back->rows[1].backup, "");

  const std::string dry = reportJson(result, true);
  // rfind with position 0 tests for a prefix: a dry run's report starts with "dryRun", before
  // "log".
  EXPECT_EQ(dry.rfind("{\n  \"dryRun\": true,\n  \"log\"", 0), 0u) << dry;
  EXPECT_TRUE(parseReport(dry, &error)->dryRun);
}

TEST(ReportTest, MalformedReportsAreRejectedWithTheReason) {
  // Each case pairs a malformed text with the start of its reason. Items in a reason count from 1,
  // and a "rows" that is an object counts as missing.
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
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseReport(c.json, &error)) << c.json;
    // Only a prefix of the error is compared, so a reason may go on with more detail after it.
    EXPECT_EQ(error.substr(0, c.reason.size()), c.reason) << c.json;
  }
  std::string error;
  // Fields other than "rows" and "dryRun" are not checked, so a numeric "log" and an unknown field
  // still parse.
  EXPECT_TRUE(parseReport("{\"rows\": [], \"log\": 5, \"extra\": null}", &error)) << error;
}

}  // namespace
}  // namespace qx
