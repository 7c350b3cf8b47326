// End to end: a tree of GBK scripts and the same tree in UTF-8 (half of it
// with a byte-order mark) and UTF-16 convert, with the same --server-dir, to
// scripts that decode to the same text, with the same warnings, and rows that
// name each script's encoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_test_util.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "testing/test_support.h"
#include "text/script_encoding.h"

namespace qx {
namespace {

using test::copyTree;
using test::listFiles;
using test::nativePath;

std::string samplesDir() {
  const char* dir = std::getenv("QX_SAMPLES");
  return dir ? dir : "samples";
}

// Every occurrence of `from` in text replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The run's JSON with the tree's own folder written as "<tree>", so that two
// trees' runs compare, and without the rows' encodings (compared apart).
nlohmann::json runJson(const std::string& tree, std::map<std::string, std::string>* encodings,
                       const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"run", "--dialect"};
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"--json", "--server-dir", "D:\\服务端", displayPath(tree)});
  const Outcome outcome = cli(args);
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  // The folder as the JSON text spells it (a Windows path's "\" escaped).
  const std::string quoted = nlohmann::json(displayPath(absolutePath(tree))).dump();
  const std::string escaped = quoted.substr(1, quoted.size() - 2);
  nlohmann::json json =
      nlohmann::json::parse(replaced(outcome.out, escaped, "<tree>"), nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << outcome.out;
  for (auto& row : json["rows"]) {
    (*encodings)[row["file"].get<std::string>()] = row["encoding"].get<std::string>();
    row.erase("encoding");
  }
  return json;
}

// convert reads and writes a script in its own encoding; --encoding gbk
// takes it for bytes as before; a bad value is refused.
TEST(EncodingsTest, ConvertKeepsTheScriptsEncoding) {
  const std::string utf8 = "DelMonHp 1 2 怪 4 5\r\n";
  const std::string expected = "QXDelMonHp 1 2 怪 4 0 5 \r\n";
  EXPECT_EQ(cli({"convert", "-d", "esp"}, utf8).out, expected);
  EXPECT_EQ(cli({"convert", "-d", "esp"}, "\xEF\xBB\xBF" + utf8).out, "\xEF\xBB\xBF" + expected);
  const std::string utf16 = encodeScript(gbk(utf8), ScriptEncoding::kUtf16Be).value();
  EXPECT_EQ(cli({"convert", "-d", "esp"}, utf16).out,
            encodeScript(gbk(expected), ScriptEncoding::kUtf16Be).value());
  // As bytes, the odd last byte of 怪 swallows the space after it.
  EXPECT_EQ(cli({"convert", "-d", "esp", "--encoding", "gbk"}, utf8).out,
            "QXDelMonHp 1 2 怪 4 5 \r\n");
  EXPECT_EQ(cli({"convert", "-d", "esp", "--encoding", "utf-8"}, "DelMonHp 1 2 a 4 5\n").out,
            "QXDelMonHp 1 2 a 4 0 5 \n");
  // Claimed UTF-8 but not: converted as bytes, and said so.
  const Outcome broken =
      cli({"convert", "-d", "esp", "--encoding", "utf-8"}, gbk("DelMonHp 1 2 怪 4 5\n"));
  EXPECT_EQ(broken.out, gbk("QXDelMonHp 1 2 怪 4 0 5 \n"));
  EXPECT_EQ(broken.err, "标准输入 不是有效的 utf-8 文本，按 GBK 字节转换\n");
  const Outcome bad = cli({"convert", "-d", "esp", "--encoding", "utf-16"}, utf8);
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("只能是 auto、gbk 或 utf-8, 不能是 utf-16"), std::string::npos) << bad.err;
}

// The run names a script's encoding once, on its row's line, and shows its
// diff decoded in it.
TEST(EncodingsTest, RunNamesTheEncodingAndDiffsInIt) {
  TempDir dir;
  const std::string envir = dir.path() + kPathSeparator + "Envir" + kPathSeparator;
  writeBytes(envir + "a.txt",
             "\xEF\xBB\xBF"
             "DelMonHp 1 2 怪 4 5\r\n");
  writeBytes(envir + "b.txt", gbk("DelMonHp 1 2 怪 4 5\r\n"));
  const Outcome run = cli({"run", "-d", "esp", "--dry-run", displayPath(dir.path())});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("将转换: " + displayPath(envir + "a.txt") + " (utf-8-bom)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("将转换: " + displayPath(envir + "b.txt") + "\n"), std::string::npos)
      << run.out;
  const Outcome diff =
      cli({"run", "-d", "esp", "--dry-run", "--diff", "--color", "never", displayPath(dir.path())});
  const std::string changed = "-DelMonHp 1 2 怪 4 5\n+QXDelMonHp 1 2 怪 4 0 5 \n";
  const size_t first = diff.out.find(changed);
  ASSERT_NE(first, std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(changed, first + 1), std::string::npos) << diff.out;
}

// A script's name in the rows of runJson.
std::string rowName(const std::string& relative) {
  std::string name = std::string("<tree>") + kPathSeparator + displayPath(relative);
  for (char& c : name) {
    if (c == '/' || c == '\\') c = kPathSeparator;
  }
  return name;
}

class EncodingsTreeTest : public ::testing::TestWithParam<Dialect> {};

// Converts the dialect's sample tree as it is (GBK) and a copy whose scripts
// take the encodings of `cycle` in turn, and compares the two.
void checkTwinTrees(Dialect dialect, const std::vector<ScriptEncoding>& cycle) {
  const std::string id(dialectInfo(dialect).id);
  const std::string samples = samplesDir() + kPathSeparator + id;
  TempDir gbkTree, otherTree;
  copyTree(samples, gbkTree.path());
  copyTree(samples, otherTree.path());

  std::map<std::string, std::string> expectedEncodings;
  std::map<std::string, std::string> originals;  // by rowName
  size_t turn = 0;
  for (const std::string& relative : listFiles(otherTree.path())) {
    if (!relative.ends_with(".txt")) continue;
    const std::string path = otherTree.path() + kPathSeparator + relative;
    const ScriptEncoding encoding = cycle[turn++ % cycle.size()];
    writeBytes(path, encodeScript(readBytes(path), encoding).value());
    ASSERT_EQ(detectScriptEncoding(readBytes(path)), encoding) << relative;
    expectedEncodings[rowName(relative)] = std::string(encodingName(encoding));
    originals[rowName(relative)] = readBytes(path);
  }
  ASSERT_GE(turn, 3u);

  std::map<std::string, std::string> gbkEncodings, otherEncodings;
  const nlohmann::json gbkRun = runJson(gbkTree.path(), &gbkEncodings, {id});
  const std::string report = gbkTree.path() + kPathSeparator + "report.json";
  const nlohmann::json otherRun =
      runJson(otherTree.path(), &otherEncodings, {id, "--backup", "--report", displayPath(report)});
  ASSERT_FALSE(gbkRun["rows"].empty());
  EXPECT_FALSE(gbkRun["warnings"].empty());
  // Same log, same warnings, same rows but for their backups.
  EXPECT_EQ(gbkRun["warnings"], otherRun["warnings"]);
  EXPECT_EQ(gbkRun["log"], otherRun["log"]);
  ASSERT_EQ(gbkRun["rows"].size(), otherRun["rows"].size());
  for (size_t i = 0; i < gbkRun["rows"].size(); ++i) {
    EXPECT_EQ(gbkRun["rows"][i]["file"], otherRun["rows"][i]["file"]);
    // Backups are byte copies of the scripts as they were.
    const std::string file = otherRun["rows"][i]["file"].get<std::string>();
    EXPECT_EQ(readBytes(otherTree.path() + kPathSeparator + nativePath(file.substr(7)) + ".bak1"),
              originals[file])
        << file;
  }
  for (const auto& [file, encoding] : gbkEncodings) EXPECT_EQ(encoding, "gbk") << file;
  for (const auto& [file, encoding] : otherEncodings) {
    EXPECT_TRUE(gbkEncodings.contains(file)) << file;
    EXPECT_EQ(encoding, expectedEncodings[file]) << file;
  }

  // Each script decodes to its GBK twin's text and stays in its encoding.
  for (const std::string& relative : listFiles(otherTree.path())) {
    if (!relative.ends_with(".txt")) continue;
    const std::string bytes = readBytes(otherTree.path() + kPathSeparator + relative);
    const std::string twin = readBytes(gbkTree.path() + kPathSeparator + relative);
    const ScriptEncoding encoding = detectScriptEncoding(bytes);
    EXPECT_EQ(encodingName(encoding), expectedEncodings[rowName(relative)]) << relative;
    EXPECT_EQ(scriptToUtf8Lossy(bytes, encoding), gbkToUtf8Lossy(twin)) << relative;
  }

  // Restoring gives each script its bytes back.
  EXPECT_EQ(cli({"restore", displayPath(report)}).code, 0);
  for (const std::string& relative : listFiles(otherTree.path())) {
    if (!relative.ends_with(".txt")) continue;
    EXPECT_EQ(readBytes(otherTree.path() + kPathSeparator + relative), originals[rowName(relative)])
        << relative;
  }
}

TEST_P(EncodingsTreeTest, MixedTreeConvertsAsItsGbkTwin) {
  checkTwinTrees(GetParam(),
                 {ScriptEncoding::kUtf8Bom, ScriptEncoding::kUtf8, ScriptEncoding::kUtf16Le,
                  ScriptEncoding::kUtf8Bom, ScriptEncoding::kUtf16Be, ScriptEncoding::kUtf8});
}

TEST_P(EncodingsTreeTest, Utf8TreeWarnsAsItsGbkTwin) {
  checkTwinTrees(GetParam(), {ScriptEncoding::kUtf8});
}

INSTANTIATE_TEST_SUITE_P(Dialects, EncodingsTreeTest, ::testing::ValuesIn(kAllDialects),
                         [](const ::testing::TestParamInfo<Dialect>& p) {
                           return std::string(dialectInfo(p.param).id);
                         });

}  // namespace
}  // namespace qx
