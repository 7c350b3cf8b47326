/*
 * Maps each Dialect to its definition, and from that definition gives a lookup by command-line id,
 * the list of commands with what each becomes, and a converter. dialectInfo indexes a table of
 * definition functions by the enum's value, so that table must keep the enum's order.
 * commandMappings reads the rule table's steps, turns GBK keywords and replacements into UTF-8,
 * and respells each keyword as the command list does. makeConverter wraps the definition in a
 * DialectConverter.
 */
#include "convert/dialect.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "convert/esp/esp_dialect.h"
#include "convert/gt/gt_dialect.h"
#include "convert/jixian/jixian_dialect.h"
#include "platform/encoding.h"

namespace qx {
namespace {

// A converter that runs a dialect's table.
class DialectConverter final : public Converter {
 public:
  // Keeps only a reference to info, so info must outlive the converter; makeConverter passes the
  // object that dialectInfo returns.
  DialectConverter(const DialectInfo& info, MessageSink sink)
      : Converter(std::move(sink)), info_(info) {}
  const RuleTable& rules() const override { return info_.rules(); }

 protected:
  Text prepare(Text source) const override {
    return info_.prepare ? info_.prepare(std::move(source)) : source;
  }

 private:
  const DialectInfo& info_;
};

}  // namespace

const DialectInfo& dialectInfo(Dialect dialect) {
  // By the value of Dialect.
  static constexpr const DialectInfo& (*kDefinitions[])() = {espDialect, jixianDialect, gtDialect};
  static_assert(std::size(kDefinitions) == std::size(kAllDialects));
  // dialect must be one of kAllDialects because its value is the index, so kGt (2) calls
  // gtDialect; the static_assert checks the count but not the order.
  return kDefinitions[static_cast<size_t>(dialect)]();
}

std::optional<Dialect> dialectFromId(std::string_view id) {
  for (const Dialect d : kAllDialects) {
    if (dialectInfo(d).id == id) return d;
  }
  return std::nullopt;
}

namespace {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Folds only ASCII A to Z; the bytes of GBK characters compare as they are.
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The command as the dialect's list of commands spells it, where the list
// names it in another letter case (a keyword matches in any case): the page
// that shows both shows one spelling.
std::string asListed(std::string command, std::string_view commands) {
  while (!commands.empty()) {
    const size_t end = commands.find("\r\n");
    const std::string_view listed = commands.substr(0, end);
    if (equalIgnoringAsciiCase(listed, command)) return std::string(listed);
    // When no CR LF is left, the rest was the last entry and the loop ends.
    commands.remove_prefix(end == std::string_view::npos ? commands.size() : end + 2);
  }
  return command;
}

}  // namespace

std::vector<CommandMapping> commandMappings(Dialect dialect) {
  // Keywords and replacements carry the space that separates them from the arguments, as in
  // "QXDelMonHp ", and that space is dropped for display.
  const auto shown = [](const Text& gbkText) {
    std::string utf8 = gbkToUtf8Lossy(gbkText);
    while (!utf8.empty() && utf8.back() == ' ') utf8.pop_back();
    return utf8;
  };
  const DialectInfo& info = dialectInfo(dialect);
  std::vector<CommandMapping> mappings;
  for (const Step& step : info.rules().steps()) {
    for (size_t i = 0; i < step.replacements.size() && i < step.keywords.size(); ++i) {
      mappings.push_back(
          {asListed(shown(step.keywords[i]), info.commands), shown(step.replacements[i])});
    }
  }
  return mappings;
}

std::unique_ptr<Converter> makeConverter(Dialect dialect, MessageSink sink) {
  return std::make_unique<DialectConverter>(dialectInfo(dialect), std::move(sink));
}

}  // namespace qx
