// End to end: each bundled sample tree, copied, converted with backups, and
// compared with the expected scripts in run/testdata/<dialect>/. Run with
// QX_UPDATE_GOLDEN=1 to write the expected files anew after a reviewed change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "run/run.h"
#include "text/platform.h"
#include "text/test_support.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

fs::path sourceDir() {
  return fs::path(__FILE__).parent_path().parent_path();
}

class SamplesTest : public ::testing::TestWithParam<Dialect> {};

TEST_P(SamplesTest, ConvertsTheSampleTreeAsExpected) {
  const Dialect dialect = GetParam();
  const fs::path samples = sourceDir() / "samples" / std::string(dialectId(dialect));
  const fs::path golden = sourceDir() / "run" / "testdata" / std::string(dialectId(dialect));
  TempDir dir;
  fs::copy(samples, dir.path(), fs::copy_options::recursive);

  RunOptions options;
  options.directory = dir.path();
  options.dialect = dialect;
  options.backup = true;
  options.serverDir = "D:\\服务端";
  const RunResult result = runConversion(options);
  EXPECT_TRUE(result.log.empty());
  ASSERT_FALSE(result.rows.empty());

  const bool update = std::getenv("QX_UPDATE_GOLDEN") != nullptr;
  for (const RunRow& row : result.rows) {
    const std::string relative = row.file.substr(dir.path().size() + 1);
    EXPECT_EQ(readBytes(row.backup), readBytes((samples / relative).string())) << relative;
    const std::string converted = readBytes(row.file);
    if (update) writeBytes((golden / relative).string(), converted);
    EXPECT_EQ(converted, readBytes((golden / relative).string())) << relative;
  }
  // Every expected file was converted, and nothing else.
  size_t expected = 0;
  for (const auto& entry : fs::recursive_directory_iterator(golden))
    expected += entry.is_regular_file();
  EXPECT_EQ(result.rows.size(), expected);

  // A second run over the converted tree changes nothing.
  options.backup = false;
  EXPECT_TRUE(runConversion(options).rows.empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, SamplesTest,
                         ::testing::Values(Dialect::kEsp, Dialect::kJixian, Dialect::kGt),
                         [](const ::testing::TestParamInfo<Dialect>& p) {
                           return std::string(dialectId(p.param));
                         });

}  // namespace
}  // namespace qx
