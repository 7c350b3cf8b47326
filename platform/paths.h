// Native paths (see files.h) taken apart, made absolute, and turned into the
// GBK paths the game server writes and into text people read.
#ifndef QX_PLATFORM_PATHS_H_
#define QX_PLATFORM_PATHS_H_

#include <optional>
#include <string>
#include <string_view>

namespace qx {

// The separator of native paths.
extern const char kPathSeparator;

// True when the path ends in a separator that is a character of its own. On
// Windows "\" is also the second byte of many GBK characters (such as 誠),
// which does not count.
bool endsWithSeparator(std::string_view nativePath);

// The folder the native path is in: the path before its last separator, the
// root itself for an entry of the root ("/", "C:\"), empty for a root or a
// path without a separator.
std::string parentFolder(const std::string& path);

// The absolute form of a path (made absolute against the current directory,
// "." and ".." segments removed lexically; links are not resolved).
std::string absolutePath(const std::string& path);

// The absolute path of the entry path names with every link on the way,
// the last component's too, resolved: where a write through path lands.
// Nullopt when it names nothing. On Windows, whose writes the program makes
// through no link, absolutePath of an existing entry.
std::optional<std::string> resolvedPath(const std::string& path);

// The path the game server, a Windows program, sees for an absolute native
// path, still in native encoding: on Windows the path itself; elsewhere "Z:"
// followed by the path with every "/" written as "\" (the drive a Windows
// compatibility layer maps the root to).
std::string windowsPathOf(const std::string& absoluteNativePath);

// A native path (or part of one) as GBK text; nullopt when GBK cannot represent it.
std::optional<std::string> nativeToGbk(const std::string& nativePath);

// The native form of a path, or part of one, as the game server writes it
// (GBK, "\" between folders): the inverse of nativeToGbk, with the native
// separator. nullopt when it has no native form.
std::optional<std::string> nativeFromGbk(const std::string& gbkPath);

// The native path of a whole path as the game server sees it (GBK), the
// inverse of nativeToGbk(windowsPathOf(path)): on Windows the path itself;
// elsewhere a "Z:\" path without its "Z:", with "/" for "\". nullopt when it
// names no place on this machine (elsewhere: any other drive) or has no
// native form.
std::optional<std::string> nativePathOfServerPath(const std::string& serverPath);

// A native path as people should read it, on one line: valid UTF-8 whatever
// its bytes, with invalid bytes and control characters (a newline in a file
// name) written as "\xNN". Not a path any more: never hand it back to the system.
std::string displayPath(const std::string& nativePath);

// The native path a command-line argument (UTF-8) names; nullopt when the
// native form cannot hold it (on Windows, a character outside GBK).
std::optional<std::string> pathFromArgument(const std::string& argument);

}  // namespace qx

#endif  // QX_PLATFORM_PATHS_H_
