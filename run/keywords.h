// The test that decides which files a run hands to a converter, over the
// file keywords each dialect defines (DialectInfo::fileKeywords).
#ifndef QX_RUN_KEYWORDS_H_
#define QX_RUN_KEYWORDS_H_

#include <string_view>

#include "convert/dialect.h"
#include "text/text.h"

namespace qx {

// The dialect's file keywords in GBK, in their fixed order. A file qualifies
// when its text holds any of them anywhere, in any ASCII letter case.
const TextArray& dialectKeywords(Dialect dialect);

// True when text holds one of the dialect's keywords; stops at the first found.
bool mentionsDialect(Dialect dialect, std::string_view text);

}  // namespace qx

#endif  // QX_RUN_KEYWORDS_H_
