// A configuration file path that a converted script names and that points
// nowhere on this machine, or one the run wrote in place of such a path.
#ifndef QX_RUN_CONFIG_WARNING_H_
#define QX_RUN_CONFIG_WARNING_H_

#include <cstdint>
#include <optional>
#include <string>

namespace qx {

// The file a command reads is missing, or the folder of the file a command
// writes. Told in the log after the script's row.
struct ConfigWarning {
  std::string file;   // the script's native path
  uint64_t line = 0;  // 1-based, in the converted script
  std::string path;   // UTF-8, as written in the script
  // kFixed: the path was missing and was written as its suggestion instead;
  // path is what was written, from what the rule would have written.
  enum class Kind { kMissingFile, kMissingFolder, kFixed } kind = Kind::kMissingFile;
  // The one existing file the same name names from a folder one level below
  // the Envir folder, in the same form as path.
  std::optional<std::string> suggestion;
  std::string from = {};  // kFixed only: the path the rule would have written

  bool operator==(const ConfigWarning&) const = default;
};

}  // namespace qx

#endif  // QX_RUN_CONFIG_WARNING_H_
