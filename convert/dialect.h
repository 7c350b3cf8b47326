// The three source dialects. Each is defined in one place, its folder
// convert/<id>/: its names, the keywords that make a file its own, the list of
// commands people are shown, and the rule table its converter runs.
#ifndef QX_CONVERT_DIALECT_H_
#define QX_CONVERT_DIALECT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/converter.h"

namespace qx {

// The values are the places in the dialect box of the window.
enum class Dialect { kEsp = 0, kJixian = 1, kGt = 2 };

// Every dialect, in the order of the dialect box of the window.
inline constexpr Dialect kAllDialects[] = {Dialect::kEsp, Dialect::kJixian, Dialect::kGt};

// The order in which `qxconvert rules` lists every dialect's commands: the
// order of the window's first "说明" page, kept because what reads that
// output may rely on it (the window's page now follows kAllDialects). A new
// dialect goes at its end.
inline constexpr Dialect kNotesOrder[] = {Dialect::kEsp, Dialect::kGt, Dialect::kJixian};

// What defines a dialect. Texts are UTF-8.
struct DialectInfo {
  Dialect dialect;
  // As the command line names it: "esp", "jixian" or "gt".
  std::string_view id;
  // The name people see: "ESP脚本", "极限", "GT脚本".
  std::string_view name;
  // The file keywords, separated by "|", in their fixed order. A file is
  // handed to the converter when its text holds any of them anywhere, in any
  // ASCII letter case (see run/keywords.h).
  std::string_view fileKeywords;
  // The file keywords that no other dialect knows: none of the other dialects'
  // file keywords or rule keywords equals one of them, holds one or is held by
  // one (ASCII letter case folded). Separated by "|", in the order of the file
  // keywords. A script that holds one is in this dialect.
  std::string_view ownKeywords;
  // The commands the tool converts, for people to read: one per line,
  // separated by CR LF.
  std::string_view commands;
  // The caption above that list, in the window and in `rules`.
  std::string_view commandsCaption;
  // The steps the converter runs, built on first use.
  const RuleTable& (*rules)();
  // A pass over the whole text before it is cut into lines, whose changes
  // do not count as changes; null for none.
  Text (*prepare)(Text source);
};

// The definition of a dialect; dialect is one of kAllDialects.
const DialectInfo& dialectInfo(Dialect dialect);

// The dialect the command line names id, if any.
std::optional<Dialect> dialectFromId(std::string_view id);

// One command a dialect converts and what it becomes, UTF-8, without the
// spaces that separate them from what follows in a script. becomes is empty
// for a command that is removed.
struct CommandMapping {
  std::string command;
  std::string becomes;
  bool operator==(const CommandMapping&) const = default;
};

// The commands the dialect's rules convert, with what each becomes, in the
// order the rules run; drawn from the rule table itself, so that it cannot
// drift from what is done. A command the dialect's list (`commands`) names in
// other letter case is spelt as the list spells it (the match ignores case).
std::vector<CommandMapping> commandMappings(Dialect dialect);

// A fresh converter of the dialect; messages of its rules go to sink.
std::unique_ptr<Converter> makeConverter(Dialect dialect, MessageSink sink = {});

}  // namespace qx

#endif  // QX_CONVERT_DIALECT_H_
