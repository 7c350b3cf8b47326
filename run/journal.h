// What a run tells, on the side, of the scripts it is about to replace: the
// record that lets a run that was stopped short be undone.
#ifndef QX_RUN_JOURNAL_H_
#define QX_RUN_JOURNAL_H_

#include <string>
#include <vector>

#include "text/script_encoding.h"

namespace qx {

// One converted file: its native path and its backup's, empty when none was
// made, and the encoding it was converted in and written back in.
struct RunRow {
  std::string file;
  std::string backup;
  ScriptEncoding encoding = ScriptEncoding::kGbk;
};

// Named the scripts of each batch before any of them changes, on the writer's
// thread (one call at a time). Every script a run replaces is named by a
// record that reached the disk first; a script named and then not replaced
// is named again by a retraction.
class RunJournal {
 public:
  virtual ~RunJournal() = default;
  // Records the rows of scripts about to be replaced, on the disk when it
  // returns. False when it could not: none of them is replaced then.
  virtual bool record(const std::vector<RunRow>& rows) = 0;
  // Records that the rows, recorded before, were not replaced after all; their
  // backups are removed next.
  virtual void retract(const std::vector<RunRow>& rows) = 0;
};

}  // namespace qx

#endif  // QX_RUN_JOURNAL_H_
