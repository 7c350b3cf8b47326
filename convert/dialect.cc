#include "convert/dialect.h"

#include "convert/esp/esp_converter.h"
#include "convert/gt/gt_converter.h"
#include "convert/jixian/jixian_converter.h"

namespace qx {

std::string_view dialectId(Dialect dialect) {
  switch (dialect) {
    case Dialect::kEsp:
      return "esp";
    case Dialect::kJixian:
      return "jixian";
    case Dialect::kGt:
      return "gt";
  }
  return {};
}

std::optional<Dialect> dialectFromId(std::string_view id) {
  for (Dialect d : {Dialect::kEsp, Dialect::kJixian, Dialect::kGt}) {
    if (dialectId(d) == id) return d;
  }
  return std::nullopt;
}

std::string_view dialectName(Dialect dialect) {
  switch (dialect) {
    case Dialect::kEsp:
      return "ESP脚本";
    case Dialect::kJixian:
      return "极限";
    case Dialect::kGt:
      return "GT脚本";
  }
  return {};
}

std::unique_ptr<Converter> makeConverter(Dialect dialect, MessageSink sink) {
  switch (dialect) {
    case Dialect::kEsp:
      return std::make_unique<EspConverter>(std::move(sink));
    case Dialect::kJixian:
      return std::make_unique<JixianConverter>(std::move(sink));
    case Dialect::kGt:
      return std::make_unique<GtConverter>(std::move(sink));
  }
  return nullptr;
}

}  // namespace qx
