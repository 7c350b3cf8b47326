// The keyword arrays that decide which files a run hands to a converter.
#ifndef QX_RUN_KEYWORDS_H_
#define QX_RUN_KEYWORDS_H_

#include "convert/dialect.h"
#include "text/text.h"

namespace qx {

// The dialect's keywords in GBK, in their fixed order. A file qualifies when
// its text holds any of them anywhere, in any ASCII letter case.
const TextArray& dialectKeywords(Dialect dialect);

// True when text holds one of the dialect's keywords; stops at the first found.
bool mentionsDialect(Dialect dialect, std::string_view text);

// The commands the tool converts for the dialect, for people to read: one per
// line, separated by CR LF, in UTF-8.
std::string_view supportedCommands(Dialect dialect);

}  // namespace qx

#endif  // QX_RUN_KEYWORDS_H_
