#include "convert/dialect.h"

#include <cstddef>
#include <iterator>
#include <span>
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
  return kDefinitions[static_cast<size_t>(dialect)]();
}

std::optional<Dialect> dialectFromId(std::string_view id) {
  for (const Dialect d : kAllDialects) {
    if (dialectInfo(d).id == id) return d;
  }
  return std::nullopt;
}

std::vector<CommandMapping> commandMappings(Dialect dialect) {
  const auto shown = [](const Text& gbkText) {
    std::string utf8 = gbkToUtf8Lossy(gbkText);
    while (!utf8.empty() && utf8.back() == ' ') utf8.pop_back();
    return utf8;
  };
  std::vector<CommandMapping> mappings;
  for (const Step& step : dialectInfo(dialect).rules().steps()) {
    for (size_t i = 0; i < step.replacements.size() && i < step.keywords.size(); ++i) {
      mappings.push_back({shown(step.keywords[i]), shown(step.replacements[i])});
    }
  }
  return mappings;
}

std::unique_ptr<Converter> makeConverter(Dialect dialect, MessageSink sink) {
  return std::make_unique<DialectConverter>(dialectInfo(dialect), std::move(sink));
}

}  // namespace qx
