// Why a run leaves a file or a folder as it is. Each reason is told in the
// log after the path it concerns, always by the one text failureText gives.
#ifndef QX_RUN_FAILURE_REASON_H_
#define QX_RUN_FAILURE_REASON_H_

#include <string_view>

namespace qx {

enum class FailureReason {
  kUnreachable,         // listed, but gone or out of reach since
  kCannotOpenFolder,    // a folder that cannot be listed
  kFolderNameNotGbk,    // a folder whose path has no GBK form, not entered
  kScriptNameNotGbk,    // a script whose path has no GBK form, not converted
  kOutOfMemory,         // a script too large for the memory there is
  kReadFailed,          // a script that cannot be read
  kHoldsNul,            // a script holding a NUL byte, which would cut it short
  kBackupFailed,        // the backup could not be made or flushed
  kWriteFailed,         // the new content could not be written or put in place
  kChangedMeanwhile,    // someone changed, replaced or removed it since its read
  kLeftoverNotRemoved,  // a temporary file of a cut-short write that stays
  kJournalFailed,       // the report could not name it first, so it was not written
  kIsLink,              // a script that is a symbolic link, never read or written through
  kCannotEncodeBack,    // a converted script whose result has no form in its encoding
  kNotRegular,          // a FIFO, a device, a socket named like a script: never opened
};

// The text told after the path (UTF-8, with its leading space).
std::string_view failureText(FailureReason reason);

}  // namespace qx

#endif  // QX_RUN_FAILURE_REASON_H_
