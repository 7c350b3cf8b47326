// The look over the tree before a run writes anything: what a preview found,
// or a survey made for the run, the question it leads to, and the dialect
// counts the window shows beside the dialect box.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/form.h"
#include "app/core/main_controller.h"
#include "convert/converter.h"
#include "convert/dialect.h"
#include "run/envir_folders.h"
#include "run/keyword_survey.h"
#include "run/run.h"

namespace qx {
namespace {

// Converts nothing: the survey wants only what the walk and the keyword test
// learn of every script, not the rules' work.
class ConvertsNothing : public Converter {
 public:
  using Converter::Converter;
  const RuleTable& rules() const override {
    static const RuleTable kNone({});
    return kNone;
  }
};

// Hands the survey's progress on; its rows and lines are not the user's.
class ProgressOnly : public RunListener {
 public:
  explicit ProgressOnly(std::function<void(const RunProgress&)> told) : told_(std::move(told)) {}
  void onProgress(const RunProgress& progress) override { told_(progress); }

 private:
  std::function<void(const RunProgress&)> told_;
};

const DialectCount* countOf(const std::vector<DialectCount>& counts, Dialect dialect) {
  for (const DialectCount& count : counts) {
    if (count.dialect == dialect) return &count;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> questionBeforeRun(const TreeSurvey& survey, bool backup) {
  std::vector<std::string> reasons;
  if (survey.envirFolders.size() > 1) reasons.push_back(envirFoldersText(survey.envirFolders));
  if (const DialectCount* chosen = countOf(survey.dialectCounts, survey.dialect)) {
    for (const DialectCount& count : survey.dialectCounts) {
      if (pointsElsewhere(count, *chosen)) reasons.push_back(dialectHintText(count));
    }
  }
  if (reasons.empty()) return std::nullopt;
  std::string question;
  for (const std::string& reason : reasons) question += reason + "\n\n";
  question += backup ? form::kContinueRunQuestion : form::kNoBackupQuestion;
  return question;
}

bool MainController::surveyFresh() const {
  return survey_ && dialect_ && survey_->directory == directory_ && survey_->dialect == *dialect_;
}

bool MainController::stoppable() const {
  return task() == Task::kRun || task() == Task::kPreview || task() == Task::kSurvey;
}

bool MainController::startSurvey() {
  awaitingAnswer_ = false;
  setStatus({});
  stop_ = false;
  progress_ = {};
  task_ = lastTask_ = Task::kSurvey;
  if (observer_) observer_->onProgressChanged();
  RunOptions options(*dialect_);  // chosen: the caller checked it
  options.directory = directory_;
  options.dryRun = true;
  // The mend's search for each path is the rules' work, not the survey's.
  options.fixPaths = false;
  options.converterFactory = [](Dialect, MessageSink sink) {
    return std::make_unique<ConvertsNothing>(std::move(sink));
  };
  options.stop = &stop_;
  // Posted calls hold the controller weakly: one that comes after it is gone does nothing.
  const auto toWindow = [post = post_, self = std::weak_ptr<MainController*>(self_)](
                            std::function<void(MainController&)> call) {
    post([self, call = std::move(call)] {
      if (const auto alive = self.lock()) call(**alive);
    });
  };
  worker_ = std::thread([toWindow, options = std::move(options)] {
    ProgressOnly listener([&toWindow](const RunProgress& progress) {
      toWindow([progress](MainController& c) { c.updateProgress(progress); });
    });
    std::optional<TreeSurvey> found;
    std::string status;
    try {
      const RunResult result = runConversion(options, &listener);
      if (result.outcome == RunOutcome::kStopped) {
        status = kStatusStopped;
      } else {
        found = TreeSurvey{options.directory, options.dialect, result.envirFolders,
                           result.dialectCounts};
      }
    } catch (const std::exception& e) {
      status = std::string("替换中断：") + e.what();
    }
    toWindow([found = std::move(found), status](MainController& c) mutable {
      c.finishSurvey(std::move(found), status);
    });
  });
  if (observer_) observer_->onRunningChanged(true);
  return true;
}

void MainController::finishSurvey(std::optional<TreeSurvey> survey, const std::string& status) {
  worker_.join();
  if (!survey) {
    if (status != kStatusStopped) appendLog(status, LogLineKind::kFailure);
    setStatus(status);
    if (observer_) observer_->onRunningChanged(false);
    return;
  }
  survey_ = std::move(survey);
  // Without backups the user said yes to that already, before the survey.
  if (std::optional<std::string> question = questionBeforeRun(*survey_, true)) {
    awaitingAnswer_ = true;
    if (observer_) observer_->onRunningChanged(false);
    if (observer_) observer_->onQuestionBeforeRun(*question);
    return;
  }
  // Fresh now: the run goes on without a second look. One that cannot start
  // has said why.
  if (!startConversion(false) && observer_) observer_->onRunningChanged(false);
}

void MainController::answerQuestionBeforeRun(bool yes) {
  if (!awaitingAnswer_) return;
  awaitingAnswer_ = false;
  if (yes) {
    startConversion(false);
  } else {
    appendLog("没有转换：已取消");
  }
}

void MainController::setDialectCounts(std::vector<DialectCount> counts) {
  if (counts == dialectCounts_) return;
  dialectCounts_ = std::move(counts);
  if (observer_) observer_->onDialectCountsChanged();
}

std::string MainController::dialectCountsText() const {
  return form::dialectCountsText(dialectCounts_);
}

bool MainController::dialectCountsInError() const {
  if (!dialect_) return false;
  const DialectCount* chosen = countOf(dialectCounts_, *dialect_);
  if (!chosen) return false;
  for (const DialectCount& count : dialectCounts_) {
    if (pointsElsewhere(count, *chosen)) return true;
  }
  return false;
}

}  // namespace qx
