// The texts the windows show and how they show them, decided once for both
// views: a result row's paths, how a line of the log and a line of a file's
// changes look. Plain data; each view only turns it into its toolkit's
// fonts and colours.
#ifndef QX_APP_CORE_SHOWN_TEXT_H_
#define QX_APP_CORE_SHOWN_TEXT_H_

#include <string>
#include <string_view>

namespace qx {

// `path` relative to the folder `base` when it lies below it ("Envir\a.txt"
// for "D:\服务端\Envir\a.txt" below "D:\服务端" or "D:\服务端\"), else `path`
// whole: the folder itself, a path elsewhere, or an empty base. Either slash
// separates. Both as people read them (UTF-8).
std::string relativePath(std::string_view base, std::string_view path);

// A result row as the list shows it, UTF-8: its file and its backup below the
// folder of its run (empty for no backup), and their full paths for the row's
// tips. A preview's rows show that nothing was written.
struct RowText {
  std::string file;
  std::string backup;
  std::string fullFile;
  std::string fullBackup;
  bool preview = false;
};
// Added below a preview's row tip.
inline constexpr std::string_view kPreviewNote = "（预览，未写入）";

// What a line of the log is: the views show failures and warnings in red and
// the line that opens a run's part of the log in bold.
enum class LogLineKind {
  kInfo,
  kRunStart,  // "—— <time>  <folder> ——"
  kWarning,
  kFailure,
};
inline bool isAlert(LogLineKind kind) {
  return kind == LogLineKind::kWarning || kind == LogLineKind::kFailure;
}

// What a line of a unified diff (see RowChanges::diff) is, by its first
// characters, so that the changes view can colour it.
enum class DiffLine {
  kContext,  // a line both versions have, or a message in place of a diff
  kHeader,   // "--- " or "+++ ": the two versions' names
  kHunk,     // "@@": where the lines below stand
  kRemoved,  // "-": only in the old version
  kAdded,    // "+": only in the new version
  kNote,     // "\": a remark on the line above (no line end)
};
DiffLine diffLineKind(std::string_view line);

}  // namespace qx

#endif  // QX_APP_CORE_SHOWN_TEXT_H_
