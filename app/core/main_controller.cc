#include "app/core/main_controller.h"

#include <wchar.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/form.h"
#include "convert/dialect.h"
#include "platform/platform.h"
#include "run/report.h"
#include "run/restore.h"
#include "run/run.h"
#include "run/run_history.h"
#include "run/summary.h"
#include "text/unified_diff.h"

namespace qx {
namespace {

// The keys of the remembered choices.
constexpr std::string_view kDirectoryKey = "directory";
constexpr std::string_view kDialectKey = "dialect";
constexpr std::string_view kBackupKey = "backup";
constexpr std::string_view kSplitKey = "split";
constexpr std::string_view kFixPathsKey = "fixPaths";

// The line that opens a run's part of the log: the local time and the folder,
// so that the runs of a session stand apart.
std::string separatorLine(const std::string& directory, bool preview) {
  const std::time_t now = std::time(nullptr);
  char when[32] = "";
  // The window's thread alone calls this: localtime's shared buffer is safe here.
  if (const std::tm* local = std::localtime(&now)) {
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", local);
  }
  return std::string("—— ") + when + (preview ? "  预览  " : "  ") + displayPath(directory) + " ——";
}

// What the status says once a run or preview has ended: how it ended, or
// the failure that ended it, in the run's own words.
std::string statusAfter(const RunResult& result, bool dryRun) {
  switch (result.outcome) {
    case RunOutcome::kStopped:
      return std::string(kStatusStopped);
    case RunOutcome::kTreeInUse:
    case RunOutcome::kNoEnvir:
    case RunOutcome::kNoDirectory:
      // The in-use line and "没有找到 Envir 文件夹" are the run's last lines.
      if (!result.log.empty()) return result.log.back().text;
      break;
    case RunOutcome::kDone:
    case RunOutcome::kFolderInUse:
      break;
  }
  return dryRun ? std::string(kStatusPreviewDone) : std::string(kStatusDone);
}

// The run's part of the log as its history keeps it: its opening line, its
// lines (with the system's reasons), its summary.
std::string historyLog(const std::string& opening, const RunResult& result) {
  return opening + '\n' +
         historyLogText(result.log, runSummary(result.counts, false, Voice::kWindow));
}

LogLineKind lineKindOf(LogKind kind) {
  switch (kind) {
    case LogKind::kInfo:
      return LogLineKind::kInfo;
    case LogKind::kWarning:
      return LogLineKind::kWarning;
    case LogKind::kFailure:
      return LogLineKind::kFailure;
  }
  return LogLineKind::kFailure;
}

}  // namespace

std::string folderFromTyped(std::string_view typed) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!typed.empty() && blank(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
  if (typed.size() >= 2 && typed.front() == '"' && typed.back() == '"') {
    typed = typed.substr(1, typed.size() - 2);
  }
  return std::string(typed);
}

std::string RowChanges::diff() const {
  if (!missing.empty()) return missing;
  if (before == after) return "没有改动";
  return unifiedDiff(label, before, after, Colour::kPlain, encoding);
}

// Hands what a run reports on the worker thread to the window's thread. Every
// call goes through the same hook, which keeps their order.
class MainController::Relay : public RunListener {
 public:
  // keep: which content of each converted file to keep for the changes view
  // (none, the old, or the new one), up to limit bytes in all.
  enum class Keep { kNone, kBefore, kAfter };

  Relay(PostToWindowThread post, std::weak_ptr<MainController*> controller, Keep keep = Keep::kNone,
        size_t limit = 0)
      : post_(std::move(post)),
        controller_(std::move(controller)),
        keep_(keep),
        budget_(keep == Keep::kNone ? 0 : limit) {}

  bool wantsContent() const override { return budget_ > 0; }
  void onRow(const RunRow& row, std::string_view before, std::string_view after) override {
    std::optional<std::string> kept;
    const std::string_view content = keep_ == Keep::kBefore ? before : after;
    if (content.size() > budget_) {
      budget_ = 0;  // the rest of the run keeps nothing, not only this file
    } else if (budget_ > 0) {
      budget_ -= content.size();
      kept = std::string(content);
    }
    post([row, kept = std::move(kept)](MainController& c) mutable {
      c.appendRow(row, std::move(kept));
    });
  }
  // The window shows a line's text as it is, without the system's reason.
  void onLog(const LogLine& line) override {
    post([text = line.text, kind = lineKindOf(line.kind)](MainController& c) {
      c.appendLog(text, kind);
    });
  }
  void onProgress(const RunProgress& progress) override {
    post([progress](MainController& c) { c.updateProgress(progress); });
  }
  void finished(RunEnd end) {
    post([end = std::move(end)](MainController& c) mutable { c.finishRun(std::move(end)); });
  }
  void restored(size_t done) {
    post([done](MainController& c) { c.updateRestored(done); });
  }
  void restoreFinished(std::vector<LogLine> log, size_t failed) {
    post([log = std::move(log), failed](MainController& c) { c.finishRestore(log, failed); });
  }

 private:
  template <typename F>
  void post(F call) {
    post_([controller = controller_, call = std::move(call)]() mutable {
      if (const auto alive = controller.lock()) call(**alive);
    });
  }

  PostToWindowThread post_;
  std::weak_ptr<MainController*> controller_;
  Keep keep_;
  size_t budget_;
};

MainController::MainController(FileOpener opener, PostToWindowThread post)
    : opener_(std::move(opener)),
      post_(std::move(post)),
      self_(std::make_shared<MainController*>(this)) {}

MainController::~MainController() {
  if (worker_.joinable()) worker_.join();
}

void MainController::setSettings(Settings* settings) {
  settings_ = settings;
  if (!settings_) return;
  if (const auto directory = settings_->value(kDirectoryKey); directory && !directory->empty()) {
    directory_ = *directory;
    if (observer_) observer_->onDirectoryChanged();
  }
  if (const auto id = settings_->value(kDialectKey)) dialect_ = dialectFromId(*id);
  if (const auto backup = settings_->value(kBackupKey)) backup_ = *backup != "0";
  if (const auto fix = settings_->value(kFixPathsKey)) fixPaths_ = *fix != "0";
}

void MainController::setDialect(std::optional<Dialect> dialect) {
  dialect_ = dialect;
  remember(kDialectKey, dialect ? dialectInfo(*dialect).id : "");
  // Whether the counts point elsewhere depends on the choice.
  if (observer_ && !dialectCounts_.empty()) observer_->onDialectCountsChanged();
}

void MainController::setBackup(bool backup) {
  backup_ = backup;
  remember(kBackupKey, backup ? "1" : "0");
}

void MainController::setFixPaths(bool fixPaths) {
  fixPaths_ = fixPaths;
  remember(kFixPathsKey, fixPaths ? "1" : "0");
}

void MainController::chooseDirectory(const std::optional<std::string>& picked) {
  setStatus({});
  if (!picked) return;
  directory_ = *picked;
  remember(kDirectoryKey, directory_);
  if (observer_) observer_->onDirectoryChanged();
  setDialectCounts({});
}

void MainController::setDirectory(std::string nativePath) {
  directory_ = std::move(nativePath);
  remember(kDirectoryKey, directory_);
  setDialectCounts({});
}

std::optional<std::string> MainController::folderOfDrop(
    const std::vector<std::string>& paths) const {
  if (paths.empty() || running()) return std::nullopt;
  const std::string& first = paths.front();
  const int attributes = fileAttributes(first);  // -1: nothing there
  if (attributes < 0) return std::nullopt;
  if (attributes & kAttrDirectory) return first;
  const std::string folder = parentFolder(first);
  if (folder.empty()) return std::nullopt;
  return folder;
}

bool MainController::drop(const std::vector<std::string>& paths) {
  const std::optional<std::string> folder = folderOfDrop(paths);
  if (!folder) return false;
  chooseDirectory(folder);
  return true;
}

void MainController::typeDirectory(std::string_view typed) {
  const std::string folder = folderFromTyped(typed);
  setDirectory(folder.empty() ? std::string() : pathFromArgument(folder).value_or(folder));
}

bool MainController::needsNoBackupConfirmation() const {
  return !backup_ && dialect_ && !running() && directoryProblem().empty();
}

bool MainController::restorable() const {
  return !running() && !(previewRows_ && runRows_ == 0);
}

bool MainController::isPreviewRow(int row) const {
  return rowAt(row) != nullptr && static_cast<size_t>(row) >= runRows_;
}

bool MainController::hasBackup(int row) const {
  const RunRow* target = rowAt(row);
  return target && !isPreviewRow(row) && !target->backup.empty();
}

std::vector<RunRow> MainController::rowsWithBackups() const {
  std::vector<RunRow> rows;
  for (size_t i = 0; i < runRows_; ++i) {
    if (!rows_[i].backup.empty()) rows.push_back(rows_[i]);
  }
  return rows;
}

bool MainController::enabled(WindowCommand command, const std::vector<int>& selected) const {
  switch (command) {
    case WindowCommand::kRun:
    case WindowCommand::kPreview:
      return !running();
    case WindowCommand::kOpen:
      return true;
    case WindowCommand::kRestoreSelected:
      return restorable() && std::any_of(selected.begin(), selected.end(),
                                         [this](int row) { return hasBackup(row); });
    case WindowCommand::kRestoreAll:
      return restorable() && !rowsWithBackups().empty();
    case WindowCommand::kShowChanges:
      return !selected.empty();
  }
  return false;
}

std::optional<std::string> MainController::questionBefore(WindowCommand command) const {
  if (command == WindowCommand::kRun && dialect_ && !running() && directoryProblem().empty() &&
      surveyFresh()) {
    if (auto question = questionBeforeRun(*survey_, backup_)) return question;
  }
  if (command == WindowCommand::kRun && needsNoBackupConfirmation()) {
    return std::string(form::kNoBackupQuestion);
  }
  // Only when the restore would go ahead: nothing is asked for what does nothing.
  if (command == WindowCommand::kRestoreAll && restorable()) {
    if (const size_t files = rowsWithBackups().size()) return form::restoreAllQuestion(files);
  }
  return std::nullopt;
}

std::optional<RowChanges> MainController::perform(WindowCommand command,
                                                  const std::vector<int>& selected) {
  switch (command) {
    case WindowCommand::kRun:
      startRun();
      break;
    case WindowCommand::kPreview:
      startPreview();
      break;
    case WindowCommand::kOpen:
      for (const int row : selected) openFile(row);
      break;
    case WindowCommand::kRestoreSelected:
      startRestoreSelected(selected);
      break;
    case WindowCommand::kRestoreAll:
      startRestoreAll();
      break;
    case WindowCommand::kShowChanges:
      return changesOf(selected.empty() ? -1 : selected.front());
  }
  return std::nullopt;
}

std::optional<RowChanges> MainController::doubleClick(int clicked, const std::vector<int>& selected,
                                                      bool shift) {
  const int row = clicked >= 0 ? clicked : selected.empty() ? -1 : selected.front();
  if (shift) return changesOf(row);
  openFile(row);
  return std::nullopt;
}

std::optional<std::string> MainController::questionBeforeClose() const {
  // Asked once: a run told to stop already is on its way out.
  if (stoppable() && !stop_) {
    return std::string(form::kStopQuestion);
  }
  return std::nullopt;
}

bool MainController::close() {
  // Also when the task ended while the question was open: yes then closes.
  if (mayClose()) return true;
  if (stoppable() && !stop_) {
    // The window stays, so that the user sees the run's end and its rows.
    requestStop();
    return false;
  }
  // A restore (which cannot stop half-way), or a second close while the run
  // stops: the window closes once the task has ended.
  closeWhenIdle_ = true;
  return false;
}

RowText MainController::rowText(int row) const {
  const RunRow* target = rowAt(row);
  if (!target) return {};
  const std::string& directory = isPreviewRow(row) ? previewDirectory_ : rowsDirectory_;
  const std::string base = directory.empty() ? std::string() : displayPath(directory);
  RowText text;
  text.fullFile = displayPath(target->file);
  text.file = relativePath(base, text.fullFile);
  if (!target->backup.empty()) {
    text.fullBackup = displayPath(target->backup);
    text.backup = relativePath(base, text.fullBackup);
  }
  text.preview = isPreviewRow(row);
  return text;
}

std::string MainController::directoryProblem() const {
  if (directory_.empty()) return {};
  const int attributes = fileAttributes(directory_);  // -1: nothing there
  if (attributes < 0) return "目录不存在: " + displayPath(directory_);
  if (!(attributes & kAttrDirectory)) return "不是目录: " + displayPath(directory_);
  return {};
}

bool MainController::startRun() {
  return startConversion(false);
}

bool MainController::startPreview() {
  return startConversion(true);
}

bool MainController::startConversion(bool dryRun) {
  if (running()) return false;
  // An empty choice walks nothing and says so; a folder that is not there
  // stops here, before the rows of the last run go.
  if (const std::string problem = directoryProblem(); !problem.empty()) {
    appendLog(problem, LogLineKind::kFailure);
    return false;
  }
  // Before the rows of the last run go: the user may yet say no.
  if (!dryRun && dialect_ && !surveyFresh()) return startSurvey();
  awaitingAnswer_ = false;
  // What a preview finds stands for the run after it alone; this task
  // changes the tree or looks at it anew.
  survey_.reset();
  setStatus({});
  // A preview replaces the preview before it and keeps the rows of the last
  // real run above its own, so that they can still be restored; a real run
  // starts the list anew.
  if (dryRun) {
    rows_.resize(runRows_);
    kept_.resize(runRows_);
    previewDirectory_ = directory_;
  } else {
    rows_.clear();
    kept_.clear();
    runRows_ = 0;
    rowsDirectory_ = directory_;
    rowsBackedUp_ = backup_;
  }
  previewRows_ = dryRun;
  if (observer_) {
    observer_->onRowsCleared();
    for (size_t i = 0; i < rows_.size(); ++i) observer_->onRowAppended(static_cast<int>(i));
  }
  progress_ = {};
  task_ = lastTask_ = dryRun ? Task::kPreview : Task::kRun;
  if (observer_) observer_->onProgressChanged();
  const std::string opening = separatorLine(directory_, dryRun);
  appendLog(opening, LogLineKind::kRunStart);
  if (!dialect_) {
    // Only the window leaves the dialect open: the run goes no further than
    // asking for one.
    appendLog(std::string(kChooseDialectPrompt));
    setStatus(std::string(kChooseDialectPrompt));
    return false;
  }

  stop_ = false;
  RunOptions options(*dialect_);  // chosen: checked above
  options.directory = directory_;
  options.backup = backup_;
  options.fixPaths = fixPaths_;
  options.dryRun = dryRun;
  options.converterFactory = converterFactory_;
  options.stop = &stop_;
  // A real run is kept in the history, to be undone from it later; a
  // history that cannot take it is said, and the run goes on.
  std::shared_ptr<HistoryRecord> history;
  if (!dryRun) {
    history = startHistoryRecord();
    if (history) options.journal = history.get();
  }
  // The disk keeps the old content of a run with backups, and the new one of
  // a run without them; a preview writes nothing, so its new content is kept.
  const Relay::Keep keep = dryRun    ? Relay::Keep::kAfter
                           : backup_ ? Relay::Keep::kNone
                                     : Relay::Keep::kBefore;
  worker_ = std::thread([relay = Relay(post_, self_, keep, keptLimit_),
                         options = std::move(options), history, opening]() mutable {
    RunEnd end;
    try {
      const RunResult result = runConversion(options, &relay);
      end.status = statusAfter(result, options.dryRun);
      end.counts = result.counts;
      end.dialectCounts = result.dialectCounts;
      // Counts are there only when the walk ended: a preview cut short found too little.
      if (options.dryRun && !result.dialectCounts.empty()) {
        end.survey = TreeSurvey{options.directory, options.dialect, result.envirFolders,
                                result.dialectCounts};
      }
      std::string warning;
      if (history && result.outcome == RunOutcome::kTreeInUse) {
        history->discard();  // refused before it began: nothing to keep
      } else if (history && !history->finish(result, historyLog(opening, result), &warning)) {
        relay.onLog({LogKind::kWarning, warning, {}});
      }
    } catch (const std::exception& e) {
      // The files already written stay listed; say that the walk did not finish.
      end.status = std::string("替换中断：") + e.what();
      relay.onLog({LogKind::kFailure, end.status, {}});
    }
    relay.finished(std::move(end));
  });
  if (observer_) observer_->onRunningChanged(true);
  return true;
}

std::optional<std::string> MainController::historyFolder() const {
  return historyFolder_ ? historyFolder_ : runHistoryFolder();
}

std::shared_ptr<HistoryRecord> MainController::startHistoryRecord() {
  std::string warning = "找不到保存运行记录的目录, 这次转换不会出现在记录中";
  std::shared_ptr<HistoryRecord> record;
  if (const std::optional<std::string> root = historyFolder()) {
    record = HistoryRecord::start(*root, directory_, dialectInfo(*dialect_).id, backup_, &warning);
  }
  if (!record) appendLog(warning, LogLineKind::kWarning);
  return record;
}

void MainController::requestStop() {
  if (stoppable()) stop_ = true;
}

void MainController::openFile(int row) {
  const RunRow* target = rowAt(row);
  if (!target) return;
  if (opener_ && !opener_(target->file)) {
    appendLog("无法打开 " + displayPath(target->file) + ": 没有可以打开它的程序",
              LogLineKind::kFailure);
  }
}

bool MainController::startRestoreSelected(const std::vector<int>& rows) {
  if (running()) return false;
  std::vector<RunRow> chosen;
  for (const int row : rows) {
    const RunRow* target = rowAt(row);
    // A preview's row was never written: there is nothing to put back.
    if (!target || isPreviewRow(row)) continue;
    if (target->backup.empty()) {
      // The run made none for it: there is nothing to put back, and the user
      // who asked must hear why.
      appendLog(displayPath(target->file) + " 恢复失败: 没有备份", LogLineKind::kFailure);
    } else {
      chosen.push_back(*target);
    }
  }
  if (chosen.empty()) return false;
  return startRestore(std::move(chosen), false);
}

bool MainController::startRestoreAll() {
  // Rows without a backup have nothing to put back: they are neither
  // counted nor reported as failures.
  return startRestore(rowsWithBackups(), true);
}

bool MainController::startRestore(std::vector<RunRow> rows, bool all) {
  // Nothing to restore when the rows are a preview's alone.
  if (!restorable()) return false;
  return launchRestore(std::move(rows), all, RestoreOptions{rowsDirectory_}, {});
}

bool MainController::startRestoreRun(const HistoryEntry& entry) {
  if (running()) return false;
  const auto bytes = readFile(entry.reportPath);
  std::string error = "无法读取";
  const std::optional<Report> report = bytes ? parseReport(*bytes, &error) : std::nullopt;
  const std::string what = "运行记录 " + entry.id + " 无法恢复: ";
  if (!report) {
    appendLog(what + "报告" + error, LogLineKind::kFailure);
    return false;
  }
  std::vector<RunRow> rows;
  for (const RunRow& row : report->rows) {
    if (!row.backup.empty()) rows.push_back(row);
  }
  if (report->dryRun || rows.empty()) {
    appendLog(what + "没有备份", LogLineKind::kFailure);
    return false;
  }
  // As `restore --run` does: a file removed since stays removed, and files
  // changed since are kept; only a run put back whole counts as restored.
  return launchRestore(std::move(rows), true,
                       RestoreOptions{report->directory, GoneFile::kFail, false},
                       [entry](const RestoreResult& result) {
                         if (result.ok) markRestored(entry);
                       });
}

bool MainController::launchRestore(std::vector<RunRow> rows, bool all, RestoreOptions options,
                                   std::function<void(const RestoreResult&)> done) {
  setStatus({});
  survey_.reset();
  awaitingAnswer_ = false;
  task_ = lastTask_ = Task::kRestore;
  restoreDone_ = 0;
  restoreTotal_ = rows.size();
  restoreFailed_ = 0;
  if (observer_) observer_->onProgressChanged();
  worker_ = std::thread([relay = Relay(post_, self_), rows = std::move(rows), all,
                         options = std::move(options), onDone = std::move(done)]() mutable {
    RestoreResult result;
    if (rows.size() == 1 && !all) {
      result = restoreOne(rows.front(), options);
      relay.restored(1);
    } else {
      result = qx::restoreAll(rows, options, [&relay](size_t count) { relay.restored(count); });
      // Some rows, not all of them: the last line says only that it is done.
      if (!all && !result.inUse) result.log.back().text = "恢复完成";
    }
    if (onDone) onDone(result);
    // Files in use: none of them was put back.
    relay.restoreFinished(std::move(result.log), result.inUse ? rows.size() : result.failed);
  });
  if (observer_) observer_->onRunningChanged(true);
  return true;
}

std::optional<RowChanges> MainController::changesOf(int row) const {
  const RunRow* target = rowAt(row);
  if (!target) return std::nullopt;
  RowChanges changes;
  changes.label = displayPath(target->file);
  changes.encoding = target->encoding;
  const auto& kept = kept_[static_cast<size_t>(row)];
  const auto read = [&changes](const std::string& path, std::string& into) {
    if (auto bytes = readFile(path)) {
      into = std::move(*bytes);
    } else if (changes.missing.empty()) {
      changes.missing = "无法读取 " + displayPath(path);
    }
  };
  if (isPreviewRow(row)) {
    read(target->file, changes.before);
    if (kept) {
      changes.after = *kept;
    } else if (changes.missing.empty()) {
      changes.missing = "没有可比较的新内容";
    }
    return changes;
  }
  if (rowsBackedUp_ && !target->backup.empty()) {
    read(target->backup, changes.before);
  } else if (kept) {
    changes.before = *kept;
  } else {
    changes.missing = "没有可比较的旧内容";
  }
  read(target->file, changes.after);
  return changes;
}

std::string MainController::progressText() const {
  switch (lastTask_) {
    case Task::kNone:
      return {};
    case Task::kRun:
      return form::progressText(progress_);
    case Task::kPreview:
      return form::previewProgressText(progress_);
    case Task::kSurvey:
      return form::surveyProgressText(progress_);
    case Task::kRestore:
      if (running()) {
        return "正在恢复备份：" + std::to_string(restoreDone_) + " / " +
               std::to_string(restoreTotal_) + " 个文件";
      }
      return restoreSummary(restoreTotal_ - restoreFailed_, restoreFailed_, Voice::kWindow);
  }
  return {};
}

const RunRow* MainController::rowAt(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  return &rows_[static_cast<size_t>(row)];
}

void MainController::setStatus(std::string status) {
  status_ = std::move(status);
  if (observer_) observer_->onStatusChanged(status_);
}

void MainController::appendLog(const std::string& line, LogLineKind kind) {
  log_.push_back(line);
  logKinds_.push_back(kind);
  if (observer_) observer_->onLogLine(line, kind);
}

void MainController::appendRestoreLog(const std::vector<LogLine>& lines) {
  for (const LogLine& line : lines) appendLog(line.text, lineKindOf(line.kind));
}

void MainController::appendRow(const RunRow& row, std::optional<std::string> kept) {
  rows_.push_back(row);
  kept_.push_back(std::move(kept));
  if (task_ == Task::kRun) runRows_ = rows_.size();
  if (observer_) observer_->onRowAppended(static_cast<int>(rows_.size() - 1));
}

void MainController::updateProgress(const RunProgress& progress) {
  progress_ = progress;
  if (observer_) observer_->onProgressChanged();
}

void MainController::updateRestored(size_t done) {
  restoreDone_ = done;
  if (observer_) observer_->onProgressChanged();
}

void MainController::finishRun(RunEnd end) {
  worker_.join();
  const std::optional<RunCounts>& counts = end.counts;
  survey_ = std::move(end.survey);
  setDialectCounts(std::move(end.dialectCounts));
  if (counts) {
    progress_.filesVisited = counts->checked;
    progress_.filesConverted = counts->converted;
    progress_.failed = counts->failed;
    progress_.warnings = counts->warnings;
    if (observer_) observer_->onProgressChanged();
  }
  setStatus(end.status);
  if (observer_) observer_->onRunningChanged(false);
}

void MainController::finishRestore(const std::vector<LogLine>& log, size_t failed) {
  worker_.join();
  restoreFailed_ = failed;
  appendRestoreLog(log);
  if (observer_) observer_->onProgressChanged();
  if (observer_) observer_->onRunningChanged(false);
}

std::optional<std::string> MainController::rememberedSplit() const {
  return settings_ ? settings_->value(kSplitKey) : std::nullopt;
}

void MainController::rememberSplit(std::string_view sizes) {
  remember(kSplitKey, sizes);
}

void MainController::remember(std::string_view key, std::string_view value) {
  if (settings_) settings_->setValue(key, value);
}

}  // namespace qx
