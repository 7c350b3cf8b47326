// The configuration file paths that lines already in the target dialect name,
// so that a script converted by an earlier run (whose lines the rules now
// leave alone) has its paths checked as on the first run.
#ifndef QX_RUN_TARGET_CONFIG_PATHS_H_
#define QX_RUN_TARGET_CONFIG_PATHS_H_

#include <span>
#include <string_view>
#include <vector>

#include "convert/converter.h"
#include "text/text.h"

namespace qx {

// Each "QXReadConfigFileItem " and "QXWriteConfigFileItem " command of text
// (outside a comment, "QX" exactly so, the rest in any letter case) whose
// first argument is a full Windows path ("D:\..." or "\\server\...") without a
// variable ("<$"), by ascending line (lines end at each LF). Lines that hold
// one of `written` are left out: the rules wrote those in this conversion.
// Each path's name is the relative name ("..\..." or ".\...") that gives it
// from the folder of filePath, when the two share a drive; else empty.
std::vector<ResolvedConfigPath> targetConfigPaths(std::string_view text, const Text& filePath,
                                                  std::span<const ResolvedConfigPath> written);

// The name that resolvePathAgainst(filePath, name) turns into path: ".\" and
// what follows the script's folder, or a "..\" for each folder climbed; empty
// when the two do not share their first piece (the drive).
Text relativeNameOf(const Text& filePath, const Text& path);

}  // namespace qx

#endif  // QX_RUN_TARGET_CONFIG_PATHS_H_
