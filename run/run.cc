#include "run/run.h"

#include <cstddef>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "run/envir_folders.h"
#include "run/failure_reason.h"
#include "run/pending_backups.h"
#include "run/script_pipeline.h"
#include "run/tree_lock.h"
#include "run/tree_walk.h"

namespace qx {

const char kStatusDone[] = "*******************    替换完成     *******************************";
const char kStatusStopped[] = "已停止";

namespace {

// A run: the walk of the tree under its lock, each script it meets through
// the pipeline, and what is left to the run itself: the clean-up after a run
// that was cut short.
class Run : private TreeWalkListener {
 public:
  Run(const RunOptions& options, RunListener* listener)
      : options_(options),
        root_(options.directory.empty() ? std::string() : absolutePath(options.directory)),
        pipeline_(options, root_, listener),
        walk_(root_, options, *this) {}

  RunResult run();

 private:
  void removeLeftover(const std::string& path, const std::string& name);
  void cleanAfterStoppedRun();

  // What the walk meets.
  void onFolder(const std::string& dir) override { pipeline_.onFolder(dir); }
  void onScript(const std::string& path, const std::string& name) override {
    pipeline_.convert(path, name, walk_.currentFolder(), walk_.currentFolderId());
  }
  void onLeftover(const std::string& path, const std::string& name) override {
    removeLeftover(path, name);
  }
  void onFailure(const std::string& path, FailureReason reason, SystemError error) override {
    pipeline_.logFailure(path, reason, error);
  }
  void onLine(LogKind kind, std::string text) override { pipeline_.log(kind, std::move(text)); }

  const RunOptions& options_;
  const std::string root_;  // the chosen directory, absolute
  TreeClaim claim_;         // held for the whole walk, until the pipeline has written all
  ScriptPipeline pipeline_;
  TreeWalk walk_;
};

RunResult Run::run() {
  RunResult& result = pipeline_.result();
  if (root_.empty()) {
    result.outcome = RunOutcome::kNoDirectory;
  } else {
    if (options_.claimTree) claim_ = claimTree(root_, !options_.dryRun);
    if (claim_.inUse) {
      pipeline_.log(LogKind::kFailure, inUseLine(root_));
      result.outcome = RunOutcome::kTreeInUse;
      return std::move(result);
    }
    cleanAfterStoppedRun();
    // Before the first script is written: the operator may not know the
    // folder holds more than one server, or a copy of one.
    result.envirFolders = topEnvirFolders(root_);
    if (result.envirFolders.size() > 1) {
      pipeline_.log(LogKind::kWarning, envirFoldersText(result.envirFolders));
    }
    walk_.walk();
    pipeline_.finish();
    // A guess from the whole tree: a walk cut short leaves it out.
    if (!walk_.stopped()) pipeline_.logDialectHints();
    if (walk_.stopped()) pipeline_.log(LogKind::kInfo, kStatusStopped);
    if (!result.rows.empty() && !options_.dryRun) flushFileSystem(root_);
    if (walk_.stopped()) {
      result.outcome = RunOutcome::kStopped;
    } else if (walk_.folderInUse()) {
      result.outcome = RunOutcome::kFolderInUse;
    } else {
      result.outcome = walk_.envirFound() ? RunOutcome::kDone : RunOutcome::kNoEnvir;
    }
  }
  // The run's own outcome, not an entry's: told on the failures' stream, not counted.
  // A run stopped early may not have come to its Envir folder yet.
  if (!walk_.envirFound() && !walk_.stopped()) {
    pipeline_.tellUncounted({LogKind::kFailure, "没有找到 Envir 文件夹", {}});
  }
  return pipeline_.takeResult();
}

// A temporary file of a write that was cut short (the program killed, the
// machine stopped) is removed; its target kept its old content. Only under
// the tree's lock: without it the file may be another run's, still being written.
void Run::removeLeftover(const std::string& path, const std::string& name) {
  FolderHandle* folder = options_.dryRun ? nullptr : walk_.currentFolder();
  if (options_.dryRun) {
    pipeline_.log(LogKind::kInfo, displayPath(path) + " 是中断的转换留下的临时文件，试运行不删除");
  } else if (claim_.held() && folder != nullptr && folder->removeFile(name, path)) {
    pipeline_.log(LogKind::kInfo, displayPath(path) + " 是中断的转换留下的临时文件，已删除");
  } else {
    pipeline_.logFailure(path, FailureReason::kLeftoverNotRemoved, lastSystemError());
  }
}

// A run that stopped between making a batch's backups and replacing its
// scripts left a note of them: those whose scripts still hold the bytes they
// do are no backups of anything converted. Only under the tree's lock, as
// for leftovers.
void Run::cleanAfterStoppedRun() {
  if (options_.dryRun || !claim_.held()) return;
  const size_t removed = cleanPendingBackups(root_);
  if (removed == 0) return;
  pipeline_.log(LogKind::kInfo, "删除了上次中断的转换留下的 " + std::to_string(removed) +
                                    " 个多余备份 (它们的脚本没有被转换)");
}

}  // namespace

std::string_view statusCaption(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kDone:
    case RunOutcome::kNoEnvir:
    case RunOutcome::kFolderInUse:
      return kStatusDone;
    case RunOutcome::kStopped:
      return kStatusStopped;
    case RunOutcome::kNoDirectory:
    case RunOutcome::kTreeInUse:
      return {};
  }
  return {};
}

RunResult runConversion(const RunOptions& options, RunListener* listener) {
  return Run(options, listener).run();
}

bool isWindowsPath(std::string_view path) {
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
    return path.size() == 2 || path[2] == '\\';
  }
  return path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
}

}  // namespace qx
