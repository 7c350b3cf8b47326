// The line on standard error that shows how far a run has got.
#ifndef QX_CLI_PROGRESS_H_
#define QX_CLI_PROGRESS_H_

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "run/run.h"

namespace qx {

// Draws "已访问 N 个文件, 已转换 M 个: <folder>" in place at the start of one
// terminal line, cut to the terminal's width so that it never wraps, redrawn
// at most every 100 ms and erased by clear(). Meant only for a terminal: it
// moves back with "\r" and erases by writing spaces.
class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // columns: the terminal's width, 0 when unknown (taken as 80).
  ProgressLine(std::ostream& err, int columns, Clock clock = {});
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Redraws the line when the last drawing is at least 100 ms old; the first
  // one comes 100 ms after the start, so that short runs show nothing.
  void update(const RunProgress& progress);

  // Erases the line if it is shown, leaving the cursor at the line's start,
  // so that other output can follow.
  void clear();

 private:
  std::ostream& err_;
  int columns_;
  Clock clock_;
  std::chrono::steady_clock::time_point lastDrawn_;
  int shownWidth_ = 0;  // columns the shown line takes, 0 when none is shown
};

// The columns a UTF-8 text takes on a terminal: two for East Asian wide
// characters, one for the others.
int displayWidth(std::string_view utf8);

// The progress text for a run, at most maxColumns wide: the folder's start
// gives way to "..." when it does not fit.
std::string progressText(const RunProgress& progress, int maxColumns);

}  // namespace qx

#endif  // QX_CLI_PROGRESS_H_
