// The JSON report of a run: what `run --json` prints, what `run --report`
// saves, and what `restore` reads back.
//
//   {"log": [...], "rows": [{"backup": ..., "file": ...}], "status": ...,
//    "warnings": [{"file": ..., "line": N, "path": ..., "kind": "missing-file" or
//                  "missing-folder", "suggestion": ... (when there is one)}]}
//
// with "dryRun": true added for a dry run, whose backups were never made.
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
};

// Reads a report back. Fields other than "rows" and "dryRun" are not looked
// at. nullopt, with a one-line reason for people in *error, when the text is
// not JSON, or "rows" is not a list of objects with the string fields "file"
// (not empty) and "backup", or a "fileHex" or "backupHex" is not hex text.
std::optional<Report> parseReport(std::string_view json, std::string* error);

}  // namespace qx

#endif  // QX_CLI_REPORT_H_
