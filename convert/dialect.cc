#include "convert/dialect.h"

#include <iterator>

#include "convert/esp/esp_dialect.h"
#include "convert/gt/gt_dialect.h"
#include "convert/jixian/jixian_dialect.h"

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

std::unique_ptr<Converter> makeConverter(Dialect dialect, MessageSink sink) {
  return std::make_unique<DialectConverter>(dialectInfo(dialect), std::move(sink));
}

}  // namespace qx
