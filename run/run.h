// A conversion run: the walk of a directory tree and the conversion of each
// script in it, with numbered backups, result rows and log messages.
//
// A run walks depth first, the entries of each directory sorted by the bytes
// of their names. Files whose name ends in ".txt" inside a directory whose path
// contains "Envir" (any letter case) and whose text mentions a keyword of the
// dialect are converted; a file whose conversion reports a change is backed up
// when asked, replaced atomically and listed. Nothing is ever half-written: a
// failed backup leaves the file alone, a failed write removes the backup it made.
// A file that someone else changes, replaces or removes between its read and
// its write is left as it then is. A script that is a symbolic link is never
// read or written through: it is reported and left alone (its target is
// converted where the walk meets it). Each folder is opened through its
// parent's open handle and each script through its folder's, never through a
// link, and a script is written only while its folder is still the one the
// walk opened: a folder swapped for a link during the run cannot lead the run
// outside the chosen directory. Whatever the run cannot do is logged by the
// path it concerns: an entry it cannot reach (a path too long for the system),
// a folder it cannot list, a file it cannot read, back up or write. A temporary
// file left in an Envir folder by a write that was cut short is removed while
// the run holds its tree's lock: no other run can be writing there then.
//
// A run holds the lock of its tree for its whole length (tree_lock.h). When
// another run holds the tree or a folder above it, the run stops at once and
// touches nothing; a folder inside the tree that another run holds is not
// entered. A dry run takes no lock (it creates nothing) but stops or steps
// around locks held as a real run would.
// The walk keeps its place in a stack on the heap, so any depth of folders is
// walked on a small call stack. Converted scripts are written on a second
// thread while the walk goes on; the listener is still called from the walk's
// thread only, in the walk's order, a script's row once it is written.
//
// The configuration file paths a script's conversion wrote for relative names
// are checked once it is written, and each that points nowhere is warned of
// after its row (see ConfigWarning); a script that is not written warns of
// nothing.
//
// Each log line has a kind (see LogLine). A failure is any entry the run had
// to leave as it is (each reason of FailureReason, but a leftover temporary
// file that could not be removed: that one is a warning, as no script is left
// unconverted for it) and the line that says no Envir folder was met. A
// warning is a message of a script's rules (such as a config item whose path
// cannot be placed), which never stops the script being written. The rest is
// information. A failure the system explained carries its reason in words.
//
// Each script is converted in its own encoding (encoded_script.h): one in
// UTF-8 or UTF-16 converts as its GBK twin would and is written back in its
// encoding; its row names the encoding.
//
// A dry run decides the same rows, backup names and log lines, and creates and
// writes nothing. A backup's number depends only on the backups that exist of
// its own file, so it is the number a real run would take. Of the failures a
// real run can meet, a dry run foresees the one it can see without writing: a
// read-only file is reported as failing to be written. Others (a full disk, a
// folder that takes no new files, a backup name too long) show only for real.
#ifndef QX_RUN_RUN_H_
#define QX_RUN_RUN_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/dialect.h"
#include "run/config_warning.h"
#include "run/envir_folders.h"
#include "run/journal.h"
#include "run/keyword_survey.h"
#include "run/log_line.h"
#include "run/run_row.h"
#include "text/script_encoding.h"

namespace qx {

// The caption the status label shows after a run that walked its tree.
extern const char kStatusDone[];
// The caption after a run that stopped on request; also its last log line.
extern const char kStatusStopped[];

// Makes the converter for one file of a dialect; its rules' messages go to the sink.
using ConverterFactory = std::function<std::unique_ptr<Converter>(Dialect, MessageSink)>;

struct RunOptions {
  explicit RunOptions(Dialect chosen) : dialect(chosen) {}

  // The chosen directory (native path). Empty walks nothing.
  std::string directory;
  // The dialect the scripts are written in: a run cannot do without one.
  Dialect dialect;
  bool backup = false;
  // Decide everything, change nothing on disk.
  bool dryRun = false;
  // The Windows path the chosen directory has on the game server (UTF-8, as
  // checked by isWindowsPath); scripts' paths are formed below it. Without it
  // each script gets windowsPathOf its absolute path.
  std::optional<std::string> serverDir;
  // Write, in place of a configuration file path that names nothing the
  // server can use, the one path a folder below the Envir folder gives that
  // does (ConfigPathCheck::mend); false writes every path as resolved.
  bool fixPaths = true;
  // How each script's encoding is found (see text/script_encoding.h).
  EncodingChoice encoding = EncodingChoice::kAuto;
  // Makes the converter for each file; makeConverter when empty. Tests use it
  // to put a converter of their own in.
  ConverterFactory converterFactory;
  // Whether the run claims its tree (see tree_lock.h). Only tests turn it off,
  // to see what the exclusive claim of each backup name does alone.
  bool claimTree = true;
  // Set (from any thread) to stop the run: it converts no further script,
  // writes those it converted already, logs kStatusStopped and returns with
  // RunOutcome::kStopped. Nothing is left half-done: every script written has
  // its row and its backup, no other has either. Null: runs to the end.
  const std::atomic<bool>* stop = nullptr;
  // Told the rows of each batch before its scripts are replaced (journal.h);
  // none when empty. A dry run tells it nothing.
  RunJournal* journal = nullptr;
  // Tests only: called with the native path of each folder and script the
  // walk is about to open, after its folder's listing told of it, so that a
  // test can change the tree at that moment.
  std::function<void(const std::string& path)> beforeOpen;
};

struct RunProgress {
  uint64_t filesVisited = 0;
  uint64_t filesConverted = 0;
  std::string directory;  // native path of the directory being walked
  uint64_t failed = 0;    // as RunCounts, so far
  uint64_t warnings = 0;
};

// What a run came to.
struct RunCounts {
  // Scripts checked: files whose name ends in ".txt" in an Envir folder that
  // the run found there and went on to read (a dry run too), whether or not
  // they mention the dialect, were converted or failed to read. A script
  // that went out of reach between the listing and the look is a failure
  // only.
  uint64_t checked = 0;
  uint64_t converted = 0;  // rows: scripts written (a dry run: that would be)
  uint64_t failed = 0;     // entries left as they are: the failure lines but "no Envir folder"
  uint64_t warnings = 0;   // warning lines
  uint64_t fixed = 0;      // configuration paths written mended (ConfigWarning::Kind::kFixed)
};

// Told of what a run does while it goes on. Every call comes from the thread
// that runs the walk.
class RunListener {
 public:
  virtual ~RunListener() = default;
  // A file the run has rewritten (in a dry run: would rewrite), with its
  // bytes before and after when wantsContent(), else two empty views. Files
  // whose write failed never get here, so what is shown is what changed.
  virtual void onRow(const RunRow& /*row*/, std::string_view /*before*/,
                     std::string_view /*after*/) {}
  // True when the bytes are wanted with each row: the run then keeps each
  // script's old bytes beside the new ones.
  virtual bool wantsContent() const { return false; }
  // One log line, as RunResult::log holds it.
  virtual void onLog(const LogLine& /*line*/) {}
  virtual void onProgress(const RunProgress& /*progress*/) {}
};

// What a run came to, as a whole. The command line and the window tell it in
// their own words and exit codes; statusCaption gives the caption both show.
enum class RunOutcome {
  kDone,         // the whole tree was walked, an Envir folder in it
  kStopped,      // stopped on request (RunOptions::stop) before the walk's end
  kNoEnvir,      // the whole tree was walked and no Envir folder was met
  kNoDirectory,  // no directory was given: nothing was walked
  kTreeInUse,    // another run held the tree: this one stopped at once and did nothing
  kFolderInUse,  // the tree was walked, but a folder inside it that another run held was left alone
};

// The status caption of an outcome, as the window's status label and the
// report show it: kStatusDone for a walk to the end, kStatusStopped, or empty
// when nothing was walked.
std::string_view statusCaption(RunOutcome outcome);

struct RunResult {
  RunOutcome outcome = RunOutcome::kDone;
  std::vector<RunRow> rows;
  std::vector<LogLine> log;  // in the order told
  RunCounts counts;
  // In the order of their log lines; they never fail a run.
  std::vector<ConfigWarning> warnings;
  // The scripts that speak each dialect, in the order of kAllDialects; empty
  // when the walk did not end (see DialectCount).
  std::vector<DialectCount> dialectCounts;
  // The top Envir folders below the directory (topEnvirFolders); more than
  // one is warned of before anything is written.
  std::vector<EnvirFolder> envirFolders;
};

RunResult runConversion(const RunOptions& options, RunListener* listener = nullptr);

// True for "D:", "D:\...", and "\\server\share..." paths.
bool isWindowsPath(std::string_view path);

}  // namespace qx

#endif  // QX_RUN_RUN_H_
