// The ESP脚本 dialect: its definition and its rules.
#ifndef QX_CONVERT_ESP_ESP_DIALECT_H_
#define QX_CONVERT_ESP_ESP_DIALECT_H_

#include "convert/dialect.h"

namespace qx {

const DialectInfo& espDialect();

}  // namespace qx

#endif  // QX_CONVERT_ESP_ESP_DIALECT_H_
