// The examples at the end of each command's help, in the form of the system
// the program runs on: on Windows "qxconvert.exe" with drive paths and no
// shell redirection or pipe (PowerShell re-encodes what ">" writes, and cmd
// empties the target before the program starts); elsewhere POSIX paths and
// the shell's own tools. Neither form writes a result through ">": `-o` and
// `--report` write files whole.
#ifndef QX_CLI_EXAMPLES_H_
#define QX_CLI_EXAMPLES_H_

#include <string>
#include <string_view>

namespace qx {

enum class ExampleShell { kPosix, kWindows };

// The form of this build's examples: Windows where paths are Windows paths.
ExampleShell hostExampleShell();

// The program's name as the examples write it.
std::string_view exampleProgram(ExampleShell shell);

// "例子:" and the examples of command ("" for the program itself, else a
// subcommand's name), one a line, each indented by two spaces, without a
// line end after the last. Empty for a command without examples.
std::string helpExamples(std::string_view command, ExampleShell shell);

}  // namespace qx

#endif  // QX_CLI_EXAMPLES_H_
