// The folders the program keeps for the user who runs it, and the few folder
// operations their upkeep needs: make one, list one, remove an empty one.
#ifndef QX_PLATFORM_USER_FOLDERS_H_
#define QX_PLATFORM_USER_FOLDERS_H_

#include <optional>
#include <string>
#include <vector>

namespace qx {

// The environment variable that, when set and not empty, names the run
// history's folder in place of the user's own (tests set it, so that they
// never write into the home of whoever runs them).
inline constexpr char kHistoryFolderVariable[] = "QXCONVERT_HISTORY_DIR";

// The native path of the folder that keeps the history of runs: the variable
// above when set; else on Windows "%LOCALAPPDATA%\qxconvert\runs", elsewhere
// "$XDG_STATE_HOME/qxconvert/runs" ("~/.local/state/qxconvert/runs" when
// XDG_STATE_HOME is unset or not absolute). Not made here. nullopt when the
// system names no such place (no home, a name with no native form).
std::optional<std::string> runHistoryFolder();

enum class NewFolder { kMade, kExists, kFailed };

// Makes the folder path, whose parent is there already. kExists when an entry
// of that name is there (made by no one else in between: the caller may take
// a folder it made as its own); kFailed, with lastSystemError, otherwise.
NewFolder makeFolder(const std::string& path);

// Makes path and each missing folder above it. True when it is a folder now.
bool makeFolders(const std::string& path);

// The names of the entries of a folder ("." and ".." left out), in no
// particular order; empty when it cannot be listed.
std::vector<std::string> folderEntries(const std::string& path);

// Removes an empty folder. False when it could not (it holds entries, it is
// gone, it is no folder).
bool removeEmptyFolder(const std::string& path);

}  // namespace qx

#endif  // QX_PLATFORM_USER_FOLDERS_H_
