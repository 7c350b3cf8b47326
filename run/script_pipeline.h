// What a run does with each script the walk meets: it opens and reads it,
// tests it for the dialect's keywords, converts it, checks the configuration
// paths it names, hands it to the writer (in a dry run too: the writer then
// writes nothing and foresees) and reports what came of it. Every line a run logs goes
// through here, behind the scripts held before it, so that the listener hears
// everything in the walk's order.
#ifndef QX_RUN_SCRIPT_PIPELINE_H_
#define QX_RUN_SCRIPT_PIPELINE_H_

#include <array>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_error.h"
#include "run/batch_writer.h"
#include "run/config_check.h"
#include "run/config_warning.h"
#include "run/failure_reason.h"
#include "run/keyword_survey.h"
#include "run/log_line.h"
#include "run/run.h"
#include "run/run_row.h"
#include "text/script_encoding.h"
#include "text/text.h"

namespace qx {

class ScriptPipeline : private BatchWriterListener {
 public:
  // Scripts of the tree at root (native, absolute), converted as options ask.
  ScriptPipeline(const RunOptions& options, std::string root, RunListener* listener);

  // The walk is about to list the folder at dir.
  void onFolder(const std::string& dir);
  // Converts the script `name` of folder (nullptr: out of reach), whose
  // native path is path; folderId is the folder the walk listed.
  void convert(const std::string& path, const std::string& name, FolderHandle* folder,
               const FileId& folderId);

  // Logs a line, behind the scripts held before it.
  void log(LogKind kind, std::string text, SystemError error = {});
  // Logs that the entry at path was left as it is, and why.
  void logFailure(const std::string& path, FailureReason reason, SystemError error = {});
  // Adds a line to the result and tells the listener without counting it: an
  // outcome of the run's own, not of an entry.
  void tellUncounted(const LogLine& line);

  // Writes everything held and tells all that waited.
  void finish();
  // After finish: puts the scripts counted for each dialect in the result and
  // warns of each other dialect whose own commands some scripts hold.
  void logDialectHints();
  // The rows and lines so far; counts are filled in by takeResult.
  RunResult& result() { return result_; }
  // The result, counted.
  RunResult takeResult();

 private:
  void readAndConvert(const std::string& path, const std::string& name, ReadableFile& file,
                      const FolderHandle& folder, const FileId& folderId);
  std::optional<Text> serverPath(const std::string& path) const;
  void reportConverted(const RunRow& row, const Text& before, const Text& converted);
  void logWarning(const ConfigWarning& warning);
  void noteSurvey(const KeywordSurvey& survey);
  void checkUnconverted(const std::string& path, std::string_view text);
  std::vector<DialectCount> dialectCounts() const;
  // What a script's row tells besides what the writer does with it.
  struct Held {
    std::string path;
    std::vector<ConfigWarning> warnings;
    ScriptEncoding encoding = ScriptEncoding::kGbk;
  };
  // What waits for the row of the script at path, taken out.
  Held takeHeld(const std::string& path);
  // Adds the line to the result, counts it and tells the listener.
  void emit(const LogLine& line);

  // What the writer tells, in the walk's order.
  void onWritten(const RunRow& row, const Text& before, const Text& converted) override;
  void onFailed(const std::string& path, FailureReason reason, SystemError error) override;
  void onLine(const LogLine& line) override;

  const RunOptions& options_;
  const std::string root_;
  RunListener* listener_;
  RunResult result_;
  RunProgress progress_;
  // Every script is read into this one buffer, which grows to the largest.
  std::string readBuffer_;
  std::optional<Text> serverDirGbk_;  // the server's path of root_, in GBK
  bool serverDirIsRoot_ = false;      // it ends in "\" (a drive's root such as "D:\")
  std::optional<ConfigPathCheck> configCheck_;
  uint64_t fixed_ = 0;  // configuration paths mended, as RunCounts::fixed
  // Scripts that hold each dialect's own keywords (by its value), in all and
  // by the index of the own keyword each first held.
  std::array<uint64_t, std::size(kAllDialects)> dialectScripts_ = {};
  std::array<std::vector<uint64_t>, std::size(kAllDialects)> keywordScripts_;
  // The warnings of scripts left as they are, told and not yet through onLine.
  std::deque<ConfigWarning> told_;
  // What the rows of scripts held by the writer tell besides the writer's
  // outcome, in the order they were held; only scripts that have warnings or
  // are not GBK.
  std::deque<Held> held_;
  // The handle of its own the writer is given for the scripts of the folder
  // being walked; none until one of them is held.
  WriterFolder writerFolder_;
  // Last: it ends (writing what it was given) before the rest goes.
  BatchWriter writer_;
};

}  // namespace qx

#endif  // QX_RUN_SCRIPT_PIPELINE_H_
