// One script a run converted: the row the command line prints, the window
// lists, the journal records and a restore undoes.
#ifndef QX_RUN_RUN_ROW_H_
#define QX_RUN_RUN_ROW_H_

#include <optional>
#include <string>

#include "run/content_sum.h"
#include "text/script_encoding.h"

namespace qx {

// One converted file: its native path and its backup's, empty when none was
// made; what the run wrote to it, and what the backup held when it was made;
// and the encoding it was converted in and written back in. The sums are
// unknown for a dry run's rows (and a backup's when there is none), and for
// the rows of a report written before they were kept.
struct RunRow {
  std::string file;
  std::string backup;
  std::optional<ContentSum> written = std::nullopt;
  std::optional<ContentSum> saved = std::nullopt;
  ScriptEncoding encoding = ScriptEncoding::kGbk;
};

}  // namespace qx

#endif  // QX_RUN_RUN_ROW_H_
