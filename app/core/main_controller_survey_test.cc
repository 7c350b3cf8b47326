// What the window learns of a tree before a run writes: the question before
// the run (from the last preview or a survey of its own), the dialect counts
// beside the dialect box, and the path mend choice the run takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/core/controller_test_fixture.h"
#include "app/core/form.h"
#include "app/core/main_controller.h"
#include "convert/dialect.h"
#include "run/envir_folders.h"
#include "run/keyword_survey.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::ControllerTest;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(QuestionBeforeRunTest, AsksOnlyForSeveralFoldersOrAnotherDialect) {
  const EnvirFolder envir{"/s/Envir", false};
  const EnvirFolder copy{"/s/Envir - 副本", true};
  const auto counts = [](uint64_t esp, uint64_t jixian, uint64_t gt) {
    return std::vector<DialectCount>{{Dialect::kEsp, esp, esp ? "DelMonHp" : ""},
                                     {Dialect::kJixian, jixian, jixian ? "DOTAUNT" : ""},
                                     {Dialect::kGt, gt, gt ? "其他_嘲讽" : ""}};
  };
  const std::string folders = envirFoldersText({envir, copy});
  const std::string jixianHint = dialectHintText(counts(0, 51, 0)[1]);
  struct Case {
    const char* name;
    TreeSurvey survey;
    bool backup;
    std::optional<std::string> question;
  };
  const std::vector<Case> cases = {
      {"one folder, the dialect's own scripts",
       {"/s", Dialect::kEsp, {envir}, counts(52, 0, 0)},
       true,
       std::nullopt},
      // A stray command of another dialect in a tree of the chosen one is no reason.
      {"a stray command", {"/s", Dialect::kEsp, {envir}, counts(52, 1, 0)}, true, std::nullopt},
      {"no counts (a walk cut short)", {"/s", Dialect::kEsp, {envir}, {}}, true, std::nullopt},
      {"a copy beside the folder",
       {"/s", Dialect::kEsp, {envir, copy}, counts(52, 0, 0)},
       true,
       folders + "\n\n" + std::string(form::kContinueRunQuestion)},
      {"another dialect's commands",
       {"/s", Dialect::kEsp, {envir}, counts(0, 51, 0)},
       true,
       jixianHint + "\n\n" + std::string(form::kContinueRunQuestion)},
      {"both, without backups",
       {"/s", Dialect::kEsp, {envir, copy}, counts(3, 51, 0)},
       false,
       folders + "\n\n" + jixianHint + "\n\n" + std::string(form::kNoBackupQuestion)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(questionBeforeRun(c.survey, c.backup), c.question);
  }
  // The copy is marked as the run's warning marks it.
  EXPECT_THAT(folders, HasSubstr("副本"));
}

TEST(DialectCountsTextTest, InTheOrderOfTheDialectBox) {
  EXPECT_EQ(form::dialectCountsText({}), "");
  EXPECT_EQ(form::dialectCountsText({{Dialect::kGt, 0, ""},
                                     {Dialect::kEsp, 52, "DelMonHp"},
                                     {Dialect::kJixian, 1, "DOTAUNT"}}),
            "含各类型独有命令的脚本：ESP脚本 52 · 极限 1 · GT脚本 0");
}

class SurveyTest : public ControllerTest {
 protected:
  SurveyTest() {
    controller.setObserver(&asking);
    asking.next = &observer;
  }

  // Records the question the view would ask, and passes everything on.
  struct Asking : MainControllerObserver {
    void onQuestionBeforeRun(const std::string& question) override { asked.push_back(question); }
    void onDirectoryChanged() override { next->onDirectoryChanged(); }
    void onRowsCleared() override { next->onRowsCleared(); }
    void onRowAppended(int index) override { next->onRowAppended(index); }
    void onLogLine(const std::string& line, LogLineKind kind) override {
      next->onLogLine(line, kind);
    }
    void onStatusChanged(const std::string& status) override { next->onStatusChanged(status); }
    void onRunningChanged(bool running) override { next->onRunningChanged(running); }
    void onDialectCountsChanged() override { ++countsChanged; }
    std::vector<std::string> asked;
    int countsChanged = 0;
    MainControllerObserver* next = nullptr;
  };

  // A server beside the copy Explorer makes of its Envir folder.
  void serverAndCopy() {
    file("Envir/a.txt", "DelMonHp a\r\n");
    file("Envir - 副本/a.txt", "DelMonHp a\r\n");
  }
  void preview() {
    ASSERT_TRUE(controller.startPreview());
    waitIdle();
  }

  Asking asking;
};

TEST_F(SurveyTest, ARunSurveysFirstAndWritesNothingUntilTheUserSaysYes) {
  file("Envir/old.txt", "DelMonHp old\r\n");
  run();
  ASSERT_EQ(controller.rows().size(), 1u);
  file("Envir - 副本/a.txt", "DelMonHp a\r\n");
  markLog();

  // No preview came before: the run surveys the tree, then asks.
  ASSERT_FALSE(controller.questionBefore(WindowCommand::kRun));
  ASSERT_TRUE(controller.startRun());
  EXPECT_EQ(controller.task(), Task::kSurvey);
  waitIdle();
  ASSERT_EQ(asking.asked.size(), 1u);
  EXPECT_THAT(asking.asked[0], HasSubstr("找到 2 个 Envir 文件夹"));
  EXPECT_TRUE(controller.awaitingAnswer());
  // Nothing written, the last run's rows still there and restorable, no line of a run.
  EXPECT_EQ(test::readBytes(dir / "Envir - 副本/a.txt"), gbk("DelMonHp a\r\n"));
  EXPECT_EQ(controller.rows().size(), 1u);
  EXPECT_TRUE(controller.enabled(WindowCommand::kRestoreAll, {}));
  EXPECT_TRUE(newLog().empty());

  controller.answerQuestionBeforeRun(false);
  EXPECT_THAT(newLog(), ::testing::ElementsAre("没有转换：已取消"));
  EXPECT_EQ(controller.rows().size(), 1u);
  // The survey stands for the next click: the question comes before it now.
  EXPECT_THAT(controller.questionBefore(WindowCommand::kRun),
              ::testing::Optional(HasSubstr("Envir - 副本")));

  ASSERT_TRUE(controller.startRun());
  EXPECT_EQ(controller.task(), Task::kRun);
  waitIdle();
  EXPECT_EQ(asking.asked.size(), 1u);
  EXPECT_EQ(test::readBytes(dir / "Envir - 副本/a.txt"), gbk("QXDelMonHp a \r\n"));
  // A second answer, with no question waiting, does nothing.
  markLog();
  controller.answerQuestionBeforeRun(true);
  EXPECT_TRUE(newLog().empty());
  EXPECT_FALSE(controller.running());
}

TEST_F(SurveyTest, YesRunsAndATreeWithNothingToAskRunsAtOnce) {
  serverAndCopy();
  ASSERT_TRUE(controller.startRun());
  waitIdle();
  ASSERT_EQ(asking.asked.size(), 1u);
  controller.answerQuestionBeforeRun(true);
  waitIdle();
  EXPECT_EQ(controller.rows().size(), 2u);
  EXPECT_EQ(controller.status(), kStatusDone);

  // One Envir folder of the chosen dialect's scripts: no question, one run.
  test::TempDir plain;
  test::writeBytes(plain / "Envir/b.txt", gbk("DelMonHp b\r\n"));
  controller.chooseDirectory(plain.path());
  observer.events.clear();
  ASSERT_TRUE(controller.startRun());
  waitIdle();
  EXPECT_EQ(asking.asked.size(), 1u);
  EXPECT_EQ(test::readBytes(plain / "Envir/b.txt"), gbk("QXDelMonHp b \r\n"));
  // The view saw one task: running, then stopped once the run had ended.
  EXPECT_THAT(observer.only("stopped"), ::testing::SizeIs(1));
  EXPECT_EQ(observer.events.back(), "stopped");
}

TEST_F(SurveyTest, APreviewAnswersForTheRunOfItsFolderAndDialectOnly) {
  // 极限's own command in scripts read as ESP.
  file("Envir/a.txt", "DOTAUNT\r\nDelMonHp a\r\n");
  preview();
  const std::optional<std::string> question = controller.questionBefore(WindowCommand::kRun);
  ASSERT_TRUE(question);
  EXPECT_THAT(*question, HasSubstr("极限 独有的命令 (例如 DOTAUNT)"));
  EXPECT_THAT(*question, ::testing::EndsWith(std::string(form::kContinueRunQuestion)));
  controller.setBackup(false);
  EXPECT_THAT(controller.questionBefore(WindowCommand::kRun),
              ::testing::Optional(::testing::EndsWith(std::string(form::kNoBackupQuestion))));
  controller.setBackup(true);

  // Another dialect: the preview says nothing of it; the run surveys anew.
  controller.setDialect(Dialect::kJixian);
  EXPECT_FALSE(controller.questionBefore(WindowCommand::kRun));
  controller.setDialect(Dialect::kEsp);
  EXPECT_TRUE(controller.questionBefore(WindowCommand::kRun));

  // Said yes to the preview's question: the run goes without a survey or a second question.
  ASSERT_TRUE(controller.startRun());
  EXPECT_EQ(controller.task(), Task::kRun);
  waitIdle();
  EXPECT_TRUE(asking.asked.empty());
  // A run changed the tree: what the preview found is gone with it.
  EXPECT_FALSE(controller.questionBefore(WindowCommand::kRun));
}

TEST_F(SurveyTest, CountsBesideTheDialectBoxAfterAPreviewOrARun) {
  EXPECT_EQ(controller.dialectCountsText(), "");
  file("Envir/a.txt", "DOTAUNT\r\n");
  file("Envir/b.txt", "DOTAUNT\r\n");
  file("Envir/c.txt", "DelMonHp c\r\n");
  preview();
  EXPECT_EQ(controller.dialectCountsText(),
            "含各类型独有命令的脚本：ESP脚本 1 · 极限 2 · GT脚本 0");
  // More of 极限's than of the chosen ESP's: the choice looks wrong.
  EXPECT_TRUE(controller.dialectCountsInError());
  const int told = asking.countsChanged;
  controller.setDialect(Dialect::kJixian);
  EXPECT_FALSE(controller.dialectCountsInError());
  EXPECT_GT(asking.countsChanged, told);
  controller.setDialect(Dialect::kEsp);

  // A run tells them too, of the scripts as it read them.
  file("Envir/d.txt", "其他_嘲讽\r\n");
  ASSERT_TRUE(controller.startRun());
  waitIdle();
  EXPECT_EQ(controller.dialectCountsText(),
            "含各类型独有命令的脚本：ESP脚本 1 · 极限 2 · GT脚本 1");

  // Another folder: the counts were not of it.
  test::TempDir other;
  controller.chooseDirectory(other.path());
  EXPECT_EQ(controller.dialectCountsText(), "");
  EXPECT_FALSE(controller.dialectCountsInError());
}

// A script one folder deeper than the configuration file it names, as the old
// server read it: the run mends its path, unless the window's option is off.
TEST_F(ControllerTest, TheRunMendsConfigurationPathsAsTheOptionSays) {
  for (const bool fix : {true, false}) {
    SCOPED_TRACE(fix);
    test::TempDir tree;
    test::writeBytes(tree / "Envir/QuestDiary/数据.ini", "");
    test::writeBytes(tree / "Envir/QuestDiary/任务/a.txt",
                     gbk("文本_读配置项 ..\\QuestDiary\\数据.ini 段 键 S$值\r\n"));
    controller.setConverterFactory({});
    controller.setDialect(Dialect::kGt);
    controller.chooseDirectory(tree.path());
    controller.setFixPaths(fix);
    markLog();
    run();
    ASSERT_EQ(controller.rows().size(), 1u);
    const auto mended = [](const std::string& line) {
      return line.find("配置文件改为") != std::string::npos;
    };
    EXPECT_EQ(std::ranges::any_of(newLog(), mended), fix);
  }
}

}  // namespace
}  // namespace qx
