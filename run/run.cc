#include "run/run.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <new>

#include "platform/platform.h"
#include "run/keywords.h"
#include "run/worker.h"
#include "text/encoding.h"

namespace qx {

const char kStatusDone[] = "*******************    替换完成     *******************************";

namespace {

// Every entry, whatever its bits: every ordinary file is a candidate, also one
// whose archive bit a backup program cleared.
constexpr int kListMask = kAttrMask | kAttrNormal;
constexpr char kChangedMeanwhile[] = " 在转换期间被改动或删除，未写入";

// A script's name ends in ".txt", letter case as it is.
bool endsWithTxt(std::string_view name) {
  return name.size() >= 4 && name.substr(name.size() - 4) == ".txt";
}

// The file's path with ".bak" and the smallest number from 1 that names nothing yet.
std::string freeBackupPath(const std::string& path) {
  for (int64_t n = 1;; ++n) {
    std::string candidate = path + ".bak" + numberToText(n);
    if (!fileExists(candidate)) return candidate;
  }
}

class Walk {
 public:
  Walk(const RunOptions& options, RunListener* listener) : options_(options), listener_(listener) {}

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
    std::vector<Entry> entries;
    size_t next = 0;
    bool inEnvir = false;
  };

  void scanDirectory(const std::string& root);
  Directory openDirectory(std::string dir);
  void convertFile(const std::string& path);
  void readAndConvert(const std::string& path, const FileStatus& status);
  void removeLeftover(const std::string& path);
  std::optional<Text> serverPath(const std::string& path) const;
  bool foresee(const std::string& path, RunRow& row);
  void reportConverted(const RunRow& row, const Text& before, const Text& converted);
  std::optional<std::string> makeBackup(const std::string& path) const;
  void log(const std::string& line);
  void logPath(const std::string& path, std::string_view what);
  void emit(const std::string& line);

  // A converted script to be written (after its backup, when one is made).
  struct Held {
    std::string path;
    FileStamp read;
    Text before;  // only when a listener wants it
    Text converted;
    std::string backup;       // made, not yet flushed
    std::string_view failed;  // why it will not be written, when it will not
  };
  // What the run told while scripts waited to be written, in its order: a
  // log line, or (without one) the outcome of held[script] of its batch.
  struct Told {
    std::optional<std::string> line;
    size_t script = 0;
  };
  // Scripts written together, and what was told from the first of them on.
  struct Batch {
    std::vector<Held> held;
    std::vector<Told> told;
    size_t bytes = 0;  // of the texts held
    uint64_t job = 0;  // writer_'s number for it
  };

  void hold(const std::string& path, const FileStamp& read, Text before, Text converted);
  void post();
  void writeBatch(Batch& batch) const;
  void tellWritten(bool wait);
  void tell(const Batch& batch);

  const RunOptions& options_;
  RunListener* listener_;
  Batch filling_;                                    // not yet given to the writer
  std::chrono::steady_clock::time_point heldSince_;  // when its first script was held
  std::deque<std::unique_ptr<Batch>> posted_;        // given to the writer, not yet told
  size_t postedBytes_ = 0;
  RunResult result_;
  RunProgress progress_;
  std::string root_;                  // the chosen directory, absolute
  std::optional<Text> serverDirGbk_;  // the server's path of root_, in GBK
  bool serverDirIsRoot_ = false;      // it ends in "\" (a drive's root such as "D:\")
  // Last: it ends (running what it was given) before the batches go.
  Worker writer_;
};

RunResult Walk::run() {
  if (!options_.dialect) {
    log("请选择脚本类型");
    return std::move(result_);
  }
  if (!options_.directory.empty()) {
    root_ = absolutePath(options_.directory);
    if (options_.serverDir) {
      std::string dir = *options_.serverDir;
      while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
      serverDirIsRoot_ = !dir.empty() && dir.back() == '\\';
      serverDirGbk_ = utf8ToGbk(dir);
    }
    scanDirectory(root_);
    if (!result_.rows.empty() && !options_.dryRun) flushFileSystem(root_);
  }
  if (!result_.envirFound) log("没有找到 Envir 文件夹");
  return std::move(result_);
}

// Walks the tree below root with an explicit stack of the directories being
// walked, so that the depth of a tree costs heap, not call stack. The order is
// that of a recursive walk: entries of a directory sorted by the bytes of their
// names, and a subdirectory's whole tree handled at the point its entry is met.
void Walk::scanDirectory(const std::string& root) {
  std::vector<Directory> stack;
  stack.push_back(openDirectory(root));
  while (!stack.empty()) {
    Directory& current = stack.back();
    if (current.next == current.entries.size()) {
      stack.pop_back();
      continue;
    }
    // The listing's attributes and link bit: a look at every entry again
    // would cost a call for each, most of them files that are only read.
    const Entry& entry = current.entries[current.next++];
    const std::string& name = entry.name;
    const std::string path = current.path + name;
    const bool inEnvir = current.inEnvir;
    if (inEnvir) result_.envirFound = true;
    const int attrs = entry.attributes;
    if (attrs == -1) {
      // Listed but gone, or out of reach (a path too long for the system):
      // whatever it held is not looked at, and the user must know.
      logPath(path, " 无法访问，已跳过");
      continue;
    }
    if (attrs & kAttrDirectory) {
      // Entering invalidates `current`; nothing of it is used after this.
      if (!(attrs & (kAttrHidden | kAttrSystem)) && !entry.link) {
        stack.push_back(openDirectory(path));
      }
      continue;
    }
    if (!inEnvir) continue;
    if (isTemporaryFileName(name)) {
      removeLeftover(path);
    } else if (endsWithTxt(name)) {
      convertFile(path);
    }
  }
  post();
  tellWritten(true);
  result_.status = kStatusDone;
}

Walk::Directory Walk::openDirectory(std::string dir) {
  if (!endsWithSeparator(dir)) dir += kPathSeparator;
  progress_.directory = dir;
  if (listener_) listener_->onProgress(progress_);

  Directory directory;
  // The whole listing is read first, so that it can be visited in a stable
  // order and no directory stays open while its subdirectories are walked.
  DirectorySearch search;
  for (Text name = search.findFile(dir + "*.*", kListMask); !name.empty();
       name = search.findFile("", kListMask)) {
    if (name != "." && name != "..") {
      directory.entries.push_back(
          {std::move(name), search.entryAttributes(), search.entryIsLink()});
    }
  }
  if (search.openFailed()) logPath(dir, " 无法打开目录");
  std::sort(directory.entries.begin(), directory.entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });

  // The "Envir" test reads the path as the server sees it, in GBK, so that
  // multi-byte characters are stepped over as the server would.
  const Text dirText = nativeToGbk(dir).value_or(dir);
  directory.inEnvir = findText(dirText, "Envir", true) != -1;

  // Entries without a native path cannot be opened; say so for those that
  // would have been entered or converted.
  for (const DirectorySearch::Skipped& entry : search.skipped()) {
    if (directory.inEnvir) result_.envirFound = true;
    const bool isDir = entry.attributes & kAttrDirectory;
    if (isDir && !(entry.attributes & (kAttrHidden | kAttrSystem))) {
      log(displayPath(dir) + entry.name + " 路径无法用 GBK 表示，未进入");
    } else if (!isDir && directory.inEnvir && endsWithTxt(entry.name)) {
      log(displayPath(dir) + entry.name + " 路径无法用 GBK 表示，未转换");
    }
  }
  directory.path = std::move(dir);
  return directory;
}

void Walk::convertFile(const std::string& path) {
  // Whoever watches a long run sees its rows within a second or so, though
  // scripts to convert are few and far between.
  if (!filling_.held.empty() &&
      std::chrono::steady_clock::now() - heldSince_ >= std::chrono::seconds(1)) {
    post();
  }
  tellWritten(false);
  // One look gives what the read and the later write need: that the file is
  // still there, what kind it is, its size and its stamp. It comes before the
  // progress report, as the walk's look at an entry always did: a file that
  // went out of reach is skipped, one that goes after this fails to read.
  const auto status = fileStatus(path);
  if (!status) {
    logPath(path, " 无法访问，已跳过");
    return;
  }
  ++progress_.filesVisited;
  if (listener_) listener_->onProgress(progress_);
  // A script too large for the memory there is fails alone: what it took is
  // given back as the failure unwinds, the file is left as it is (writes
  // replace a file whole or not at all), and the run goes on.
  try {
    readAndConvert(path, *status);
  } catch (const std::bad_alloc&) {
    logPath(path, " 太大，内存不足，未转换");
  }
}

void Walk::readAndConvert(const std::string& path, const FileStatus& status) {
  const Dialect dialect = *options_.dialect;
  // The stamp was taken before the read, so that a change while reading shows
  // as well as one after.
  const FileStamp& stamp = status.stamp;
  auto bytes = readFile(path, status);
  if (!bytes) {
    logPath(path, " 读取失败");
    return;
  }
  if (!mentionsDialect(dialect, *bytes)) return;
  // A text ends at its first NUL; converting would drop everything after it.
  if (bytes->find('\0') != Bytes::npos) {
    logPath(path, " 含有空字节，未转换");
    return;
  }
  const auto filePath = serverPath(path);
  if (!filePath) {
    logPath(path, " 路径无法用 GBK 表示，未转换");
    return;
  }

  MessageSink sink = [this](const Text& message) {
    std::string line = gbkToUtf8Lossy(message);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    log(line);
  };
  auto converter = options_.converterFactory ? options_.converterFactory(dialect, std::move(sink))
                                             : makeConverter(dialect, std::move(sink));
  // The script moves into the converter unless a listener wants to see it
  // beside the result: one copy less of the largest file in memory.
  const bool keepBefore = listener_ && listener_->wantsContent();
  Text before = keepBefore ? *bytes : Text();
  Text converted = converter->convert(std::move(*bytes), *filePath);
  if (converted.empty()) return;

  if (!options_.dryRun) {
    hold(path, stamp, std::move(before), std::move(converted));
    return;
  }
  RunRow row{path, {}};
  if (!foresee(path, row)) return;
  reportConverted(row, before, converted);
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

// Scripts are written on a thread of their own while the walk goes on, in
// the walk's order, a batch at a time (one flush of the file system for the
// batch costs what the flush of one file does); what the run tells meanwhile
// is held, so that it comes out in its order once the scripts before it are
// written.
void Walk::hold(const std::string& path, const FileStamp& read, Text before, Text converted) {
  constexpr size_t kBatchBytes = 8 << 20;
  constexpr size_t kBatchScripts = 256;
  if (filling_.held.empty()) heldSince_ = std::chrono::steady_clock::now();
  filling_.bytes += before.size() + converted.size();
  filling_.told.push_back({std::nullopt, filling_.held.size()});
  filling_.held.push_back({path, read, std::move(before), std::move(converted), {}, {}});
  if (filling_.bytes >= kBatchBytes || filling_.held.size() >= kBatchScripts) post();
}

// Gives the scripts held to the writer. No more than a few megabytes of
// them wait to be written: beyond that the walk waits for the oldest.
void Walk::post() {
  constexpr size_t kPostedBytes = 8 << 20;
  if (filling_.held.empty()) return;
  while (!posted_.empty() && postedBytes_ >= kPostedBytes) {
    writer_.finished(posted_.front()->job, true);
    tellWritten(false);
  }
  auto batch = std::make_unique<Batch>(std::move(filling_));
  filling_ = Batch();
  postedBytes_ += batch->bytes;
  Batch* written = batch.get();
  batch->job = writer_.post([this, written] { writeBatch(*written); });
  posted_.push_back(std::move(batch));
}

// On the writer's thread: writes the batch's scripts, and notes in each why
// it was not written, when it was not. Every backup and every replacement is
// written first, the file system is flushed once, and only then does any
// script change: a backup is on the disk before its original changes, and a
// replacement's content before its name points to it, so that a machine that
// stops at any moment leaves each script whole, old or new.
//
// A file that someone else changed, replaced or removed since it was read
// (its stamp differs from `read`) is left as it now is: writing would throw
// that change away, or bring back a removed file. The stamp is looked at
// again just before the script changes: the backup's copy read the file
// again, and is of the bytes converted only if the stamp is still the one read.
void Walk::writeBatch(Batch& batch) const {
  std::vector<std::optional<StagedFile>> staged(batch.held.size());
  bool anyWritten = false;
  for (size_t i = 0; i < batch.held.size(); ++i) {
    Held& script = batch.held[i];
    try {
      if (fileStamp(script.path) != script.read) {
        script.failed = kChangedMeanwhile;
        continue;
      }
      if (options_.backup) {
        auto backup = makeBackup(script.path);
        if (!backup) {
          script.failed = " 备份失败";
          continue;
        }
        script.backup = std::move(*backup);
      }
      // A text is its bytes; written as it is, with no copy of a large script.
      staged[i] = stageFile(script.path, script.converted);
      if (!staged[i]) script.failed = " 写入失败";
    } catch (const std::bad_alloc&) {
      script.failed = " 写入失败";
    }
    anyWritten = anyWritten || staged[i] || !script.backup.empty();
  }
  if (anyWritten) flushFileSystem(root_);
  for (size_t i = 0; i < batch.held.size(); ++i) {
    Held& script = batch.held[i];
    try {
      if (script.failed.empty()) {
        if (!script.backup.empty() && !flushCopy(script.backup)) {
          script.failed = " 备份失败";
        } else if (fileStamp(script.path) != script.read) {
          script.failed = kChangedMeanwhile;
        } else if (!staged[i]->place()) {
          script.failed = " 写入失败";
        }
      }
    } catch (const std::bad_alloc&) {
      // Nothing a job throws may leave this thread: the script stays as it is.
      script.failed = " 写入失败";
    }
    // A script that is not written keeps no backup.
    if (!script.failed.empty() && !script.backup.empty()) {
      removeFile(script.backup);
      script.backup.clear();
    }
  }
}

// Tells the outcome of the batches written, in order; with wait, of all,
// waiting for those not yet written. What was told after the last script
// given to the writer comes out once nothing is left before it.
void Walk::tellWritten(bool wait) {
  while (!posted_.empty() && writer_.finished(posted_.front()->job, wait)) {
    const std::unique_ptr<Batch> batch = std::move(posted_.front());
    posted_.pop_front();
    postedBytes_ -= batch->bytes;
    tell(*batch);
  }
  if (posted_.empty() && filling_.held.empty()) {
    for (const Told& item : filling_.told) emit(*item.line);
    filling_.told.clear();
  }
}

void Walk::tell(const Batch& batch) {
  for (const Told& item : batch.told) {
    if (item.line) {
      emit(*item.line);
      continue;
    }
    const Held& script = batch.held[item.script];
    if (!script.failed.empty()) {
      emit(displayPath(script.path) + std::string(script.failed));
      continue;
    }
    reportConverted({script.path, script.backup}, script.before, script.converted);
  }
}

// In a dry run: names the backup and foresees a write to a read-only file
// failing. False, with the reason logged, when the file would not be written.
bool Walk::foresee(const std::string& path, RunRow& row) {
  const int attrs = fileAttributes(path);
  if (attrs != -1 && (attrs & kAttrReadOnly)) {
    logPath(path, " 写入失败");
    return false;
  }
  if (options_.backup) row.backup = freeBackupPath(path);
  return true;
}

// A temporary file of a write that was cut short (the program killed, the
// machine stopped) is removed; its target kept its old content.
void Walk::removeLeftover(const std::string& path) {
  if (options_.dryRun) {
    logPath(path, " 是中断的转换留下的临时文件，试运行不删除");
  } else if (removeFile(path)) {
    logPath(path, " 是中断的转换留下的临时文件，已删除");
  } else {
    logPath(path, " 是中断的转换留下的临时文件，无法删除");
  }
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

// The copy is not flushed yet: writeBatch flushes a batch of them at once.
std::optional<std::string> Walk::makeBackup(const std::string& path) const {
  std::string backup = freeBackupPath(path);
  if (!copyFile(path, backup, false)) return std::nullopt;
  return backup;
}

// A line told while scripts wait to be written waits behind them.
void Walk::log(const std::string& line) {
  if (!filling_.told.empty() || !posted_.empty()) {
    filling_.told.push_back({line, 0});
    return;
  }
  emit(line);
}

void Walk::emit(const std::string& line) {
  result_.log.push_back(line);
  if (listener_) listener_->onLog(line);
}

void Walk::logPath(const std::string& path, std::string_view what) {
  log(displayPath(path) + std::string(what));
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
