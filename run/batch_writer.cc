#include "run/batch_writer.h"

#include <algorithm>
#include <compare>
#include <new>
#include <ranges>
#include <utility>

#include "platform/files.h"
#include "platform/files_at.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "run/pending_backups.h"

namespace qx {

std::string freeBackupPath(const std::string& path) {
  for (int64_t n = 1;; ++n) {
    std::string candidate = path + ".bak" + numberToText(n);
    if (!fileExists(candidate)) return candidate;
  }
}

bool isNumberedBackupOf(const std::string& path, const std::string& backup) {
  const std::string head = path + ".bak";
  if (path.empty() || backup.size() <= head.size() || !backup.starts_with(head)) return false;
  for (size_t i = head.size(); i < backup.size(); ++i) {
    if (backup[i] < '0' || backup[i] > '9') return false;
  }
  return true;
}

// Copies the script to its next free backup name. The name is claimed in one
// step, so that a name another run took meanwhile is never written over (nor
// later removed as this run's): the next free one is tried then. Not flushed
// yet: the batch's file system is flushed once for all.
std::optional<std::string> makeBackup(const FolderHandle& folder, const std::string& name,
                                      const std::string& path, const BeforeClaim& beforeClaim) {
  constexpr int kTries = 100;
  int64_t n = 1;
  for (int i = 0; i < kTries; ++i) {
    std::string suffix = ".bak" + numberToText(n);
    while (existsAt(folder, name + suffix, path + suffix)) suffix = ".bak" + numberToText(++n);
    std::string backup = path + suffix;
    if (beforeClaim && !beforeClaim(backup)) return std::nullopt;
    switch (copyToNewFileAt(folder, name, path, name + suffix, backup, Flush::kLater)) {
      case NewCopy::kMade:
        return backup;
      case NewCopy::kTaken:
        continue;
      case NewCopy::kFailed:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

BatchWriter::BatchWriter(BatchWriterOptions options, BatchWriterListener& listener)
    : options_(std::move(options)), listener_(listener) {}

void BatchWriter::hold(const std::string& path, const std::string& name, const FileStamp& read,
                       const WriterFolder& folder, Text before, Text converted,
                       std::optional<ContentSum> original, ScriptEncoding encoding) {
  constexpr size_t kBatchBytes = 8 << 20;
  constexpr size_t kBatchScripts = 256;
  if (filling_.held.empty()) heldSince_ = std::chrono::steady_clock::now();
  if (filling_.held.empty() || filling_.held.back().folder.handle != folder.handle) {
    ++filling_.folders;
  }
  filling_.bytes += before.size() + converted.size();
  filling_.told.push_back({std::nullopt, filling_.held.size()});
  filling_.held.push_back({path,
                           name,
                           read,
                           folder,
                           std::move(before),
                           std::move(converted),
                           original,
                           {},
                           {},
                           {},
                           {},
                           encoding});
  if (filling_.bytes >= kBatchBytes || filling_.held.size() >= kBatchScripts) post();
}

void BatchWriter::tell(LogLine line) {
  if (!filling_.told.empty() || !posted_.empty()) {
    filling_.told.push_back({std::move(line), 0});
    return;
  }
  listener_.onLine(line);
}

void BatchWriter::poll() {
  if (!filling_.held.empty() &&
      std::chrono::steady_clock::now() - heldSince_ >= std::chrono::seconds(1)) {
    post();
  }
  tellFinished();
}

void BatchWriter::finish() {
  post();
  while (!posted_.empty()) {
    worker_.waitFor(posted_.front()->job);
    tellFinished();
  }
  tellFinished();
}

// Gives the scripts held to the worker. No more than a few megabytes of them
// wait to be written, nor the handles of more than a few hundred folders
// (each is a descriptor, of which a process has a limited number): beyond
// that the caller waits for the oldest.
void BatchWriter::post() {
  constexpr size_t kPostedBytes = 8 << 20;
  constexpr size_t kPostedFolders = 256;
  if (filling_.held.empty()) return;
  while (!posted_.empty() && (postedBytes_ >= kPostedBytes || postedFolders_ >= kPostedFolders)) {
    worker_.waitFor(posted_.front()->job);
    tellFinished();
  }
  auto batch = std::make_unique<Batch>(std::move(filling_));
  filling_ = Batch();
  postedBytes_ += batch->bytes;
  postedFolders_ += batch->folders;
  Batch* written = batch.get();
  batch->job = worker_.post([this, written] { writeBatch(*written); });
  posted_.push_back(std::move(batch));
}

// On the worker's thread: writes the batch's scripts, and notes in each why
// it was not written, when it was not. The stamp is looked at again just
// before a script changes: the backup's copy read the file again, and is of
// the bytes converted only if the stamp is still the one read.
//
// The order is what a stop at any moment needs: the backups about to be made
// are noted before any is made, the scripts to be replaced are recorded in
// the journal before any is replaced, and the note is forgotten only once
// they are.
void BatchWriter::writeBatch(Batch& batch) const {
  if (options_.dryRun) {
    for (Held& script : batch.held) foresee(script);
    return;
  }
  std::vector<std::optional<StagedFile>> staged(batch.held.size());
  std::vector<std::string> noted;
  bool noting = options_.backup && options_.notePending;
  if (noting) {
    try {
      for (const Held& script : batch.held) noted.push_back(freeBackupPath(script.path));
      noting = notePendingBackups(options_.root, noted);
    } catch (const std::bad_alloc&) {
      noting = false;  // a note only helps clean up after a stop
    }
  }
  // A name other than the one foreseen (someone took that one) is noted before it is claimed.
  const BeforeClaim beforeClaim = [&](const std::string& backup) {
    if (!noting || std::ranges::find(noted, backup) != noted.end()) return true;
    noted.push_back(backup);
    return notePendingBackups(options_.root, noted);
  };
  bool anyWritten = false;
  for (size_t i = 0; i < batch.held.size(); ++i) {
    stage(batch.held[i], staged[i], beforeClaim);
    anyWritten = anyWritten || staged[i] || !batch.held[i].backup.empty();
  }
  const bool recorded = record(batch, staged);
  const StagedFile::Placing placing =
      anyWritten ? flushFileSystems(batch, staged) : StagedFile::Placing::kFlushFirst;
  std::vector<RunRow> retracted;
  std::vector<bool> named(batch.held.size());
  for (size_t i = 0; i < batch.held.size(); ++i) {
    Held& script = batch.held[i];
    named[i] = recorded && staged[i].has_value();
    place(script, staged[i], placing);
    if (script.failed && named[i]) retracted.push_back(rowOf(script));
  }
  bool told = true;
  try {
    if (!retracted.empty()) told = options_.journal->retract(retracted);
  } catch (const std::bad_alloc&) {
    told = false;
  }
  // A script that is not written keeps no backup, but for one the journal
  // still names: its backup stays, a copy of the script as it still is, and
  // restoring it changes nothing.
  for (size_t i = 0; i < batch.held.size(); ++i) {
    Held& script = batch.held[i];
    if (script.failed && !script.backup.empty() && (told || !named[i])) {
      beforeStep(WriterStep::kCleanUp, script);
      script.folder.handle->removeFile(script.backupName, script.backup);
      script.backup.clear();
    }
  }
  if (noting) clearPendingBackups(options_.root);
}

// Flushes each file system that holds a file the batch wrote (a tree may
// span several); when the system confirms every one of those flushes, no file
// of the batch needs a flush of its own.
StagedFile::Placing BatchWriter::flushFileSystems(
    const Batch& batch, const std::vector<std::optional<StagedFile>>& staged) const {
  std::vector<uint64_t> flushed;
  bool confirmed = true;
  for (size_t i = 0; i < batch.held.size(); ++i) {
    const Held& script = batch.held[i];
    if (!staged[i] && script.backup.empty()) continue;
    if (std::ranges::find(flushed, script.folder.id.device) != flushed.end()) continue;
    flushed.push_back(script.folder.id.device);
    confirmed = flushFileSystemAt(*script.folder.handle) && confirmed;
  }
  return confirmed ? StagedFile::Placing::kFlushedAlready : StagedFile::Placing::kFlushFirst;
}

// Records the scripts staged to be replaced in the journal, when there is
// one. False when there is none or it failed: then none of them is written.
bool BatchWriter::record(Batch& batch, std::vector<std::optional<StagedFile>>& staged) const {
  if (options_.journal == nullptr) return false;
  std::vector<RunRow> rows;
  for (size_t i = 0; i < batch.held.size(); ++i) {
    if (staged[i]) rows.push_back(rowOf(batch.held[i]));
  }
  if (rows.empty()) return false;
  bool ok = false;
  try {
    ok = options_.journal->record(rows);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok) return true;
  for (size_t i = 0; i < batch.held.size(); ++i) {
    if (!staged[i]) continue;
    staged[i].reset();
    batch.held[i].failed = FailureReason::kJournalFailed;
  }
  return false;
}

// Makes the script's backup, unflushed, and writes its replacement beside it.
void BatchWriter::stage(Held& script, std::optional<StagedFile>& staged,
                        const BeforeClaim& beforeClaim) const {
  try {
    if (!unchanged(script)) {
      script.failed = FailureReason::kChangedMeanwhile;
      return;
    }
    const FolderHandle& folder = *script.folder.handle;
    if (options_.backup) {
      beforeStep(WriterStep::kBackup, script);
      std::optional<std::string> backup = makeBackup(folder, script.name, script.path, beforeClaim);
      if (!backup) {
        script.error = lastSystemError();
        script.failed = FailureReason::kBackupFailed;
        return;
      }
      script.backup = std::move(*backup);
      script.backupName = script.name + script.backup.substr(script.path.size());
    }
    beforeStep(WriterStep::kStage, script);
    // A text is its bytes; written as it is, with no copy of a large script.
    staged = stageFileAt(folder, script.name, script.path, script.converted);
    if (!staged) {
      script.error = lastSystemError();
      script.failed = FailureReason::kWriteFailed;
    }
  } catch (const std::bad_alloc&) {
    script.failed = FailureReason::kWriteFailed;
  }
}

// Once the file system was flushed: puts the script's replacement in place.
// A script that fails here keeps its backup until the caller has told the journal.
void BatchWriter::place(Held& script, std::optional<StagedFile>& staged,
                        StagedFile::Placing placing) const {
  try {
    if (script.failed) return;
    if (!script.backup.empty() && placing == StagedFile::Placing::kFlushFirst &&
        !flushCopyAt(*script.folder.handle, script.backupName, script.backup)) {
      script.error = lastSystemError();
      script.failed = FailureReason::kBackupFailed;
      return;
    }
    if (!unchanged(script)) {
      script.failed = FailureReason::kChangedMeanwhile;
      return;
    }
    beforeStep(WriterStep::kPlace, script);
    if (!staged->place(placing)) {
      script.error = lastSystemError();
      script.failed = FailureReason::kWriteFailed;
    }
  } catch (const std::bad_alloc&) {
    // Nothing a job throws may leave its thread: the script stays as it is.
    script.failed = FailureReason::kWriteFailed;
  }
}

// True when the script's folder is still the one it was read from and the
// script itself still has the stamp of its read.
bool BatchWriter::unchanged(const Held& script) const {
  return folderId(parentFolder(script.path)) == script.folder.id &&
         entryStampAt(*script.folder.handle, script.name, script.path) == script.read;
}

void BatchWriter::beforeStep(WriterStep step, const Held& script) const {
  if (options_.beforeStep) options_.beforeStep(step, script.path);
}

// In a dry run, what writing the script would come to.
void BatchWriter::foresee(Held& script) const {
  const int attrs = fileAttributes(script.path);
  if (attrs != -1 && (attrs & kAttrReadOnly)) {
    script.error = accessDeniedError();
    script.failed = FailureReason::kWriteFailed;
    return;
  }
  if (options_.backup) script.backup = freeBackupPath(script.path);
}

// Tells the outcome of the batches written, in order. What was told after
// the last script given to the worker comes out once nothing is left before it.
void BatchWriter::tellFinished() {
  while (!posted_.empty() && worker_.finished(posted_.front()->job)) {
    const std::unique_ptr<Batch> batch = std::move(posted_.front());
    posted_.pop_front();
    postedBytes_ -= batch->bytes;
    postedFolders_ -= batch->folders;
    tellBatch(*batch);
  }
  if (posted_.empty() && filling_.held.empty()) {
    for (const Told& item : filling_.told) listener_.onLine(*item.line);
    filling_.told.clear();
  }
}

void BatchWriter::tellBatch(const Batch& batch) {
  for (const Told& item : batch.told) {
    if (item.line) {
      listener_.onLine(*item.line);
      continue;
    }
    const Held& script = batch.held[item.script];
    if (script.failed) {
      listener_.onFailed(script.path, *script.failed, script.error);
    } else {
      listener_.onWritten(rowOf(script), script.before, script.converted);
    }
  }
}

// The row of a script: what it is to hold once written, and what its backup holds.
RunRow BatchWriter::rowOf(const Held& script) const {
  RunRow row{script.path, script.backup, std::nullopt, std::nullopt, script.encoding};
  if (options_.dryRun) return row;
  row.written = contentSum(script.converted);
  if (!script.backup.empty()) row.saved = script.original;
  return row;
}

}  // namespace qx
