// The GT脚本 dialect: its definition and its rules.
#ifndef QX_CONVERT_GT_GT_DIALECT_H_
#define QX_CONVERT_GT_GT_DIALECT_H_

#include "convert/dialect.h"

namespace qx {

// Writes "_" after every "S$分割文本" (found in any ASCII letter case) that is
// not already followed by one, as the exact text "S$分割文本_". One pass, linear
// in the length of the text.
Text markSplitResultNames(Text text);

// Rewrites "文本_分割 A B C ..." into "QXExtractString B A S$分割文本 C ...":
// the first two arguments swap places and the array name follows them. With
// fewer than two arguments only the command name is written. No guard.
bool convertTextSplit(Converter& converter);

const DialectInfo& gtDialect();

}  // namespace qx

#endif  // QX_CONVERT_GT_GT_DIALECT_H_
