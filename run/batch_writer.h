// The writer of a run's converted scripts: they are written on a thread of
// their own while the walk goes on, in the walk's order, a batch at a time
// (one flush of the file system for a batch costs what the flush of one file
// does). What the walk tells meanwhile waits behind the scripts held before
// it, so that the listener hears everything in the walk's order.
//
// Nothing is ever half-written. Every backup and every replacement of a batch
// is written first, each file system that holds them is flushed once, and
// only then does any script change: a backup is on the disk before its
// original changes, and a replacement's content before its name points to it,
// so that a machine that stops at any moment leaves each script whole, old or
// new. A script that is not written keeps no backup.
//
// Every file is made, renamed and removed through the handle of its folder
// that the walk opened, never through a path: a folder swapped for a link
// while the scripts wait cannot lead a backup, a replacement or a clean-up
// out of the tree. A file that someone else changed, replaced or
// removed since it was read (its stamp differs from the one taken before the
// read) is left as it then is: writing would throw that change away, or bring
// back a removed file.
#ifndef QX_RUN_BATCH_WRITER_H_
#define QX_RUN_BATCH_WRITER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_error.h"
#include "run/content_sum.h"
#include "run/failure_reason.h"
#include "run/journal.h"
#include "run/log_line.h"
#include "run/worker.h"
#include "text/script_encoding.h"
#include "text/text.h"

namespace qx {

// Told what came of each script held and the lines told meanwhile, in the
// order they were given, on the thread that uses the writer.
class BatchWriterListener {
 public:
  virtual ~BatchWriterListener() = default;
  // The script row.file was written; row.backup is its backup's path, empty
  // when none was made, with the sums of both. before is what hold was given
  // (empty unless kept).
  virtual void onWritten(const RunRow& row, const Text& before, const Text& converted) = 0;
  // The script at path was left as it is, and why: the reason, and the
  // system's error behind it when there was one.
  virtual void onFailed(const std::string& path, FailureReason reason, SystemError error) = 0;
  virtual void onLine(const LogLine& line) = 0;
};

// The script's path with ".bak" and the smallest number from 1 that names
// nothing yet: the name its next backup takes.
std::string freeBackupPath(const std::string& path);

// True when backup is the numbered backup of the script at path: its path,
// ".bak", digits (the same folder, the same name).
bool isNumberedBackupOf(const std::string& path, const std::string& backup);

// Called with each name a backup is about to claim, before it claims it;
// false forbids the claim.
using BeforeClaim = std::function<bool(const std::string& backup)>;

// Makes the backup of the script `name` of folder (whole native path `path`)
// under the next name free for it, claimed so that two runs never take the
// same one; nullopt when none could be made (or beforeClaim forbade it). Its
// path otherwise. Not flushed: the caller flushes the file system once for
// many, then each backup (flushCopyAt) unless the system confirmed that flush.
std::optional<std::string> makeBackup(const FolderHandle& folder, const std::string& name,
                                      const std::string& path, const BeforeClaim& beforeClaim = {});

// The folder of a script held: a handle of its own, which the scripts of one
// folder share (it keeps the folder's lock while they wait, lockFolder), and
// which folder the walk listed.
struct WriterFolder {
  std::shared_ptr<const FolderHandle> handle;
  FileId id;
};

// The steps of the writer at which a test may change the tree
// (BatchWriterOptions::beforeStep): each comes after every check that
// precedes its step, right before the step's own calls.
enum class WriterStep {
  kBackup,   // a script's backup is made
  kStage,    // its replacement is written beside it
  kPlace,    // the replacement takes the script's name
  kCleanUp,  // the backup of a script that was not written is removed
};

struct BatchWriterOptions {
  // The top of the tree, where the note of pending backups is kept.
  std::string root = {};
  // Each script gets a numbered backup ("<path>.bak<n>") before it changes.
  bool backup = false;
  // The backups a batch makes are noted at root before they are made, and
  // forgotten once its scripts are replaced (pending_backups.h). Where no note
  // can be written the batch goes on without: a note only helps clean up
  // after a run that was stopped.
  bool notePending = false;
  // Told each batch's rows before its scripts are replaced; none when null.
  RunJournal* journal = nullptr;
  // Writes nothing, and tells what a write would come to: each script is
  // told as written, with the backup it would get (no sums: nothing was
  // summed), unless it is read-only, which a write would fail on. The rest
  // of the writer's way (its order, its batches, its thread) is the same.
  bool dryRun = false;
  // Tests only: called on the writer's thread with each step about to be
  // taken for the script at path, so that a test can change the tree between
  // two calls of the writer.
  std::function<void(WriterStep step, const std::string& path)> beforeStep = {};
};

class BatchWriter {
 public:
  BatchWriter(BatchWriterOptions options, BatchWriterListener& listener);
  // Writes what was given to the writer's thread; tells nothing more.
  ~BatchWriter() = default;
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Holds a converted script to be written over path, the entry `name` of
  // folder, read when its stamp was `read`. It is written, through the
  // folder's handle, only while the folder its path names is still that one
  // and the script still has that stamp (itself, not a link's target): a
  // folder or script swapped for a link since is left alone. No more than a
  // few megabytes of scripts, and a few hundred folders, wait to be written:
  // beyond that hold waits for the oldest. original is the sum of the bytes
  // read, which its backup holds; the journal's row of the script names its
  // encoding.
  void hold(const std::string& path, const std::string& name, const FileStamp& read,
            const WriterFolder& folder, Text before, Text converted,
            std::optional<ContentSum> original = std::nullopt,
            ScriptEncoding encoding = ScriptEncoding::kGbk);
  // Tells the line at once when nothing waits, else behind what waits.
  void tell(LogLine line);
  // Tells what is written so far, without waiting. Scripts held for a second
  // or more are given to the writer's thread: whoever watches a long run sees
  // its rows within a second or so, though scripts to convert may be few and
  // far between.
  void poll();
  // Writes everything held, waits for it, and tells all that waited.
  void finish();

 private:
  // A converted script to be written (after its backup, when one is made).
  struct Held {
    std::string path;
    std::string name;  // in its folder
    FileStamp read;
    WriterFolder folder;
    Text before;
    Text converted;
    std::optional<ContentSum> original;   // of the bytes read
    std::string backup;                   // made, not yet flushed
    std::string backupName;               // its name in the folder
    std::optional<FailureReason> failed;  // why it will not be written, when it will not
    SystemError error;                    // the system's reason for that, when it told one
    ScriptEncoding encoding = ScriptEncoding::kGbk;
  };
  // What was told while scripts waited to be written, in its order: a line,
  // or (without one) the outcome of held[script] of its batch.
  struct Told {
    std::optional<LogLine> line;
    size_t script = 0;
  };
  // Scripts written together, and what was told from the first of them on.
  struct Batch {
    std::vector<Held> held;
    std::vector<Told> told;
    size_t bytes = 0;    // of the texts held
    size_t folders = 0;  // handles of their own held (one per run of scripts of a folder)
    uint64_t job = 0;    // worker_'s number for it
  };

  void post();
  void writeBatch(Batch& batch) const;
  bool record(Batch& batch, std::vector<std::optional<StagedFile>>& staged) const;
  StagedFile::Placing flushFileSystems(const Batch& batch,
                                       const std::vector<std::optional<StagedFile>>& staged) const;
  void stage(Held& script, std::optional<StagedFile>& staged, const BeforeClaim& beforeClaim) const;
  void place(Held& script, std::optional<StagedFile>& staged, StagedFile::Placing placing) const;
  bool unchanged(const Held& script) const;
  void foresee(Held& script) const;
  void beforeStep(WriterStep step, const Held& script) const;
  void tellFinished();
  void tellBatch(const Batch& batch);
  RunRow rowOf(const Held& script) const;

  const BatchWriterOptions options_;
  BatchWriterListener& listener_;
  Batch filling_;                                    // not yet given to the worker
  std::chrono::steady_clock::time_point heldSince_;  // when its first script was held
  std::deque<std::unique_ptr<Batch>> posted_;        // given to the worker, not yet told
  size_t postedBytes_ = 0;
  size_t postedFolders_ = 0;
  // Last: it ends (running what it was given) before the batches go.
  Worker worker_;
};

}  // namespace qx

#endif  // QX_RUN_BATCH_WRITER_H_
