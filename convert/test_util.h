// Helpers for converter tests: scripts and results written in UTF-8.
#ifndef QX_CONVERT_TEST_UTIL_H_
#define QX_CONVERT_TEST_UTIL_H_

#include <string>
#include <vector>

#include "convert/dialect.h"
#include "text/encoding.h"

namespace qx::testing {

inline constexpr char kScriptPath[] = "D:\\服务端\\Envir\\脚本\\商人.txt";

struct Converted {
  std::string text;              // UTF-8; empty when no rule reported a change
  std::vector<std::string> log;  // UTF-8 messages, line ends kept
};

// Converts a UTF-8 script (lines joined by "\r\n") as the dialect's converter does.
inline Converted convertUtf8(Dialect dialect, const std::string& script,
                             const std::string& path = kScriptPath) {
  Converted result;
  auto converter = makeConverter(
      dialect, [&result](const Text& message) { result.log.push_back(gbkToUtf8Lossy(message)); });
  result.text = gbkToUtf8Lossy(converter->convert(gbk(script), gbk(path)));
  return result;
}

// Converts one line; gives the line back as it comes out, or unchanged when no
// rule reported a change. A line that gains assignment lines comes back with them,
// joined by "\r\n".
inline std::string convertLine(Dialect dialect, const std::string& line,
                               const std::string& path = kScriptPath) {
  const std::string out = convertUtf8(dialect, line, path).text;
  if (out.empty()) return line;
  return out.substr(0, out.size() - 2);
}

struct LineCase {
  std::string in;
  std::string out;
};

}  // namespace qx::testing

#endif  // QX_CONVERT_TEST_UTIL_H_
