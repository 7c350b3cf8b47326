// Unified diffs of a script before and after its conversion, for people to read.
#ifndef QX_TEXT_UNIFIED_DIFF_H_
#define QX_TEXT_UNIFIED_DIFF_H_

#include <string>
#include <string_view>

#include "text/script_encoding.h"

namespace qx {

// Whether a diff is marked with ANSI colours for a terminal.
enum class Colour { kPlain, kAnsi };

// The unified diff (three lines of context) of two versions of a GBK script,
// headed "--- label" and "+++ label" (label in UTF-8), its hunks as diff -u
// makes them: changes whose context would overlap or touch share a hunk, and
// each run of changes shows its removals before its additions. Lines are
// compared byte for byte, line ends included, and shown decoded to UTF-8
// without their line end; control bytes and bytes that are not GBK are shown
// as "\xNN" escapes, so a script can never drive the terminal. A "\ " note
// follows the changed line that has no line end, and the first changed line
// whose end is LF alone (once per diff), since the difference would not show
// otherwise.
// With Colour::kAnsi, ANSI escapes mark the headers, hunk lines, removals and
// additions. Empty when the two versions are equal.
// A script in another encoding (both versions in it) is decoded in it, and
// its lines shown as the GBK script's would be.
std::string unifiedDiff(std::string_view label, std::string_view before, std::string_view after,
                        Colour colour, ScriptEncoding encoding = ScriptEncoding::kGbk);

}  // namespace qx

#endif  // QX_TEXT_UNIFIED_DIFF_H_
