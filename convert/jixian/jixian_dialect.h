// The 极限 dialect: its definition and its rules.
#ifndef QX_CONVERT_JIXIAN_JIXIAN_DIALECT_H_
#define QX_CONVERT_JIXIAN_JIXIAN_DIALECT_H_

#include "convert/dialect.h"

namespace qx {

const DialectInfo& jixianDialect();

}  // namespace qx

#endif  // QX_CONVERT_JIXIAN_JIXIAN_DIALECT_H_
