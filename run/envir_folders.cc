/*
 * Finds the top folders below a root whose names hold "Envir", and builds the warning that lists
 * them. The walk is depth-first, over an explicit stack of pending folders, and stops descending
 * at each match. A match not named exactly Envir is marked as a copy.
 */
#include "run/envir_folders.h"

#include <algorithm>
#include <utility>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "text/text.h"

namespace qx {
namespace {

// The name as the server sees it, so that multi-byte characters are stepped
// over as the walk's own test does.
bool holdsEnvir(const std::string& name) {
  // A name with no GBK form is searched as its native bytes.
  return findText(nativeToGbk(name).value_or(name), "Envir", Case::kFold) != -1;
}

bool isExactlyEnvir(const std::string& name) {
  return name.size() == 5 && findText(name, "Envir", Case::kFold) == 1;
}

std::string withSeparator(const std::string& dir) {
  return endsWithSeparator(dir) ? dir : dir + kPathSeparator;
}

}  // namespace

std::vector<EnvirFolder> topEnvirFolders(const std::string& root) {
  // No walk here: the root itself is the one folder, never marked as a copy.
  if (holdsEnvir(root)) return {{root, false}};
  std::vector<EnvirFolder> found;
  std::vector<std::string> pending = {root};
  while (!pending.empty()) {
    const std::string dir = withSeparator(pending.back());
    pending.pop_back();
    DirectorySearch search;
    for (std::string name = search.findFile(dir + "*.*", kAttrMask | kAttrNormal); !name.empty();
         name = search.findFile("", kAttrMask | kAttrNormal)) {
      const int attrs = search.entryAttributes();
      // Dot entries, links, entries whose attributes cannot be read (-1) and non-folders are
      // skipped, so a link to a folder is never entered.
      if (name == "." || name == ".." || search.entryIsLink() || attrs == -1 ||
          !(attrs & kAttrDirectory)) {
        continue;
      }
      // A match is recorded but not pushed, so an Envir folder nested inside another is never
      // reported.
      if (holdsEnvir(name)) {
        found.push_back({dir + name, !isExactlyEnvir(name)});
      } else {
        pending.push_back(dir + name);
      }
    }
  }
  // The stack order of the walk fixes no order of its own, so the results are sorted by the bytes
  // of their paths.
  std::sort(found.begin(), found.end(),
            [](const EnvirFolder& a, const EnvirFolder& b) { return a.path < b.path; });
  return found;
}

std::string envirFoldersText(const std::vector<EnvirFolder>& folders) {
  std::string text = "找到 " + std::to_string(folders.size()) + " 个 Envir 文件夹: ";
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) text += "、";
    text += displayPath(folders[i].path);
    if (folders[i].copy) text += " (名字不是 Envir，像是副本)";
  }
  return text;
}

}  // namespace qx
