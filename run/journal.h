// What a run tells, on the side, of the scripts it is about to replace: the
// record that lets a run that was stopped short be undone.
#ifndef QX_RUN_JOURNAL_H_
#define QX_RUN_JOURNAL_H_

#include <vector>

#include "run/run_row.h"

namespace qx {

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
  // backups are removed next, only when it returns true: a row that names a
  // backup is never left naming one that is gone.
  virtual bool retract(const std::vector<RunRow>& rows) = 0;
};

}  // namespace qx

#endif  // QX_RUN_JOURNAL_H_
