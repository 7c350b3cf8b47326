// Completion of the command line in an interactive shell.
#ifndef QX_CLI_COMPLETION_H_
#define QX_CLI_COMPLETION_H_

#include <CLI/CLI.hpp>
#include <string>

namespace qx {

// A bash script that completes the command `app` describes (its name is the
// command's), made from its subcommands and their options: subcommand names,
// option names, the values an option's validator lists ("esp|jixian|gt"),
// names of files for values and positionals of kind kValueFile and of folders
// for kind kValueFolder. Each subcommand is taken to have at most one
// positional worth completing: the first. Sourcing the script defines the
// function _<name> and binds it with `complete -F`.
std::string bashCompletion(const CLI::App& app);

}  // namespace qx

#endif  // QX_CLI_COMPLETION_H_
