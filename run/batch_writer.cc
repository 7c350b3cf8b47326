#include "run/batch_writer.h"

#include <new>
#include <utility>

namespace qx {

std::string freeBackupPath(const std::string& path) {
  for (int64_t n = 1;; ++n) {
    std::string candidate = path + ".bak" + numberToText(n);
    if (!fileExists(candidate)) return candidate;
  }
}

// Copies the script to its next free backup name. The name is claimed in one
// step, so that a name another run took meanwhile is never written over (nor
// later removed as this run's): the next free one is tried then. Not flushed
// yet: the batch's file system is flushed once for all.
std::optional<std::string> makeBackup(const std::string& path) {
  constexpr int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    std::string backup = freeBackupPath(path);
    switch (copyToNewFile(path, backup, Flush::kLater)) {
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

void BatchWriter::hold(const std::string& path, const FileStamp& read, const FileId& folder,
                       Text before, Text converted) {
  constexpr size_t kBatchBytes = 8 << 20;
  constexpr size_t kBatchScripts = 256;
  if (filling_.held.empty()) heldSince_ = std::chrono::steady_clock::now();
  filling_.bytes += before.size() + converted.size();
  filling_.told.push_back({std::nullopt, filling_.held.size()});
  filling_.held.push_back(
      {path, read, folder, std::move(before), std::move(converted), {}, {}, {}});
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
// wait to be written: beyond that the caller waits for the oldest.
void BatchWriter::post() {
  constexpr size_t kPostedBytes = 8 << 20;
  if (filling_.held.empty()) return;
  while (!posted_.empty() && postedBytes_ >= kPostedBytes) {
    worker_.waitFor(posted_.front()->job);
    tellFinished();
  }
  auto batch = std::make_unique<Batch>(std::move(filling_));
  filling_ = Batch();
  postedBytes_ += batch->bytes;
  Batch* written = batch.get();
  batch->job = worker_.post([this, written] { writeBatch(*written); });
  posted_.push_back(std::move(batch));
}

// On the worker's thread: writes the batch's scripts, and notes in each why
// it was not written, when it was not. The stamp is looked at again just
// before a script changes: the backup's copy read the file again, and is of
// the bytes converted only if the stamp is still the one read.
void BatchWriter::writeBatch(Batch& batch) const {
  std::vector<std::optional<StagedFile>> staged(batch.held.size());
  bool anyWritten = false;
  for (size_t i = 0; i < batch.held.size(); ++i) {
    stage(batch.held[i], staged[i]);
    anyWritten = anyWritten || staged[i] || !batch.held[i].backup.empty();
  }
  if (anyWritten) flushFileSystem(options_.root);
  for (size_t i = 0; i < batch.held.size(); ++i) place(batch.held[i], staged[i]);
}

// Makes the script's backup, unflushed, and writes its replacement beside it.
void BatchWriter::stage(Held& script, std::optional<StagedFile>& staged) const {
  try {
    if (!unchanged(script)) {
      script.failed = FailureReason::kChangedMeanwhile;
      return;
    }
    if (options_.backup) {
      std::optional<std::string> backup = makeBackup(script.path);
      if (!backup) {
        script.error = lastSystemError();
        script.failed = FailureReason::kBackupFailed;
        return;
      }
      script.backup = std::move(*backup);
    }
    // A text is its bytes; written as it is, with no copy of a large script.
    staged = stageFile(script.path, script.converted);
    if (!staged) {
      script.error = lastSystemError();
      script.failed = FailureReason::kWriteFailed;
    }
  } catch (const std::bad_alloc&) {
    script.failed = FailureReason::kWriteFailed;
  }
}

// Once the file system was flushed: puts the script's replacement in place.
void BatchWriter::place(Held& script, std::optional<StagedFile>& staged) const {
  try {
    if (!script.failed) {
      if (!script.backup.empty() && !flushCopy(script.backup)) {
        script.error = lastSystemError();
        script.failed = FailureReason::kBackupFailed;
      } else if (!unchanged(script)) {
        script.failed = FailureReason::kChangedMeanwhile;
      } else if (!staged->place()) {
        script.error = lastSystemError();
        script.failed = FailureReason::kWriteFailed;
      }
    }
  } catch (const std::bad_alloc&) {
    // Nothing a job throws may leave its thread: the script stays as it is.
    script.failed = FailureReason::kWriteFailed;
  }
  if (script.failed && !script.backup.empty()) {
    removeFile(script.backup);
    script.backup.clear();
  }
}

// True when the script's folder is still the one it was read from and the
// script itself still has the stamp of its read.
bool BatchWriter::unchanged(const Held& script) const {
  return folderId(parentFolder(script.path)) == script.folder &&
         entryStamp(script.path) == script.read;
}

// Tells the outcome of the batches written, in order. What was told after
// the last script given to the worker comes out once nothing is left before it.
void BatchWriter::tellFinished() {
  while (!posted_.empty() && worker_.finished(posted_.front()->job)) {
    const std::unique_ptr<Batch> batch = std::move(posted_.front());
    posted_.pop_front();
    postedBytes_ -= batch->bytes;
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
      listener_.onWritten(script.path, script.backup, script.before, script.converted);
    }
  }
}

}  // namespace qx
