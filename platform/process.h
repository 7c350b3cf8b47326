// The program's own process and others it starts: its arguments, its
// standard streams, its memory allocator, and programs started beside it.
#ifndef QX_PLATFORM_PROCESS_H_
#define QX_PLATFORM_PROCESS_H_

#include <optional>
#include <string>
#include <vector>

namespace qx {

// Starts a program and does not wait for it to end, never through a shell.
// False when it could not be started. On POSIX argv is the argument vector.
// On Windows the words of argv are joined with single spaces, without quotes,
// into the command line (so {"notepad.exe", path} gives "notepad.exe " + path,
// the line the server's own tools use, and Notepad takes the rest of its line
// as one file name, spaces included); the first word is looked up where
// Windows looks for programs. The program's window opens in its normal size
// and is activated, and the call waits up to 1000 ms for the program to be
// ready for input.
bool runProgram(const std::vector<std::string>& argv);

// The program's command-line arguments as UTF-8, the program's name first. On
// POSIX they are argv as given; on Windows they are read from the system in
// UTF-16, whatever code page the console uses.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Prepares the standard streams of the command-line program: bytes pass
// unchanged (no line-end translation, so scripts keep their CR LF), and text
// written to a Windows console shows as the characters it holds (each line
// read as UTF-8, or as GBK when it is no UTF-8).
void prepareStandardStreams();

// Closes the standard output of the command-line program once everything was
// written to it. writeError is the error (errno) of a write to it that failed
// already (-1 when the cause is not known), 0 when none did. Nullopt when everything reached it;
// else why not, in words for people (a full disk, a closed pipe).
std::optional<std::string> closeStandardOutput(int writeError);

// Why a write to a stream failed, from the C library's errno, in a few words
// of Chinese (UTF-8), as systemErrorText gives the system's.
std::string streamErrorText(int error);

// Tunes the memory allocator for a run, once at start. A run converts script
// after script; memory one frees is kept for the next (up to 64 MB) instead of
// going back to the system at once, which would have it faulted in again page
// by page: more than a tenth of a large script's conversion. Blocks below
// 32 MB come from that reused memory from the start. Does nothing where the
// allocator has no such settings.
void tuneAllocatorForRuns();

}  // namespace qx

#endif  // QX_PLATFORM_PROCESS_H_
