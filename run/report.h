// The JSON report of a run: what `run --json` prints, what `run --report`
// saves, and what `restore` reads back.
//
//   {"log": [...], "rows": [{"backup": ..., "file": ..., "encoding": ..., "written": SUM,
//                            "saved": SUM}],
//    "status": ..., "directory": ...,
//    "warnings": [{"file": ..., "line": N, "path": ..., "kind": "missing-file" or
//                  "missing-folder", "suggestion": ... (when there is one)}]}
//
// with "dryRun": true added for a dry run, whose backups were never made.
// "directory" is the folder the run converted; a SUM, {"size": N, "xxh3":
// "<16 hex digits>"}, tells what the run wrote to the file ("written") and
// what its backup held when made ("saved", only with a backup). Reports
// written before these were kept have neither: they read back without them.
// A row's "encoding" is the one its script was converted and written back in:
// "gbk", "utf-8", "utf-8-bom", "utf-16le" or "utf-16be"; restore needs none.
//
// While a run goes on, `run --report` keeps a journal at the report's place
// instead, one JSON object a line; the report object replaces it at the end.
// Its first line names it:
//
//   {"qxconvert": "journal", "directory": ..., "dialect": ..., "backup": true or false}
//
// and each next line is a row as the report holds it, written (and on the
// disk) before its script is replaced, or the same row with "notWritten": true
// once its script was not replaced after all. A record that could not be
// written whole is cut back, so that every line but a last one cut short by a
// stop is whole.
// Paths are written as they are (any name that is UTF-8, newlines and quotes
// included, as a JSON string); a path that is not UTF-8 is written as people
// read it, with its exact bytes in hex beside it ("fileHex", "backupHex").
#ifndef QX_RUN_REPORT_H_
#define QX_RUN_REPORT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "run/run.h"

namespace qx {

// The report of a finished run of directory, pretty-printed, ending in a line
// end, handed to sink piece by piece (a row at a time), so that the report of
// a large tree is never held whole; false once sink refused a piece.
bool writeReport(const RunResult& result, bool dryRun, const std::string& directory,
                 const PieceSink& sink);

struct Report {
  std::vector<RunRow> rows;
  bool dryRun = false;
  // Read from the journal of a run that did not finish.
  bool unfinished = false;
  // The folder the run converted (native); empty when the report does not say.
  std::string directory;
  // Lines of a journal that were skipped, each said in a few words: "第 N 行不完整，已跳过".
  std::vector<std::string> warnings;
};

// Reads a report, or a journal, back. Fields other than "rows", "dryRun" and
// "directory" are not looked at. nullopt, with a one-line reason for people
// in *error, when the text is not JSON, or "rows" is not a list of objects
// with the string fields "file" (not empty) and "backup", or a "fileHex" or
// "backupHex" is not hex text, or a "written" or "saved" is no SUM. A journal
// gives its rows less those not written. A line of it that holds no object
// (its last, cut short by a stop; one that an older version cut short and
// went on after) is skipped with a warning: the rows of a record cut short
// were never replaced, and what follows the cut is read as a row. A line
// that is an object but no row fails as a report does.
std::optional<Report> parseReport(std::string_view json, std::string* error);

// The journal of a run (see above) at a path: created, in place of whatever
// was there, with the first rows it records.
class ReportJournal : public RunJournal {
 public:
  ReportJournal(std::string path, const std::string& directory, std::string_view dialect,
                bool backup);
  // Writes the journal's first line beside its place, to be put there with
  // the first rows: a folder that takes no new file is found out before any
  // script changes. False (lastSystemError tells why) when it cannot.
  bool prepare();
  bool record(const std::vector<RunRow>& rows) override;
  bool retract(const std::vector<RunRow>& rows) override;

 private:
  const std::string path_;
  std::string head_;                    // the first line, until it is written
  std::optional<StagedFile> prepared_;  // head_ beside the place, until then
};

}  // namespace qx

#endif  // QX_RUN_REPORT_H_
