// The subcommands of the command line, as runCli calls them once CLI11 has
// parsed their arguments; internal to cli/. cli.cc holds the setup and the
// dispatch, conversion.cc the commands that convert (convert, run), history.cc
// those that look back at runs made (restore, history). A command returns its
// exit code (ExitCode) and throws UsageError for arguments it cannot use.
#ifndef QX_CLI_COMMANDS_H_
#define QX_CLI_COMMANDS_H_

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "convert/dialect.h"
#include "run/run.h"

namespace qx {

struct ConvertArgs {
  Dialect dialect = Dialect::kEsp;
  std::string encoding = "auto";
  std::optional<std::string> path;
  bool check = false;
  std::string file = "-";
  std::optional<std::string> output;
};

struct RunArgs {
  Dialect dialect = Dialect::kEsp;
  std::string encoding = "auto";
  bool backup = false;
  bool json = false;
  std::optional<std::string> serverDir;
  bool noFixPaths = false;
  std::string dir;
  bool dryRun = false;
  bool diff = false;
  std::optional<std::string> report;
  bool quiet = false;
  std::string colour = "auto";
};

struct RestoreArgs {
  std::optional<std::string> file;
  std::optional<std::string> report;  // with --last, the folder whose runs are meant
  bool force = false;
  bool last = false;
  std::optional<std::string> run;
};

struct HistoryArgs {
  std::optional<std::string> dir;
  bool json = false;
};

// A failure the user must fix: printed as one line, exit code 2.
struct UsageError {
  std::string message;
};

// The native path of an argument that names something that exists. A path
// pasted as the file manager's "copy as path" gives it keeps its pair of
// double quotes when the shell passes them on ("\"D:\服务端\""): they are
// taken off unless the name with them exists (a POSIX name may hold quotes).
std::optional<std::string> existingPathFromArgument(const std::string& argument);

// convert: one script from a file or standard input.
int convertCommand(const ConvertArgs& args, const ConverterFactory& factory, std::istream& in,
                   std::ostream& out, std::ostream& err);

// run: every script of a folder tree.
int runCommand(const RunArgs& args, const Console& console, const ConverterFactory& factory,
               std::ostream& out, std::ostream& err);

// restore: the backups of a run put back, from its report or its history record.
int restoreCommand(const RestoreArgs& args, std::ostream& out, std::ostream& err);

// history: the runs kept in the run history, newest first.
int historyCommand(const HistoryArgs& args, std::ostream& out);

}  // namespace qx

#endif  // QX_CLI_COMMANDS_H_
