// What the tests of the command line share: runCli called in this process
// with streams of the test's own, and a small server tree to run it on.
#ifndef QX_CLI_CLI_TEST_UTIL_H_
#define QX_CLI_CLI_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "convert/converter.h"
#include "convert/dialect.h"
#include "convert/test_util.h"
#include "platform/paths.h"
#include "run/run.h"
#include "testing/test_support.h"

namespace qx::test {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// A native path as a command-line argument (UTF-8).
inline std::string arg(const std::string& nativePath) {
  return displayPath(nativePath);
}

inline Outcome cli(std::vector<std::string> args, const std::string& input = "",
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
inline Outcome renaming(std::vector<std::string> args, const Console& console = {}) {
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

}  // namespace qx::test

namespace qx {

// The names the tests of the command line write without "test::".
using test::arg;
using test::cli;
using test::CliTreeTest;
using test::Outcome;
using test::readBytes;
using test::renaming;
using test::TempDir;
using test::treeSnapshot;
using test::writeBytes;

}  // namespace qx

#endif  // QX_CLI_CLI_TEST_UTIL_H_
