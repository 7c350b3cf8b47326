// The Envir folders a run is about to convert, found before anything is
// written, so that a folder with several servers, or a server beside a copy
// of its Envir folder, is pointed out: the walk converts every one of them.
#ifndef QX_RUN_ENVIR_FOLDERS_H_
#define QX_RUN_ENVIR_FOLDERS_H_

#include <string>
#include <vector>

namespace qx {

struct EnvirFolder {
  std::string path;  // native, absolute
  // Named otherwise than exactly "Envir" (any letter case): "Envir - 副本",
  // "Envir (2)", "Envir.bak" are the names copies get.
  bool copy = false;
  bool operator==(const EnvirFolder&) const = default;
};

// The top Envir folders below root (native, absolute): folders whose name
// holds "Envir" in any letter case, inside no other such folder, by path.
// Only root itself when its own path holds "Envir" (everything below it is
// converted as one). Links are not followed; a folder that cannot be listed
// is passed over (the walk reports it).
std::vector<EnvirFolder> topEnvirFolders(const std::string& root);

// The warning that names more than one of them (UTF-8).
std::string envirFoldersText(const std::vector<EnvirFolder>& folders);

}  // namespace qx

#endif  // QX_RUN_ENVIR_FOLDERS_H_
