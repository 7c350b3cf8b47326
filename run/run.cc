#include "run/run.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <optional>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/files_at.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "run/batch_writer.h"
#include "run/config_check.h"
#include "run/content_sum.h"
#include "run/failure_reason.h"
#include "run/keywords.h"
#include "run/pending_backups.h"
#include "run/tree_lock.h"

namespace qx {

const char kStatusDone[] = "*******************    替换完成     *******************************";
const char kStatusStopped[] = "已停止";

namespace {

// Every entry, whatever its bits: every ordinary file is a candidate, also one
// whose archive bit a backup program cleared.
constexpr int kListMask = kAttrMask | kAttrNormal;

// The folders of the walk's stack held open below the chosen one: those
// further up are let go and opened again when the walk comes back to them, so
// that a tree of any depth takes no more than these descriptors.
constexpr size_t kHeldFolders = 64;

// A script's name ends in ".txt", letter case as it is.
bool endsWithTxt(std::string_view name) {
  return name.size() >= 4 && name.substr(name.size() - 4) == ".txt";
}

class Walk : private BatchWriterListener {
 public:
  Walk(const RunOptions& options, RunListener* listener)
      : options_(options),
        listener_(listener),
        root_(options.directory.empty() ? std::string() : absolutePath(options.directory)),
        writer_({.root = root_,
                 .backup = options.backup,
                 .notePending = !options.dryRun,
                 .journal = options.dryRun ? nullptr : options.journal},
                *this) {}

  RunResult run();

 private:
  // An entry as the directory's listing told it.
  struct Entry {
    std::string name;
    int attributes = -1;  // as DirectorySearch::entryAttributes
    bool link = false;
  };
  // A directory being walked: its sorted entries and the next one to visit.
  struct Directory {
    std::string path;  // ends in the separator
    std::string name;  // its entry in its parent; empty for the chosen directory
    std::vector<Entry> entries;
    size_t next = 0;
    bool inEnvir = false;
    std::optional<FolderHandle> handle;  // none when let go (or it could not be opened)
    FileId id;                           // the folder the handle was opened on
  };

  void scanDirectory(const std::string& root);
  void enterDirectory(const std::string& path, const std::string& name);
  Directory openDirectory(std::string dir, std::optional<FolderHandle> handle, SystemError error);
  FolderHandle* folderAt(size_t level);
  void letGoAbove(size_t level);
  bool inUseByAnother(const std::string& dir, const std::vector<Entry>& entries) const;
  void convertFile(const std::string& path, const std::string& name);
  void readAndConvert(const std::string& path, ReadableFile& file);
  void removeLeftover(const std::string& path, const std::string& name);
  void cleanAfterStoppedRun();
  std::optional<Text> serverPath(const std::string& path) const;
  bool foresee(const std::string& path, RunRow& row);
  void reportConverted(const RunRow& row, const Text& before, const Text& converted);
  // Lines wait behind the scripts held before them (see BatchWriter).
  void log(LogKind kind, std::string text, SystemError error = {});
  void logFailure(const std::string& path, FailureReason reason, SystemError error = {});
  void logWarning(const ConfigWarning& warning);
  // The warnings waiting for the row of the script at path, taken out.
  std::vector<ConfigWarning> takeWarnings(const std::string& path);
  // Adds the line to the result, counts it and tells the listener.
  void emit(const LogLine& line);

  // What the writer tells, in the walk's order.
  void onWritten(const RunRow& row, const Text& before, const Text& converted) override;
  void onFailed(const std::string& path, FailureReason reason, SystemError error) override;
  void onLine(const LogLine& line) override;

  const RunOptions& options_;
  RunListener* listener_;
  RunResult result_;
  RunProgress progress_;
  const std::string root_;            // the chosen directory, absolute
  std::optional<Text> serverDirGbk_;  // the server's path of root_, in GBK
  bool serverDirIsRoot_ = false;      // it ends in "\" (a drive's root such as "D:\")
  std::optional<ConfigPathCheck> configCheck_;
  // The warnings of scripts held by the writer, in the order they were held;
  // only scripts that have some.
  struct HeldWarnings {
    std::string path;
    std::vector<ConfigWarning> warnings;
  };
  std::deque<HeldWarnings> heldWarnings_;
  // The directories being walked, the chosen one first.
  std::vector<Directory> stack_;
  TreeClaim claim_;  // held for the whole walk
  // Last: it ends (writing what it was given) before the rest goes.
  BatchWriter writer_;
};

RunResult Walk::run() {
  if (!options_.dialect) {
    log(LogKind::kInfo, "请选择脚本类型");
    return std::move(result_);
  }
  if (!root_.empty()) {
    if (options_.claimTree) claim_ = claimTree(root_, !options_.dryRun);
    if (claim_.inUse) {
      log(LogKind::kFailure, inUseLine(root_));
      result_.treeInUse = true;
      return std::move(result_);
    }
    if (options_.serverDir) {
      std::string dir = *options_.serverDir;
      while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
      serverDirIsRoot_ = !dir.empty() && dir.back() == '\\';
      serverDirGbk_ = utf8ToGbk(dir);
    }
    configCheck_.emplace(root_, serverDirGbk_, serverDirIsRoot_);
    cleanAfterStoppedRun();
    scanDirectory(root_);
    if (!result_.rows.empty() && !options_.dryRun) flushFileSystem(root_);
  }
  result_.counts = {progress_.filesVisited, progress_.filesConverted, progress_.failed,
                    progress_.warnings};
  // The run's own outcome, not an entry's: told on the failures' stream, not counted.
  // A run stopped early may not have come to its Envir folder yet.
  if (!result_.envirFound && !result_.stopped) {
    const LogLine line{LogKind::kFailure, "没有找到 Envir 文件夹", {}};
    result_.log.push_back(line);
    if (listener_) listener_->onLog(line);
  }
  return std::move(result_);
}

// Walks the tree below root with an explicit stack of the directories being
// walked, so that the depth of a tree costs heap, not call stack. The order is
// that of a recursive walk: entries of a directory sorted by the bytes of their
// names, and a subdirectory's whole tree handled at the point its entry is met.
void Walk::scanDirectory(const std::string& root) {
  std::optional<FolderHandle> top = FolderHandle::open(root);
  const SystemError error = top ? SystemError() : lastSystemError();
  stack_.push_back(openDirectory(root, std::move(top), error));
  while (!stack_.empty()) {
    Directory& current = stack_.back();
    if (current.next == current.entries.size()) {
      stack_.pop_back();
      continue;
    }
    if (options_.stop && options_.stop->load(std::memory_order_relaxed)) {
      result_.stopped = true;
      break;
    }
    // The listing's attributes and link bit: a look at every entry again
    // would cost a call for each, most of them files that are only read.
    const Entry& entry = current.entries[current.next++];
    const std::string& name = entry.name;
    const std::string path = current.path + name;
    const bool inEnvir = current.inEnvir;
    if (inEnvir) result_.envirFound = true;
    const int attrs = entry.attributes;
    const bool isDir = attrs != -1 && (attrs & kAttrDirectory);
    if (entry.link && !isDir && inEnvir && endsWithTxt(name)) {
      // Written through, it would change a file that may lie outside the
      // tree; its target is converted where the walk meets it.
      logFailure(path, FailureReason::kIsLink);
      continue;
    }
    if (attrs == -1) {
      // Listed but gone, or out of reach (a path too long for the system):
      // whatever it held is not looked at, and the user must know.
      logFailure(path, FailureReason::kUnreachable);
      continue;
    }
    if (isDir) {
      // Entering invalidates `current`; nothing of it is used after this.
      if (!(attrs & (kAttrHidden | kAttrSystem)) && !entry.link) enterDirectory(path, name);
      continue;
    }
    if (!inEnvir) continue;
    if (isTemporaryFileName(name)) {
      removeLeftover(path, name);
    } else if (endsWithTxt(name) && listsOtherKind(attrs)) {
      logFailure(path, FailureReason::kNotRegular);
    } else if (endsWithTxt(name)) {
      convertFile(path, name);
    }
  }
  writer_.finish();
  if (result_.stopped) log(LogKind::kInfo, kStatusStopped);
  result_.status = result_.stopped ? kStatusStopped : kStatusDone;
}

// Opens the subfolder `name` of the top of the stack through its handle and
// pushes it. A folder that turned into a link since the listing is not
// entered, and said so.
void Walk::enterDirectory(const std::string& path, const std::string& name) {
  if (options_.beforeOpen) options_.beforeOpen(path);
  const size_t parent = stack_.size() - 1;
  FolderHandle* folder = folderAt(parent);
  if (folder == nullptr) {
    logFailure(path, FailureReason::kUnreachable);
    return;
  }
  std::optional<FolderHandle> child = folder->openChild(name, path);
  const SystemError error = child ? SystemError() : lastSystemError();
  Directory directory = openDirectory(path, std::move(child), error);
  directory.name = name;
  stack_.push_back(std::move(directory));
  letGoAbove(stack_.size() - 1);
}

// The open handle of the folder at stack_[level]. One let go is opened again
// from the nearest folder above still held, each step through its parent's
// handle, and must still be the folder that was listed. Nullptr when it
// cannot be: it went away, or another took its place.
FolderHandle* Walk::folderAt(size_t level) {
  if (stack_[level].handle) return &*stack_[level].handle;
  size_t held = level;
  while (held > 0 && !stack_[held].handle) --held;
  if (!stack_[held].handle) return nullptr;
  for (size_t i = held + 1; i <= level; ++i) {
    Directory& directory = stack_[i];
    directory.handle = stack_[i - 1].handle->openChild(directory.name, directory.path);
    if (!directory.handle || directory.handle->id() != directory.id) {
      directory.handle.reset();
      return nullptr;
    }
    letGoAbove(i);
  }
  return &*stack_[level].handle;
}

// Lets go of the handle kHeldFolders levels above `level`; the chosen
// directory's is kept for the whole walk.
void Walk::letGoAbove(size_t level) {
  if (level > kHeldFolders) stack_[level - kHeldFolders].handle.reset();
}

Walk::Directory Walk::openDirectory(std::string dir, std::optional<FolderHandle> handle,
                                    SystemError error) {
  if (!endsWithSeparator(dir)) dir += kPathSeparator;
  progress_.directory = dir;
  if (listener_) listener_->onProgress(progress_);

  Directory directory;
  // The whole listing is read first, so that it can be visited in a stable
  // order and no listing stays open while its subdirectories are walked.
  DirectorySearch search;
  if (handle) {
    directory.id = handle->id();
    for (Text name = search.findFile(*handle, dir, kListMask); !name.empty();
         name = search.findFile("", kListMask)) {
      if (name != "." && name != "..") {
        directory.entries.push_back(
            {std::move(name), search.entryAttributes(), search.entryIsLink()});
      }
    }
    if (search.openFailed()) error = search.openError();
  }
  if (!handle || search.openFailed()) logFailure(dir, FailureReason::kCannotOpenFolder, error);
  directory.handle = std::move(handle);
  if (inUseByAnother(dir, directory.entries)) {
    log(LogKind::kFailure, inUseLine(dir.substr(0, dir.size() - 1)));
    result_.folderInUse = true;
    directory.entries.clear();
    directory.path = std::move(dir);
    return directory;
  }
  std::sort(directory.entries.begin(), directory.entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });

  // The "Envir" test reads the path as the server sees it, in GBK, so that
  // multi-byte characters are stepped over as the server would.
  const Text dirText = nativeToGbk(dir).value_or(dir);
  directory.inEnvir = findText(dirText, "Envir", Case::kFold) != -1;

  // Entries without a native path cannot be opened; say so for those that
  // would have been entered or converted.
  for (const DirectorySearch::Skipped& entry : search.skipped()) {
    if (directory.inEnvir) result_.envirFound = true;
    const bool isDir = entry.attributes & kAttrDirectory;
    std::optional<FailureReason> reason;
    if (isDir && !(entry.attributes & (kAttrHidden | kAttrSystem))) {
      reason = FailureReason::kFolderNameNotGbk;
    } else if (!isDir && directory.inEnvir && endsWithTxt(entry.name)) {
      reason = FailureReason::kScriptNameNotGbk;
    }
    // The name is UTF-8 already: it has no native form to show.
    if (reason)
      log(LogKind::kFailure, (displayPath(dir) + entry.name).append(failureText(*reason)));
  }
  directory.path = std::move(dir);
  return directory;
}

// True when dir, a folder below the root, holds a lock file that another run
// holds: that run converts the tree below it.
bool Walk::inUseByAnother(const std::string& dir, const std::vector<Entry>& entries) const {
  if (!options_.claimTree || dir.size() <= root_.size() + 1) return false;
  const bool hasLockFile =
      std::ranges::any_of(entries, [](const Entry& entry) { return entry.name == kTreeLockName; });
  return hasLockFile && treeLockHeld(dir);
}

void Walk::convertFile(const std::string& path, const std::string& name) {
  writer_.poll();
  if (options_.beforeOpen) options_.beforeOpen(path);
  // The open, through the folder's handle and never through a link, gives
  // what the read and the later write need: what kind of file it is, its
  // size and its stamp. It comes before the progress report, so that a file
  // that went out of reach is skipped uncounted; one that goes after this
  // fails to read.
  FolderHandle* folder = folderAt(stack_.size() - 1);
  std::optional<ReadableFile> file;
  if (folder != nullptr) file = folder->openFile(name, path);
  if (!file) {
    const SystemError error = folder != nullptr ? lastSystemError() : SystemError();
    if (folder != nullptr && error == linkError()) {
      logFailure(path, FailureReason::kIsLink);
      return;
    }
    // One that is there but refuses to be opened (no permission to read it)
    // was checked, and failed to read.
    if (folder == nullptr || !entryStamp(path)) {
      logFailure(path, FailureReason::kUnreachable, error);
      return;
    }
    ++progress_.filesVisited;
    if (listener_) listener_->onProgress(progress_);
    logFailure(path, FailureReason::kReadFailed, error);
    return;
  }
  // One that became another kind since the listing (opened without blocking
  // or becoming a terminal, never read).
  if (!file->status().regular) {
    logFailure(path, FailureReason::kNotRegular);
    return;
  }
  ++progress_.filesVisited;
  if (listener_) listener_->onProgress(progress_);
  // A script too large for the memory there is fails alone: what it took is
  // given back as the failure unwinds, the file is left as it is (writes
  // replace a file whole or not at all), and the run goes on.
  try {
    readAndConvert(path, *file);
  } catch (const std::bad_alloc&) {
    logFailure(path, FailureReason::kOutOfMemory);
  }
}

void Walk::readAndConvert(const std::string& path, ReadableFile& file) {
  const Dialect dialect = *options_.dialect;
  // The stamp was taken before the read, so that a change while reading shows
  // as well as one after.
  const FileStamp stamp = file.status().stamp;
  auto bytes = file.read();
  if (!bytes) {
    logFailure(path, FailureReason::kReadFailed, lastSystemError());
    return;
  }
  if (!mentionsDialect(dialect, *bytes)) return;
  // A text ends at its first NUL; converting would drop everything after it.
  if (bytes->find('\0') != Bytes::npos) {
    logFailure(path, FailureReason::kHoldsNul);
    return;
  }
  const auto filePath = serverPath(path);
  if (!filePath) {
    logFailure(path, FailureReason::kScriptNameNotGbk);
    return;
  }

  MessageSink sink = [this](const Text& message) {
    std::string line = gbkToUtf8Lossy(message);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    log(LogKind::kWarning, std::move(line));
  };
  auto converter = options_.converterFactory ? options_.converterFactory(dialect, std::move(sink))
                                             : makeConverter(dialect, std::move(sink));
  // The script moves into the converter unless a listener wants to see it
  // beside the result: one copy less of the largest file in memory.
  const bool keepBefore = listener_ && listener_->wantsContent();
  // What the backup will hold, for a restore to know it again.
  std::optional<ContentSum> original;
  if (options_.backup && !options_.dryRun) original = contentSum(*bytes);
  Text before = keepBefore ? *bytes : Text();
  Text converted = converter->convert(std::move(*bytes), *filePath);
  if (converted.empty()) return;
  std::vector<ConfigWarning> warnings;
  if (!converter->resolvedConfigPaths().empty()) {
    warnings = configCheck_->check(path, *filePath, converter->resolvedConfigPaths());
  }

  if (!options_.dryRun) {
    writer_.hold(path, stamp, stack_.back().id, std::move(before), std::move(converted), original);
    // Held after the script, whose outcome hold never tells.
    if (!warnings.empty()) heldWarnings_.push_back({path, std::move(warnings)});
    return;
  }
  RunRow row{path, {}};
  if (!foresee(path, row)) return;
  reportConverted(row, before, converted);
  for (const ConfigWarning& warning : warnings) logWarning(warning);
}

void Walk::reportConverted(const RunRow& row, const Text& before, const Text& converted) {
  ++progress_.filesConverted;
  result_.rows.push_back(row);
  if (listener_) {
    if (listener_->wantsContent()) listener_->onConverted(row, before, converted);
    listener_->onRow(row);
    // Else the last file converted would never be counted.
    listener_->onProgress(progress_);
  }
}

// In a dry run: names the backup and foresees a write to a read-only file
// failing. False, with the reason logged, when the file would not be written.
bool Walk::foresee(const std::string& path, RunRow& row) {
  const int attrs = fileAttributes(path);
  if (attrs != -1 && (attrs & kAttrReadOnly)) {
    logFailure(path, FailureReason::kWriteFailed, accessDeniedError());
    return false;
  }
  if (options_.backup) row.backup = freeBackupPath(path);
  return true;
}

// A temporary file of a write that was cut short (the program killed, the
// machine stopped) is removed; its target kept its old content. Only under
// the tree's lock: without it the file may be another run's, still being written.
void Walk::removeLeftover(const std::string& path, const std::string& name) {
  FolderHandle* folder = options_.dryRun ? nullptr : folderAt(stack_.size() - 1);
  if (options_.dryRun) {
    log(LogKind::kInfo, displayPath(path) + " 是中断的转换留下的临时文件，试运行不删除");
  } else if (claim_.lock.held() && folder != nullptr && folder->removeFile(name, path)) {
    log(LogKind::kInfo, displayPath(path) + " 是中断的转换留下的临时文件，已删除");
  } else {
    logFailure(path, FailureReason::kLeftoverNotRemoved, lastSystemError());
  }
}

// A run that stopped between making a batch's backups and replacing its
// scripts left a note of them: those whose scripts still hold the bytes they
// do are no backups of anything converted. Only under the tree's lock, as
// for leftovers.
void Walk::cleanAfterStoppedRun() {
  if (options_.dryRun || !claim_.lock.held()) return;
  const size_t removed = cleanPendingBackups(root_);
  if (removed == 0) return;
  log(LogKind::kInfo, "删除了上次中断的转换留下的 " + std::to_string(removed) +
                          " 个多余备份 (它们的脚本没有被转换)");
}

std::optional<Text> Walk::serverPath(const std::string& path) const {
  if (!options_.serverDir) return nativeToGbk(windowsPathOf(path));
  if (!serverDirGbk_) return std::nullopt;
  // The part below the chosen directory, without its leading separator (a
  // first byte is always a character of its own), with "/" written as "\":
  // "/" is never the second byte of a GBK character, so it can be swapped
  // bytewise. The separator between the two parts is added, not deduplicated:
  // "\" may be the second byte of a character that ends the server directory.
  std::string rest = path.substr(root_.size());
  while (!rest.empty() && rest[0] == kPathSeparator) rest.erase(0, 1);
  auto relative = nativeToGbk(rest);
  if (!relative) return std::nullopt;
  for (char& c : *relative) {
    if (c == '/') c = '\\';
  }
  return *serverDirGbk_ + (serverDirIsRoot_ ? "" : "\\") + *relative;
}

void Walk::log(LogKind kind, std::string text, SystemError error) {
  writer_.tell({kind, std::move(text), systemErrorText(error)});
}

void Walk::logFailure(const std::string& path, FailureReason reason, SystemError error) {
  // A temporary file that stays, or an entry of another kind, is no script
  // left unconverted.
  const LogKind kind =
      reason == FailureReason::kLeftoverNotRemoved || reason == FailureReason::kNotRegular
          ? LogKind::kWarning
          : LogKind::kFailure;
  log(kind, displayPath(path).append(failureText(reason)), error);
}

// Called when the script's row has just been told, so the warning follows it.
void Walk::logWarning(const ConfigWarning& warning) {
  emit({LogKind::kWarning, warningText(warning), {}});
  result_.warnings.push_back(warning);
}

std::vector<ConfigWarning> Walk::takeWarnings(const std::string& path) {
  if (heldWarnings_.empty() || heldWarnings_.front().path != path) return {};
  std::vector<ConfigWarning> warnings = std::move(heldWarnings_.front().warnings);
  heldWarnings_.pop_front();
  return warnings;
}

void Walk::emit(const LogLine& line) {
  if (line.kind == LogKind::kFailure) ++progress_.failed;
  if (line.kind == LogKind::kWarning) ++progress_.warnings;
  result_.log.push_back(line);
  if (listener_) listener_->onLog(line);
}

void Walk::onWritten(const RunRow& row, const Text& before, const Text& converted) {
  reportConverted(row, before, converted);
  for (const ConfigWarning& warning : takeWarnings(row.file)) logWarning(warning);
}

void Walk::onFailed(const std::string& path, FailureReason reason, SystemError error) {
  // A script left as it was wrote no path.
  takeWarnings(path);
  emit({LogKind::kFailure, displayPath(path).append(failureText(reason)), systemErrorText(error)});
}

void Walk::onLine(const LogLine& line) {
  emit(line);
}

}  // namespace

RunResult runConversion(const RunOptions& options, RunListener* listener) {
  return Walk(options, listener).run();
}

bool isWindowsPath(std::string_view path) {
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
    return path.size() == 2 || path[2] == '\\';
  }
  return path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
}

}  // namespace qx
