// The command line of qxconvert, callable from tests with streams of their own.
#ifndef QX_CLI_CLI_H_
#define QX_CLI_CLI_H_

#include <iosfwd>

namespace qx {

// Exit codes of the command line.
enum ExitCode : int {
  kExitOk = 0,
  kExitChanged = 1,  // convert --check: a change would be made
  kExitNoEnvir = 1,  // run: no directory path containing "Envir" was met
  kExitUsage = 2,    // bad arguments or unusable input
};

// Runs the command line. The arguments are UTF-8 (on POSIX: bytes as given);
// DIR and FILE become native paths through pathFromArgument.
int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err);

}  // namespace qx

#endif  // QX_CLI_CLI_H_
