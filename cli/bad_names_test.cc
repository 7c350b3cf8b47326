// Scripts with names that break careless programs: spaces, quotes, shell
// syntax, a newline, a tab, a leading dash, bytes that are not UTF-8. None is
// ever run, each is reported by a name people can read on one line, the JSON
// stays valid, and a restore from the report finds every file again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_test_util.h"
#include "testing/test_support.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

const char* const kNames[] = {
    "a b.txt",
    "it's \"quoted\".txt",
    "$(touch pwned).txt",
    "`touch pwned`.txt",
    "a;touch pwned.txt",
    "x|y&z>w<v.txt",
    "new\nline.txt",
    "tab\there.txt",
    "-n.txt",
    "*.txt",
    "back\\slash.txt",
    "%s%n.txt",
};
constexpr char kScript[] = "DelMonHp 3 5 x 1 0\r\n";

// Every name of the tree below root that holds "pwned": what a name run by a
// shell would have made.
std::vector<std::string> pwned(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.find("pwned") != std::string::npos && name.find("touch") == std::string::npos) {
      found.push_back(name);
    }
  }
  return found;
}

TEST(BadNamesTest, ConvertedReportedAndRestoredButNeverRun) {
  TempDir dir;
  for (const char* name : kNames) writeBytes(dir / (std::string("Envir/") + name), kScript);
  // Not UTF-8, so without a GBK form: skipped, and said so.
  writeBytes(dir / "Envir/\xB7\xFE.txt", kScript);

  // A dry run, as people read it: one line per file, whatever its name; the
  // one not converted fails the run, and is told on standard error.
  const Outcome dry = cli({"run", "--dialect", "esp", "--dry-run", dir.path()});
  ASSERT_EQ(dry.code, 3) << dry.err;
  std::vector<std::string> lines;
  std::istringstream shown(dry.out);
  for (std::string line; std::getline(shown, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), std::size(kNames) + 1) << dry.out;  // and the closing line
  EXPECT_EQ(dry.err, dir / "Envir/\\xB7\\xFE.txt 路径无法用 GBK 表示，未转换\n");
  EXPECT_THAT(lines, ::testing::Contains("将转换: " + (dir / "Envir/new\\x0Aline.txt")));
  EXPECT_THAT(lines, ::testing::Contains("将转换: " + (dir / "Envir/tab\\x09here.txt")));

  // The report is kept out of the tree it tells of.
  TempDir elsewhere;
  const std::string report = elsewhere / "report.json";
  const Outcome run =
      cli({"run", "--dialect", "esp", "--backup", "--json", "--report", report, dir.path()});
  ASSERT_EQ(run.code, 3) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json, nlohmann::json::parse(readBytes(report)));
  std::vector<std::string> files;
  for (const auto& row : json["rows"]) files.push_back(row["file"]);
  std::vector<std::string> expected;
  for (const char* name : kNames) expected.push_back(dir / (std::string("Envir/") + name));
  EXPECT_THAT(files, ::testing::UnorderedElementsAreArray(expected));
  EXPECT_THAT(json["log"],
              ::testing::ElementsAre(dir / "Envir/\\xB7\\xFE.txt 路径无法用 GBK 表示，未转换"));
  for (const std::string& file : expected) EXPECT_NE(readBytes(file), kScript) << file;

  const Outcome restore = cli({"restore", report});
  EXPECT_EQ(restore.code, 0) << restore.out << restore.err;
  for (const std::string& file : expected) EXPECT_EQ(readBytes(file), kScript) << file;
  EXPECT_THAT(pwned(dir.path()), ::testing::IsEmpty());
}

// The server's path of a script is formed below --server-dir, so a tree whose
// own folder is not UTF-8 is converted; its report keeps the exact bytes.
TEST(BadNamesTest, FolderNotInUtf8IsRestoredFromTheReport) {
  TempDir dir;
  const std::string root = dir / "\xB7\xFE";
  writeBytes(root + "/Envir/a.txt", kScript);
  const std::string report = dir / "report.json";
  const Outcome run = cli({"run", "--dialect", "esp", "--backup", "--report", report,
                           "--server-dir", "D:\\服务端", root});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.out, ::testing::HasSubstr("已转换: " + (dir / "\\xB7\\xFE/Envir/a.txt")));
  const auto json = nlohmann::json::parse(readBytes(report));
  ASSERT_EQ(json["rows"].size(), 1u);
  EXPECT_EQ(json["rows"][0]["file"], dir / "\\xB7\\xFE/Envir/a.txt");
  EXPECT_NE(readBytes(root + "/Envir/a.txt"), kScript);

  const Outcome restore = cli({"restore", "--file", root + "/Envir/a.txt", report});
  EXPECT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(readBytes(root + "/Envir/a.txt"), kScript);
}

}  // namespace
}  // namespace qx
