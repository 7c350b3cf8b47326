/*
 * GtConverter::steps returns an empty, function-local static step list.
 */
#include "convert/gt/gt_converter.h"

#include <vector>

#include "convert/rules.h"

namespace qx {

std::span<const Converter::Step> GtConverter::steps() const {
  static const std::vector<Step> kSteps = {};
  return kSteps;
}

}  // namespace qx
