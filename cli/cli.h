// The command line of qxconvert, callable from tests with streams of their own.
// The folder uses run/ and the layers below it: cli.cc sets the program up and
// dispatches to the subcommands of commands.h (conversion.cc: convert and run;
// history.cc: restore and history); help, examples, completion and progress
// are what it shows around them.
#ifndef QX_CLI_CLI_H_
#define QX_CLI_CLI_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <iosfwd>

#include "run/run.h"

namespace qx {

// Exit codes of the command line.
enum ExitCode : int {
  kExitOk = 0,
  kExitChanged = 1,    // convert --check: a change would be made
  kExitNoEnvir = 1,    // run: no directory path containing "Envir" was met
  kExitFailure = 1,    // restore: a copy failed or there are no backups; run: the report
                       // could not be saved, or another run held the tree or a folder in it;
                       // convert: the --output file could not be written, or the script is
                       // too large for the memory; any: standard output could not be written
  kExitUsage = 2,      // bad arguments or unusable input
  kExitRunFailed = 3,  // run: it went through, but an entry failed (see RunCounts::failed)
  kExitStopped = 130,  // run: stopped by Ctrl+C (as a shell reports a program it interrupted)
};

// What the command line knows of the terminal around it. The defaults (no
// terminal at all) are right for pipes, files and tests.
struct Console {
  bool errIsTerminal = false;  // standard error shows a progress line during runs
  int errColumns = 0;          // the width of standard error's terminal, 0 when unknown
  bool outColour = false;      // standard output shows ANSI colours
  // The clock that paces the progress line; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // Called as a run starts: the flag that asks it to stop (see
  // catchInterrupt). A run without it goes to its end.
  std::function<const std::atomic<bool>*()> catchInterrupt;
};

// The console of this process: its standard streams, and NO_COLOR, which
// turns colours off when set to anything but the empty text.
Console detectConsole();

// Runs the command line. The arguments are UTF-8 (on POSIX: bytes as given);
// DIR, FILE and the other path arguments become native paths through
// pathFromArgument. converterFactory, when set, makes the converters in place
// of makeConverter, so that tests can count on rules of their own.
int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err, const Console& console = {},
           const ConverterFactory& converterFactory = {});

}  // namespace qx

#endif  // QX_CLI_CLI_H_
