// What a program can tell about the terminal its standard streams go to.
#ifndef QX_PLATFORM_TERMINAL_H_
#define QX_PLATFORM_TERMINAL_H_

#include <atomic>

namespace qx {

enum class StandardStream { kOutput, kError };

// True when the stream goes to an interactive terminal (a console on Windows),
// not to a file or a pipe.
bool isTerminal(StandardStream stream);

// The width of the stream's terminal in columns; 0 when it is not a terminal
// or the width cannot be known.
int terminalColumns(StandardStream stream);

// Prepares the stream's terminal to interpret ANSI escape sequences (colours),
// where that has to be switched on; true when it will interpret them. False
// for anything but a terminal, and for a terminal that says it cannot
// (TERM unset or "dumb").
bool enableAnsiEscapes(StandardStream stream);

// Turns the first interrupt from the keyboard (Ctrl+C; on Windows also
// Ctrl+Break) into a request: the flag returned is set and the program goes
// on, so that it can end its work cleanly; the next interrupt ends the
// program as before. Each call gives the same flag.
const std::atomic<bool>* catchInterrupt();

}  // namespace qx

#endif  // QX_PLATFORM_TERMINAL_H_
