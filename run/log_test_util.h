// For tests of what a run logs.
#ifndef QX_RUN_LOG_TEST_UTIL_H_
#define QX_RUN_LOG_TEST_UTIL_H_

#include <string>
#include <vector>

#include "run/log_line.h"

namespace qx::test {

// The lines' texts, as the window shows them.
inline std::vector<std::string> logTexts(const std::vector<LogLine>& log) {
  std::vector<std::string> texts;
  for (const LogLine& line : log) texts.push_back(line.text);
  return texts;
}

// The lines as the command line shows them: with the system's reason.
inline std::vector<std::string> logWithReasons(const std::vector<LogLine>& log) {
  std::vector<std::string> shown;
  for (const LogLine& line : log) shown.push_back(line.withReason());
  return shown;
}

}  // namespace qx::test

#endif  // QX_RUN_LOG_TEST_UTIL_H_
