// The help of the command line, all in Chinese: the words CLI11 writes
// itself, and the kinds of value that options take.
#ifndef QX_CLI_HELP_H_
#define QX_CLI_HELP_H_

#include <CLI/CLI.hpp>
#include <memory>

namespace qx {

// Kinds of value, shown after an option's name in the help; the completion
// script offers the names of files or folders for them.
inline constexpr char kValueFile[] = "文件";
inline constexpr char kValueFolder[] = "目录";

// A CLI11 formatter whose labels ("Usage", "Options", "REQUIRED", "TEXT", ...)
// are Chinese, group names included. Set it on the top command before its
// subcommands are added: they take the formatter of their parent. The
// subcommands' group name is the parent's own (App::group), set apart.
std::shared_ptr<CLI::Formatter> makeChineseFormatter();

}  // namespace qx

#endif  // QX_CLI_HELP_H_
