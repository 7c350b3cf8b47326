#include "run/pending_backups.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "run/batch_writer.h"

namespace qx {
namespace {

// The root with its separator: what the note's paths are relative to.
std::string prefixOf(const std::string& root) {
  return endsWithSeparator(root) ? root : root + kPathSeparator;
}

std::string notePath(const std::string& root) {
  return prefixOf(root).append(kPendingBackupsName);
}

// No path holds a NUL byte: it ends each one, whatever bytes the names hold.
constexpr char kEnd = '\0';

// True for a path below the top that stays below it: not absolute, no ".." step.
bool staysBelow(std::string_view relative) {
  if (relative.empty() || relative[0] == '/' || relative[0] == kPathSeparator) return false;
  for (size_t at = relative.find(".."); at != std::string_view::npos;
       at = relative.find("..", at + 1)) {
    const bool starts = at == 0 || relative[at - 1] == '/' || relative[at - 1] == kPathSeparator;
    const size_t after = at + 2;
    const bool ends =
        after == relative.size() || relative[after] == '/' || relative[after] == kPathSeparator;
    if (starts && ends) return false;
  }
  return relative.find(':') == std::string_view::npos || kPathSeparator == '/';
}

}  // namespace

bool notePendingBackups(const std::string& root, const std::vector<std::string>& backups) {
  const std::string prefix = prefixOf(root);
  std::string note;
  for (const std::string& backup : backups) {
    if (!backup.starts_with(prefix)) continue;
    note.append(backup, prefix.size()).push_back(kEnd);
  }
  // Written beside and flushed before it takes the name: a note is whole or absent.
  std::optional<StagedFile> staged = stageFile(notePath(root), note);
  return staged && staged->place();
}

void clearPendingBackups(const std::string& root) {
  removeFile(notePath(root));
}

namespace {

// A note's write cut short leaves its temporary file at the top of the tree,
// where the walk, which removes such files in Envir folders only, may never
// come. Only the holder of the lock may remove them: another run's may be
// under way.
void removeTemporaryFiles(const std::string& root) {
  const std::string dir = prefixOf(root);
  std::vector<std::string> names;
  DirectorySearch search;
  for (Text name = search.findFile(dir + "*.*", kAttrMask | kAttrNormal); !name.empty();
       name = search.findFile("", kAttrMask | kAttrNormal)) {
    const int attrs = search.entryAttributes();
    if (isTemporaryFileName(name) && attrs != -1 && !(attrs & kAttrDirectory)) {
      names.push_back(std::move(name));
    }
  }
  for (const std::string& name : names) removeFile(dir + name);
}

// Opens the folder that holds the entry `relative` (a path below root that
// stays below it) from root down, each folder through its parent's handle,
// never through a link: a folder swapped for a link cannot lead a clean-up
// out of the tree. Nullopt when a folder on the way cannot be opened so.
std::optional<FolderHandle> openFolderOf(const std::string& root, std::string_view relative) {
  const std::string separators = {'/', kPathSeparator};
  std::optional<FolderHandle> folder = FolderHandle::open(root);
  std::string path = prefixOf(root);
  for (size_t slash = relative.find_first_of(separators); folder && slash != std::string_view::npos;
       slash = relative.find_first_of(separators)) {
    const std::string name(relative.substr(0, slash));
    relative.remove_prefix(slash + 1);
    if (name.empty() || name == ".") continue;
    path.append(name);
    folder = folder->openChild(name, path);
    path.push_back(kPathSeparator);
  }
  return folder;
}

// The content of the regular file `name` of folder, a link never followed.
std::optional<Bytes> readAt(const FolderHandle& folder, const std::string& name,
                            const std::string& path) {
  std::optional<ReadableFile> file = folder.openFile(name, path);
  if (!file || !file->status().regular) return std::nullopt;
  return file->read();
}

}  // namespace

size_t cleanPendingBackups(const std::string& root) {
  removeTemporaryFiles(root);
  const std::string path = notePath(root);
  if (!isPlainFile(path)) return 0;
  const std::optional<Bytes> note = readFile(path);
  if (!note) return 0;
  const std::string prefix = prefixOf(root);
  size_t removed = 0;
  size_t start = 0;
  // A piece without its end was never noted whole; it is left alone.
  for (size_t end = note->find(kEnd); end != Bytes::npos;
       start = end + 1, end = note->find(kEnd, start)) {
    const std::string_view relative = std::string_view(*note).substr(start, end - start);
    if (!staysBelow(relative)) continue;
    const std::string backup = prefix + std::string(relative);
    const size_t bak = backup.rfind(".bak");
    if (bak == std::string::npos) continue;
    const std::string script = backup.substr(0, bak);
    if (!isNumberedBackupOf(script, backup)) continue;
    const std::optional<FolderHandle> folder = openFolderOf(root, relative);
    if (!folder) continue;
    const std::string folderPath = parentFolder(backup);
    const size_t cut = folderPath.size() + (endsWithSeparator(folderPath) ? 0 : 1);
    const std::string backupName = backup.substr(cut);
    const std::string scriptName = script.substr(cut);
    const auto kept = readAt(*folder, backupName, backup);
    const auto now = readAt(*folder, scriptName, script);
    if (kept && now && *kept == *now && folder->removeFile(backupName, backup)) ++removed;
  }
  removeFile(path);
  return removed;
}

}  // namespace qx
