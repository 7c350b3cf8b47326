/*
 * Keeps a history of conversion runs, one folder per run under a root, named by its start time and
 * holding run.json, the report that doubles as journal, a log and an optional restored marker.
 * start makes the folder, writes an unflushed run.json and prepares the journal. record and
 * retract then track replaced scripts, and finish writes report, log and final run.json, each step
 * able to fail without stopping the run. listHistory and findHistoryRun read folders back through
 * readEntry, which turns to the journal for runs that never finished. pruneHistory keeps only the
 * newest folders, and JournalPair forwards journal calls to two journals.
 */
#include "run/run_history.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "platform/user_folders.h"
#include "run/report.h"

namespace qx {

namespace {

// The names of the files a run folder may hold; the writers below and readEntry meet only through
// these names.
constexpr char kRunFile[] = "run.json";
constexpr char kReportFile[] = "report.json";
constexpr char kLogFile[] = "log.txt";
constexpr char kRestoredFile[] = "restored";

std::string inFolder(const std::string& folder, std::string_view name) {
  return folder + kPathSeparator + std::string(name);
}

// The local time of now, as strftime's format writes it. localtime's result
// is shared by the threads of a process: one at a time.
std::string localTime(std::chrono::system_clock::time_point now, const char* format) {
  static std::mutex mutex;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  char text[64] = {};
  const std::lock_guard<std::mutex> lock(mutex);
  const std::tm* local = std::localtime(&seconds);
  // When there is no local time or the text does not fit in 64 bytes, strftime yields nothing and
  // the fixed fallback is returned, so an id is still made.
  if (local == nullptr || std::strftime(text, sizeof text, format, local) == 0) return "00000000";
  return text;
}

// The id's start time and its number among the runs of the same second, for
// sorting: "20261213-160512-10" comes after "...-9".
std::pair<std::string, int> idOrder(const std::string& id) {
  constexpr size_t kStampSize = 15;  // "YYYYMMDD-HHMMSS"
  // An id without a "-N" suffix counts as number 1, and atoi compares suffixes as numbers: for
  // equal stamps, "-10" gives 10 and "-9" gives 9, so "-10" sorts as newer.
  if (id.size() <= kStampSize + 1 || id[kStampSize] != '-') return {id.substr(0, kStampSize), 1};
  return {id.substr(0, kStampSize), std::atoi(id.c_str() + kStampSize + 1)};
}

bool newerFirst(const std::string& a, const std::string& b) {
  return idOrder(a) > idOrder(b);
}

// A name the history gives its runs: digits and dashes, a start time first.
bool isRunId(const std::string& name) {
  // Checks only the length, a dash at index 8 and the character set, so any 15 digits-and-dashes
  // name with that dash passes; names with dots or separators never do.
  if (name.size() < 15 || name[8] != '-') return false;
  return std::ranges::all_of(name, [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Only lowercase digits decode; odd length or any other character gives nullopt, and an empty
// string decodes to an empty result.
std::optional<std::string> fromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const char* high = std::strchr(kHexDigits, hex[i]);
    const char* low = std::strchr(kHexDigits, hex[i + 1]);
    // strchr also matches the terminating NUL, so a NUL in hex would point at the end of
    // kHexDigits; the '\0' checks reject it.
    if (high == nullptr || low == nullptr || *high == '\0' || *low == '\0') return std::nullopt;
    // Two digits make one byte, high digit first: "a3" gives (10 << 4) | 3 = 163.
    bytes += static_cast<char>(((high - kHexDigits) << 4) | (low - kHexDigits));
  }
  return bytes;
}

nlohmann::json runObject(const HistoryEntry& entry) {
  nlohmann::json run = {{"id", entry.id},
                        {"started", entry.started},
                        {"dialect", entry.dialect},
                        {"directory", displayPath(entry.directory)},
                        {"backup", entry.backup}};
  // The exact bytes of a folder whose name is no UTF-8, to compare with.
  if (pathFromArgument(displayPath(entry.directory)) != entry.directory) {
    // Each byte becomes two lowercase digits, high nibble first, the form fromHex reads back.
    std::string hex;
    for (const unsigned char c : entry.directory) {
      hex += kHexDigits[c >> 4];
      hex += kHexDigits[c & 15];
    }
    run["directoryHex"] = hex;
  }
  // Counts are written only for a finished run; readEntry reads them only when "finished" is true.
  if (entry.finished) {
    run["finished"] = true;
    run["checked"] = entry.counts.checked;
    run["converted"] = entry.counts.converted;
    run["failed"] = entry.counts.failed;
    run["warnings"] = entry.counts.warnings;
    run["hasBackups"] = entry.hasBackups;
  }
  return run;
}

// Stages the whole text, then places it; a failed stage or place returns false, and by default the
// bytes are flushed first.
bool writeWhole(const std::string& path, std::string_view bytes,
                StagedFile::Placing placing = StagedFile::Placing::kFlushFirst) {
  std::optional<StagedFile> staged = stageFile(path, bytes);
  return staged && staged->place(placing);
}

std::string reasonOf(SystemError error) {
  const std::string why = systemErrorText(error);
  // An empty error text adds nothing; otherwise the reason follows a colon, as in "… (root):
  // reason".
  return why.empty() ? std::string() : ": " + why;
}

uint64_t countOf(const nlohmann::json& run, const char* key) {
  const auto field = run.find(key);
  // A missing key or a value that is not an unsigned number (negative, fractional, text) counts as
  // 0.
  return field != run.end() && field->is_number_unsigned() ? field->get<uint64_t>() : 0;
}

std::string stringOf(const nlohmann::json& run, const char* key) {
  const auto field = run.find(key);
  return field != run.end() && field->is_string() ? field->get<std::string>() : std::string();
}

// The run kept in folder, or nullopt when it holds none.
std::optional<HistoryEntry> readEntry(const std::string& folder, const std::string& id) {
  const auto text = readFile(inFolder(folder, kRunFile));
  if (!text) return std::nullopt;
  // Parsing without exceptions gives a discarded value on bad JSON, which the object check turns
  // into nullopt.
  const nlohmann::json run = nlohmann::json::parse(*text, nullptr, false);
  if (!run.is_object()) return std::nullopt;
  HistoryEntry entry;
  entry.id = id;
  entry.folder = folder;
  entry.started = stringOf(run, "started");
  entry.dialect = stringOf(run, "dialect");
  entry.directory = pathFromArgument(stringOf(run, "directory")).value_or(std::string());
  // A decodable, non-empty directoryHex overrides the display path with the exact bytes; a missing
  // key yields an empty decode and keeps the display path.
  if (auto bytes = fromHex(stringOf(run, "directoryHex")); bytes && !bytes->empty()) {
    entry.directory = std::move(*bytes);
  }
  const auto backup = run.find("backup");
  entry.backup = backup != run.end() && *backup == true;
  entry.reportPath = inFolder(folder, kReportFile);
  entry.restored = fileExists(inFolder(folder, kRestoredFile));
  const auto finished = run.find("finished");
  entry.finished = finished != run.end() && *finished == true;
  if (entry.finished) {
    entry.counts = {countOf(run, "checked"), countOf(run, "converted"), countOf(run, "failed"),
                    countOf(run, "warnings")};
    const auto backups = run.find("hasBackups");
    entry.hasBackups = backups != run.end() && *backups == true;
  } else if (const auto journal = readFile(entry.reportPath)) {
    // Killed on the way: its journal tells what it replaced.
    std::string error;
    if (const auto report = parseReport(*journal, &error)) {
      // Only converted and hasBackups come from the journal; checked, failed and warnings stay at
      // their defaults.
      entry.counts.converted = report->rows.size();
      entry.hasBackups =
          std::ranges::any_of(report->rows, [](const RunRow& row) { return !row.backup.empty(); });
    }
  }
  const std::string log = inFolder(folder, kLogFile);
  if (fileExists(log)) entry.logPath = log;
  return entry;
}

// The ids below root, newest first.
std::vector<std::string> runIds(const std::string& root) {
  std::vector<std::string> ids = folderEntries(root);
  std::erase_if(ids, [](const std::string& id) { return !isRunId(id); });
  // The list holds no other names, so every id passed on has the run-id shape.
  std::ranges::sort(ids, newerFirst);
  return ids;
}

}  // namespace

HistoryRecord::HistoryRecord(HistoryEntry entry)
    : entry_(std::move(entry)),
      journal_(entry_.reportPath, entry_.directory, entry_.dialect, entry_.backup) {}

std::unique_ptr<HistoryRecord> HistoryRecord::start(const std::string& root,
                                                    const std::string& directory,
                                                    std::string_view dialect, bool backup,
                                                    std::string* warning,
                                                    std::chrono::system_clock::time_point now) {
  const std::string cannot = "无法写入运行记录 (" + displayPath(root) + ")";
  if (!makeFolders(root)) {
    *warning = cannot + reasonOf(lastSystemError()) + ", 这次转换不会出现在记录中";
    return nullptr;
  }
  HistoryEntry entry;
  entry.started = localTime(now, "%Y-%m-%d %H:%M:%S");
  entry.dialect = std::string(dialect);
  entry.directory = directory;
  entry.backup = backup;
  const std::string stamp = localTime(now, "%Y%m%d-%H%M%S");
  // The first id is the bare stamp, later ones add "-2", "-3" and so on, while a folder of that
  // name already exists.
  for (int number = 1;; ++number) {
    entry.id = number == 1 ? stamp : stamp + '-' + std::to_string(number);
    entry.folder = inFolder(root, entry.id);
    const NewFolder made = makeFolder(entry.folder);
    if (made == NewFolder::kMade) break;
    // Gives up when the folder cannot be made or after 1000 tries in the same second.
    if (made == NewFolder::kFailed || number == 1000) {
      *warning = cannot + reasonOf(lastSystemError()) + ", 这次转换不会出现在记录中";
      return nullptr;
    }
  }
  entry.reportPath = inFolder(entry.folder, kReportFile);
  std::unique_ptr<HistoryRecord> record(new HistoryRecord(entry));
  // Flushed only once the run replaces a script (record): a run that changes
  // nothing needs no record that outlasts a crash, and costs no flush.
  if (!writeWhole(inFolder(entry.folder, kRunFile), runObject(entry).dump(2) + '\n',
                  StagedFile::Placing::kWithoutFlush) ||
      !record->journal_.prepare()) {
    *warning = cannot + reasonOf(lastSystemError()) + ", 这次转换不会出现在记录中";
    // Only run.json is removed; the folder goes only if nothing else is left in it.
    removeFile(inFolder(entry.folder, kRunFile));
    removeEmptyFolder(entry.folder);
    return nullptr;
  }
  // Pruning after the new folder exists makes this run one of the kept ones.
  pruneHistory(root, kHistoryKept);
  return record;
}

bool HistoryRecord::record(const std::vector<RunRow>& rows) {
  // The run's own report (or none) decides; the history only follows. Its
  // run.json is on the disk before the journal names a script to be replaced.
  if (!journalFailed_ && !runOnDisk_) {
    // run.json is flushed once, before the first journal write; if that flush fails, the journal
    // is never written.
    runOnDisk_ = flushWritten(inFolder(entry_.folder, kRunFile));
    journalFailed_ = !runOnDisk_;
  }
  if (!journalFailed_ && !journal_.record(rows)) journalFailed_ = true;
  // Always true: a journal failure only sets journalFailed_, which finish later reports as an
  // incomplete record.
  return true;
}

bool HistoryRecord::retract(const std::vector<RunRow>& rows) {
  // Retract skips the journal once it has failed and, like record, never fails the run.
  if (!journalFailed_ && !journal_.retract(rows)) journalFailed_ = true;
  return true;
}

bool HistoryRecord::finish(const RunResult& result, const std::string& log, std::string* warning) {
  entry_.finished = true;
  entry_.counts = result.counts;
  entry_.hasBackups =
      std::ranges::any_of(result.rows, [](const RunRow& row) { return !row.backup.empty(); });
  const std::string logPath = inFolder(entry_.folder, kLogFile);
  std::optional<StagedFile> report = stageFileFrom(entry_.reportPath, [&](const PieceSink& sink) {
    return writeReport(result, false, entry_.directory, sink);
  });
  // A run that replaced no script leaves nothing to put back: its record is
  // not flushed (a crash may cost the record, never a script).
  const StagedFile::Placing placing =
      result.rows.empty() ? StagedFile::Placing::kWithoutFlush : StagedFile::Placing::kFlushFirst;
  // Stops at the first failure; run.json comes last, so a record reads as finished only after its
  // report and log are placed.
  const bool ok =
      report && report->place(placing) && writeWhole(logPath, log, placing) &&
      writeWhole(inFolder(entry_.folder, kRunFile), runObject(entry_).dump(2) + '\n', placing);
  if (ok) entry_.logPath = logPath;
  // With everything written but an earlier journal failure, the warning carries no reason.
  if (ok && !journalFailed_) return true;
  *warning = "运行记录不完整: " + displayPath(entry_.folder) +
             (ok ? std::string() : reasonOf(lastSystemError()));
  return false;
}

void HistoryRecord::discard() {
  // Every listed entry is removed, then the folder, which stays if anything could not be removed.
  for (const std::string& name : folderEntries(entry_.folder)) {
    removeFile(inFolder(entry_.folder, name));
  }
  removeEmptyFolder(entry_.folder);
}

std::vector<HistoryEntry> listHistory(const std::string& root, const std::string& directory) {
  // An empty directory lists every run; otherwise only runs whose stored directory equals its
  // absolute path byte for byte.
  const std::string wanted = directory.empty() ? std::string() : absolutePath(directory);
  std::vector<HistoryEntry> entries;
  for (const std::string& id : runIds(root)) {
    std::optional<HistoryEntry> entry = readEntry(inFolder(root, id), id);
    if (!entry || (!wanted.empty() && entry->directory != wanted)) continue;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::optional<HistoryEntry> findHistoryRun(const std::string& root, const std::string& id) {
  // An id that is not a run name is refused before it is used to build a path below root.
  if (!isRunId(id)) return std::nullopt;
  return readEntry(inFolder(root, id), id);
}

bool markRestored(const HistoryEntry& entry) {
  // The text is the current local time; readEntry only checks that the file exists.
  return writeWhole(inFolder(entry.folder, kRestoredFile),
                    localTime(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S\n"));
}

size_t pruneHistory(const std::string& root, size_t keep) {
  const std::vector<std::string> ids = runIds(root);
  size_t removed = 0;
  // Ids are newest first, so index keep onward are the oldest; keep of 0 removes all, and only
  // folders actually removed are counted.
  for (size_t i = keep; i < ids.size(); ++i) {
    const std::string folder = inFolder(root, ids[i]);
    for (const std::string& name : folderEntries(folder)) removeFile(inFolder(folder, name));
    if (removeEmptyFolder(folder)) ++removed;
  }
  return removed;
}

JournalPair::JournalPair(RunJournal* first, RunJournal* second) : first_(first), second_(second) {}

bool JournalPair::record(const std::vector<RunRow>& rows) {
  // If the first journal fails, the second is not called for these rows.
  return first_->record(rows) && second_->record(rows);
}

bool JournalPair::retract(const std::vector<RunRow>& rows) {
  return first_->retract(rows) && second_->retract(rows);
}

std::string historyLogText(const std::vector<LogLine>& log, const std::string& summary) {
  std::string text;
  // Each log line with its reason, then the summary, each ended by a newline.
  for (const LogLine& line : log) text += line.withReason() + '\n';
  return text + summary + '\n';
}

}  // namespace qx
