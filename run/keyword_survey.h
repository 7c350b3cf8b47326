// What the keyword test learns of a script in its one pass over the text:
// whether the chosen dialect's converter is wanted, whether lines already in
// the target dialect name configuration files (so that they are checked on
// every run), and which other dialect's own commands the script holds (so that
// a wrong choice of dialect is pointed out).
#ifndef QX_RUN_KEYWORD_SURVEY_H_
#define QX_RUN_KEYWORD_SURVEY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/dialect.h"
#include "text/text.h"

namespace qx {

// The keywords of a dialect's file keywords that no other dialect knows
// (DialectInfo::ownKeywords), in GBK.
const TextArray& ownKeywords(Dialect dialect);

struct KeywordSurvey {
  // The text holds one of the chosen dialect's file keywords (mentionsDialect).
  bool mentionsDialect = false;
  // The text holds "QXReadConfigFileItem " or "QXWriteConfigFileItem ".
  bool namesTargetConfigItems = false;
  // For each dialect (by its value), the index in ownKeywords of the first
  // of its own keywords the text holds, not right behind "QX" (a line
  // converted already holds its old name there).
  std::array<std::optional<size_t>, std::size(kAllDialects)> own = {};
};

// The survey of a text for a run in the chosen dialect.
KeywordSurvey surveyScript(Dialect chosen, std::string_view text);

// How many scripts of a run's tree hold a dialect's own keywords
// (ownKeywords).
struct DialectCount {
  Dialect dialect = Dialect::kEsp;
  uint64_t scripts = 0;
  // The own keyword the most of those scripts hold (UTF-8); empty when none does.
  std::string example;
  bool operator==(const DialectCount&) const = default;
};

// Whether the counts of a run in the chosen dialect (one per dialect, any
// order) point to another dialect: its own commands are in as many scripts as
// the chosen one's or more, and in one at least. A tree in the chosen dialect
// may hold a stray command of another; that alone is no reason to ask.
bool pointsElsewhere(const DialectCount& other, const DialectCount& chosen);

// The warning that scripts hold another dialect's own commands (UTF-8).
std::string dialectHintText(const DialectCount& count);

}  // namespace qx

#endif  // QX_RUN_KEYWORD_SURVEY_H_
