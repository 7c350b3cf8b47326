#ifndef QX_CONVERT_JIXIAN_JIXIAN_CONVERTER_H_
#define QX_CONVERT_JIXIAN_JIXIAN_CONVERTER_H_

#include "convert/converter.h"

namespace qx {

class JixianConverter : public Converter {
 public:
  using Converter::Converter;
  const RuleTable& rules() const override;
};

}  // namespace qx

#endif  // QX_CONVERT_JIXIAN_JIXIAN_CONVERTER_H_
