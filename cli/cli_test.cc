#include "cli/cli.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "text/encoding.h"
#include "text/platform.h"
#include "text/test_support.h"

namespace qx {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// A native path as a command-line argument (UTF-8).
std::string arg(const std::string& nativePath) {
  return displayPath(nativePath);
}

Outcome cli(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "qxconvert");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code = runCli(static_cast<int>(argv.size()), argv.data(), in, out, err);
  return {code, out.str(), err.str()};
}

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

TEST(CliRunTest, JsonObjectForAFinishedWalk) {
  TempDir dir;
  writeBytes(dir / "Envir/a.txt", "plain\r\n");
  const Outcome o = cli({"run", "--dialect", "esp", "--backup", "--json", arg(dir.path())});
  EXPECT_EQ(o.code, 0);
  const auto report = nlohmann::json::parse(o.out);
  EXPECT_EQ(report.size(), 3u);
  EXPECT_TRUE(report["rows"].is_array());
  EXPECT_EQ(report["log"], nlohmann::json::array());
  EXPECT_EQ(report["status"],
            "*******************    替换完成     *******************************");
}

TEST(CliRunTest, ExitCodesForNoEnvirAndBadArguments) {
  TempDir dir;
  writeBytes(dir / "Server/a.txt", "plain\r\n");
  const Outcome none = cli({"run", "--dialect", "gt", "--json", arg(dir.path())});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(nlohmann::json::parse(none.out)["log"][0], "没有找到 Envir 文件夹");

  const Outcome people = cli({"run", "--dialect", "gt", arg(dir.path())});
  EXPECT_EQ(people.code, 1);
  EXPECT_NE(people.out.find("没有找到 Envir 文件夹"), std::string::npos);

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

TEST(CliTest, HelpSucceedsWithExamples) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"run", "--help"}, {"convert", "--help"}}) {
    const Outcome o = cli(args);
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.out.find("例子"), std::string::npos) << o.out;
  }
}

}  // namespace
}  // namespace qx
