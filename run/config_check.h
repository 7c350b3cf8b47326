// The check of the configuration file paths a conversion wrote: each path the
// configuration item rules resolved from a relative name is looked for on this
// machine, as the game server would look for it.
#ifndef QX_RUN_CONFIG_CHECK_H_
#define QX_RUN_CONFIG_CHECK_H_

#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/converter.h"
#include "run/config_warning.h"
#include "text/text.h"

namespace qx {

// Checks the paths of the scripts of one run. It only looks: nothing is
// created or changed. What it learns of the file system is kept for the run,
// so that a path named on many lines is looked for once.
class ConfigPathCheck {
 public:
  // root: the chosen directory (native, absolute). serverDir: the Windows path
  // of root on the game server (GBK, without a trailing "\" unless it is a
  // drive's root, as serverDirIsRoot tells), when one was given; else paths
  // are those of windowsPathOf.
  ConfigPathCheck(std::string root, std::optional<Text> serverDir, bool serverDirIsRoot);

  // The warnings for the paths noted in the conversion of the script at the
  // native path `file`, whose path on the server is filePath, by line. A read
  // command's file must exist, a write command's folder. A path that names no
  // place on this machine is not checked. A mended path is told as kFixed. A
  // path noted without a name gets no suggestion.
  std::vector<ConfigWarning> check(const std::string& file, const Text& filePath,
                                   std::span<const ResolvedConfigPath> paths);

  // The path to write in place of a path the rules resolved for the script
  // whose path on the server is filePath: when it names nothing the server can
  // use (a read: no file; a write: no folder) and one folder below the
  // script's Envir folder gives the only path that does (see suggestion), that
  // path; else nullopt.
  std::optional<Text> mend(const Text& filePath, const ResolvedConfigPath& path);

  // The native path of a path on the server; nullopt when it names no place
  // on this machine (outside the server directory, another drive).
  std::optional<std::string> nativePathOf(const Text& serverPath) const;

 private:
  // The attributes of what a server path names (-1: nothing); nullopt when it
  // names no place on this machine.
  std::optional<int> attributes(const Text& serverPath);
  std::optional<int> folderAttributes(const Text& serverPath);
  // True when serverPath names what the access needs and it is not there; a
  // path that names no place on this machine is never missing.
  bool missing(const Text& serverPath, ConfigAccess access);
  std::optional<Text> suggestion(const Text& envir, const Text& name, ConfigAccess access);
  const std::vector<Text>& foldersBelow(const Text& envir);
  // The Envir folder of the script at filePath: a script's paths come one
  // after another, so the last script's answer is kept.
  const std::optional<Text>& envirFolder(const Text& filePath);

  const std::string root_;
  const std::optional<Text> serverDir_;
  const bool serverDirIsRoot_;
  std::unordered_map<Text, std::optional<int>> attributes_;  // by server path
  std::map<Text, std::vector<Text>> foldersBelow_;           // by Envir folder (server path)
  // By Envir folder, name and access.
  std::map<std::tuple<Text, Text, ConfigAccess>, std::optional<Text>> suggestions_;
  Text envirOfPath_;  // the script envirOf_ was found for
  std::optional<Text> envirOf_;
};

// The log line of a warning (UTF-8, without its line end).
std::string warningText(const ConfigWarning& warning);

}  // namespace qx

#endif  // QX_RUN_CONFIG_CHECK_H_
