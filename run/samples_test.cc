// End to end: each bundled sample tree, copied, converted with backups, and
// compared with the expected scripts in run/testdata/<dialect>/. Run with
// QX_UPDATE_GOLDEN=1 to write the expected files anew after a reviewed change.
// A sample "<name>_LF.txt" is the LF-only twin of "<name>.txt": its expected
// script must be the original's with LF for CR LF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "run/run.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::copyTree;
using test::listFiles;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// The bundled samples (native path, from the test's environment).
std::string samplesDir() {
  const char* dir = std::getenv("QX_SAMPLES");
  return dir ? dir : "samples";
}

std::string join(const std::string& a, const std::string& b) {
  return a + kPathSeparator + b;
}

class SamplesTest : public ::testing::TestWithParam<Dialect> {};

TEST_P(SamplesTest, ConvertsTheSampleTreeAsExpected) {
  const Dialect dialect = GetParam();
  const std::string id(dialectInfo(dialect).id);
  const std::string samples = join(samplesDir(), id);
  // The expected scripts sit beside the samples' folder, in run/testdata.
  const std::string base = samplesDir().substr(0, samplesDir().find_last_of(kPathSeparator));
  const std::string golden = join(join(join(base, "run"), "testdata"), id);
  TempDir dir;
  copyTree(samples, dir.path());

  RunOptions options(dialect);
  options.directory = dir.path();
  options.backup = true;
  options.serverDir = "D:\\服务端";
  const RunResult result = runConversion(options);
  // The samples name configuration files they do not hold: the log holds the
  // warnings of those paths and nothing else.
  EXPECT_FALSE(result.warnings.empty());
  EXPECT_EQ(result.log.size(), result.warnings.size());
  ASSERT_FALSE(result.rows.empty());

  const bool update = std::getenv("QX_UPDATE_GOLDEN") != nullptr;
  for (const RunRow& row : result.rows) {
    const std::string relative = row.file.substr(dir.path().size() + 1);
    EXPECT_EQ(readBytes(row.backup), readBytes(join(samples, relative))) << relative;
    const std::string converted = readBytes(row.file);
    if (update) writeBytes(join(golden, relative), converted);
    EXPECT_EQ(converted, readBytes(join(golden, relative))) << relative;
  }
  // Every expected file was converted, and nothing else.
  EXPECT_EQ(result.rows.size(), listFiles(golden).size());

  size_t twins = 0;
  for (const std::string& relative : listFiles(golden)) {
    if (!relative.ends_with("_LF.txt")) continue;
    ++twins;
    const std::string original = relative.substr(0, relative.size() - 7) + ".txt";
    std::string expected = readBytes(join(golden, original));
    for (size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
    EXPECT_EQ(readBytes(join(golden, relative)), expected) << relative;
  }
  EXPECT_EQ(twins, 1u);

  // A second run over the converted tree changes nothing.
  options.backup = false;
  EXPECT_TRUE(runConversion(options).rows.empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, SamplesTest, ::testing::ValuesIn(kAllDialects),
                         [](const ::testing::TestParamInfo<Dialect>& p) {
                           return std::string(dialectInfo(p.param).id);
                         });

}  // namespace
}  // namespace qx
