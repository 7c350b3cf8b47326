// The JSON report of a run: what `run --json` prints, what `run --report`
// saves, and what `restore` reads back.
//
//   {"log": [...], "rows": [{"backup": ..., "file": ..., "encoding": ...}], "status": ...,
//    "warnings": [{"file": ..., "line": N, "path": ..., "kind": "missing-file" or
//                  "missing-folder", "suggestion": ... (when there is one)}]}
//
// with "dryRun": true added for a dry run, whose backups were never made. A
// row's "encoding" is the one its script was converted and written back in:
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
// once its script was not replaced after all.
// Paths are written as they are (any name that is UTF-8, newlines and quotes
// included, as a JSON string); a path that is not UTF-8 is written as people
// read it, with its exact bytes in hex beside it ("fileHex", "backupHex").
#ifndef QX_CLI_REPORT_H_
#define QX_CLI_REPORT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"

namespace qx {

// The report of a finished run, pretty-printed, ending in a line end.
std::string reportJson(const RunResult& result, bool dryRun);

struct Report {
  std::vector<RunRow> rows;
  bool dryRun = false;
  // Read from the journal of a run that did not finish.
  bool unfinished = false;
};

// Reads a report, or a journal, back. Fields other than "rows" and "dryRun"
// are not looked at. nullopt, with a one-line reason for people in *error,
// when the text is not JSON, or "rows" is not a list of objects with the
// string fields "file" (not empty) and "backup", or a "fileHex" or
// "backupHex" is not hex text. A journal gives its rows less those not
// written; it is read up to its last whole line (a run stopped while writing
// one never replaced that line's script), and fails as a report does for a
// line before that which is no row.
std::optional<Report> parseReport(std::string_view json, std::string* error);

// The journal of a run (see above) at a path: created, in place of whatever
// was there, with the first rows it records.
class ReportJournal : public RunJournal {
 public:
  ReportJournal(std::string path, const std::string& directory, std::string_view dialect,
                bool backup);
  bool record(const std::vector<RunRow>& rows) override;
  void retract(const std::vector<RunRow>& rows) override;

 private:
  const std::string path_;
  std::string head_;  // the first line, until it is written
};

}  // namespace qx

#endif  // QX_CLI_REPORT_H_
