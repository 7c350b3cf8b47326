// A line a run logs: what it says, what kind of line it is, and, for a
// failure the system explained, the system's reason. The window shows the
// text alone; the command line sorts lines by kind onto its streams and adds
// the reason.
#ifndef QX_RUN_LOG_LINE_H_
#define QX_RUN_LOG_LINE_H_

#include <string>

namespace qx {

enum class LogKind {
  kInfo,     // what the run did besides its rows (a leftover temporary file removed)
  kFailure,  // something the run could not do: an entry left as it is, or no Envir folder
  kWarning,  // something to check that did not stop a file (a rule's message on a script)
};

struct LogLine {
  LogKind kind = LogKind::kInfo;
  std::string text;    // UTF-8, without a line end
  std::string reason;  // the system's reason in words (UTF-8), empty when none is known

  // The text, then ": " and the reason when there is one.
  std::string withReason() const { return reason.empty() ? text : text + ": " + reason; }
  bool operator==(const LogLine&) const = default;
};

}  // namespace qx

#endif  // QX_RUN_LOG_LINE_H_
