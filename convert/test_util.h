// Helpers for converter tests: scripts and results written in UTF-8.
#ifndef QX_CONVERT_TEST_UTIL_H_
#define QX_CONVERT_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "convert/dialect.h"
#include "convert/rules.h"
#include "platform/encoding.h"

namespace qx::test {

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

// A converter whose rules a test gives, owned or shared.
class TableConverter : public Converter {
 public:
  explicit TableConverter(std::vector<Step> steps, MessageSink sink = {})
      : Converter(std::move(sink)),
        owned_(std::make_unique<RuleTable>(std::move(steps))),
        table_(owned_.get()) {}
  explicit TableConverter(const RuleTable& table, MessageSink sink = {})
      : Converter(std::move(sink)), table_(&table) {}
  const RuleTable& rules() const override { return *table_; }

 private:
  std::unique_ptr<RuleTable> owned_;
  const RuleTable* table_;
};

// Stands in for a dialect's rules where a test needs a known change that does
// not hang on the dialects' tables: "DelMonHp " (an ESP keyword, so files
// qualify) renamed to "QXDelMonHp " with the QX guard.
inline const RuleTable& renamingRules() {
  static const RuleTable kRules({renameStep("rename", "DelMonHp ", "QXDelMonHp ", kQxGuard)});
  return kRules;
}

}  // namespace qx::test

#endif  // QX_CONVERT_TEST_UTIL_H_
