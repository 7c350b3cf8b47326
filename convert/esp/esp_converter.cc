/*
 * EspConverter::steps returns an empty, function-local static step list.
 */
#include "convert/esp/esp_converter.h"

#include <vector>

#include "convert/rules.h"

namespace qx {

std::span<const Converter::Step> EspConverter::steps() const {
  static const std::vector<Step> kSteps = {};
  return kSteps;
}

}  // namespace qx
