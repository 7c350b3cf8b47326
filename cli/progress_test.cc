#include "cli/progress.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>

#include "testing/test_support.h"

namespace qx {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(ProgressTextTest, WidthCountsWideCharactersTwice) {
  struct Case {
    std::string text;
    int width;
  } cases[] = {{"", 0}, {"abc", 3}, {"商人", 4}, {"a商b", 4}, {"ｘ", 2}, {"é", 1}};
  for (const Case& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
}

TEST(ProgressTextTest, FolderGivesWayFromItsStartWhenTheLineIsNarrow) {
  RunProgress progress{12, 3, test::nativePath("/srv/服务端/Envir/脚本/")};
  const std::string counts = "已访问 12 个文件, 已转换 3 个: ";
  EXPECT_EQ(progressText(progress, 200), counts + "/srv/服务端/Envir/脚本/");

  for (int columns : {79, 40, 33, 30, 20, 5, 2}) {
    const std::string text = progressText(progress, columns);
    EXPECT_LE(displayWidth(text), columns) << text;
  }
  // The end of the path, the part that tells where the run is, stays.
  EXPECT_EQ(progressText(progress, displayWidth(counts) + 14), counts + "...Envir/脚本/");

  // A control character in a folder's name is shown as the log shows it, never sent.
  progress.directory = "/srv/a\033[2Jb/";
  EXPECT_EQ(progressText(progress, 200), counts + "/srv/a\\x1B[2Jb/");
}

class ProgressLineTest : public ::testing::Test {
 protected:
  ProgressLine::Clock clock() {
    return [this] { return steady_clock::time_point() + now; };
  }
  std::ostringstream err;
  milliseconds now{0};
};

TEST_F(ProgressLineTest, DrawsAtMostEvery100msAndErasesWhatItDrew) {
  ProgressLine line(err, 60, clock());
  line.update({1, 0, "/a/"});
  EXPECT_EQ(err.str(), "");  // a short run shows nothing

  now = milliseconds(100);
  line.update({5, 1, "/srv/Envir/long/"});
  const std::string first = "\r已访问 5 个文件, 已转换 1 个: /srv/Envir/long/";
  EXPECT_EQ(err.str(), first);

  now = milliseconds(150);
  line.update({6, 1, "/x/"});
  EXPECT_EQ(err.str(), first);

  // A shorter line covers the rest of the longer one.
  now = milliseconds(250);
  line.update({7, 1, "/x/"});
  const std::string second = "\r已访问 7 个文件, 已转换 1 个: /x/" + std::string(13, ' ');
  EXPECT_EQ(err.str(), first + second);

  line.clear();
  const int shown = displayWidth("已访问 5 个文件, 已转换 1 个: /srv/Envir/long/");
  EXPECT_EQ(err.str(), first + second + "\r" + std::string(shown, ' ') + "\r");
  line.clear();  // nothing shown: nothing written
  EXPECT_EQ(err.str(), first + second + "\r" + std::string(shown, ' ') + "\r");
}

TEST_F(ProgressLineTest, GoingAwayErasesTheLine) {
  {
    ProgressLine line(err, 0, clock());
    now = milliseconds(500);
    line.update({1, 0, "/a/"});
  }
  const std::string text = "已访问 1 个文件, 已转换 0 个: /a/";
  EXPECT_EQ(err.str(), "\r" + text + "\r" + std::string(displayWidth(text), ' ') + "\r");
}

}  // namespace
}  // namespace qx
