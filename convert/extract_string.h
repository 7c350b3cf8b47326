// The split command shared by the ESP and 极限 dialects.
#ifndef QX_CONVERT_EXTRACT_STRING_H_
#define QX_CONVERT_EXTRACT_STRING_H_

#include "convert/converter.h"

namespace qx {

// Rewrites "ExtractString text sep var1 var2 ..." (any letter case, outside a
// comment, not after "QX") into "QXExtractString text sep S$分割结果数组N" and
// inserts "mov varK <$STR(S$分割结果数组N_K)>" after it for each variable, each
// ending as the command's line does. N counts the commands of the file from 1,
// a command with fewer than two arguments included (its line stays as it was).
// The comment is dropped. Inserted lines are visited too. True when any
// command was met.
bool convertExtractString(Converter& converter);

// The driver step of convertExtractString.
Step extractStringStep();

}  // namespace qx

#endif  // QX_CONVERT_EXTRACT_STRING_H_
