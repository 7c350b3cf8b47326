/*
 * Declares GtConverter, a Converter that inherits its constructors and overrides steps.
 */
#ifndef QX_CONVERT_GT_GT_CONVERTER_H_
#define QX_CONVERT_GT_GT_CONVERTER_H_

#include "convert/converter.h"

namespace qx {

class GtConverter : public Converter {
 public:
  using Converter::Converter;
  std::span<const Step> steps() const override;
};

}  // namespace qx

#endif  // QX_CONVERT_GT_GT_CONVERTER_H_
