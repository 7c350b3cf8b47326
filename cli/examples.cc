/*
 * Holds each command's help examples in two spellings, POSIX and Windows, and turns one of them
 * into help text. helpExamples finds a command's row by exact name, picks the text for the given
 * shell, and splits it at each newline into indented lines under a heading. hostExampleShell picks
 * the form from the build's path separator, not from the shell the program is started in.
 */
#include "cli/examples.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace qx {
namespace {

// One row per command; the row whose command is "" holds the program's own examples.
struct Examples {
  std::string_view command;
  // Example lines are joined by "\n", with no line end after the last.
  std::string_view posix;
  std::string_view windows;
};

// The program's name starts each line; the tests check both forms on either system.
constexpr Examples kExamples[] = {
    {"",
     "qxconvert run --dialect esp --dry-run --diff /srv/服务端\n"
     "qxconvert run --dialect esp --backup --report 转换.json /srv/服务端\n"
     "qxconvert restore 转换.json\n"
     "qxconvert history\n"
     "qxconvert restore --last /srv/服务端\n"
     "qxconvert convert --dialect gt -o 新脚本.txt 脚本.txt\n"
     "qxconvert rules --dialect jixian",
     "qxconvert.exe run --dialect esp --dry-run --diff D:\\服务端\n"
     "qxconvert.exe run --dialect esp --backup --report D:\\转换.json D:\\服务端\n"
     "qxconvert.exe restore D:\\转换.json\n"
     "qxconvert.exe history\n"
     "qxconvert.exe restore --last D:\\服务端\n"
     "qxconvert.exe convert --dialect gt -o D:\\新脚本.txt D:\\脚本.txt\n"
     "qxconvert.exe rules --dialect jixian"},
    {"convert",
     "qxconvert convert --dialect esp --path 'D:\\服务端\\Envir\\a.txt' -o b.txt a.txt\n"
     "qxconvert convert --dialect gt -o 新脚本.txt 脚本.txt\n"
     "qxconvert convert --dialect jixian --check a.txt || echo 需要转换",
     "qxconvert.exe convert --dialect gt -o D:\\新脚本.txt D:\\脚本.txt\n"
     "qxconvert.exe convert --dialect esp --path D:\\服务端\\Envir\\a.txt -o D:\\b.txt "
     "D:\\a.txt\n"
     "qxconvert.exe convert --dialect jixian --check D:\\脚本.txt"},
    {"run",
     "qxconvert run --dialect esp --backup --report 转换.json /srv/服务端\n"
     "qxconvert run --dialect esp --dry-run --diff --color=always /srv/服务端 | less -R\n"
     "qxconvert run --dialect gt --json --server-dir 'D:\\服务端' /srv/服务端",
     "qxconvert.exe run --dialect esp --backup --report D:\\转换.json D:\\服务端\n"
     "qxconvert.exe run --dialect esp --dry-run --diff D:\\服务端\n"
     "qxconvert.exe run --dialect gt --quiet --report D:\\转换.json D:\\服务端"},
    {"restore",
     "qxconvert restore --last\n"
     "qxconvert restore --last /srv/服务端\n"
     "qxconvert restore --run 20261213-160512\n"
     "qxconvert restore 转换.json\n"
     "qxconvert restore --file /srv/服务端/Envir/商人.txt 转换.json\n"
     "qxconvert restore --force --file /srv/服务端/Envir/商人.txt 转换.json",
     "qxconvert.exe restore --last\n"
     "qxconvert.exe restore --last D:\\服务端\n"
     "qxconvert.exe restore --run 20261213-160512\n"
     "qxconvert.exe restore D:\\转换.json\n"
     "qxconvert.exe restore --file D:\\服务端\\Envir\\商人.txt D:\\转换.json\n"
     "qxconvert.exe restore --force --file D:\\服务端\\Envir\\商人.txt D:\\转换.json"},
    {"history",
     "qxconvert history\n"
     "qxconvert history /srv/服务端\n"
     "qxconvert history --json",
     "qxconvert.exe history\n"
     "qxconvert.exe history D:\\服务端\n"
     "qxconvert.exe history --json"},
    {"rules",
     "qxconvert rules\n"
     "qxconvert rules --dialect gt",
     "qxconvert.exe rules\n"
     "qxconvert.exe rules --dialect gt"},
    {"completion",
     "source <(qxconvert completion bash)\n"
     "qxconvert completion bash > ~/.local/share/bash-completion/completions/qxconvert",
     // The script is for bash (Git Bash, WSL), which sources it as above.
     "qxconvert.exe completion bash"},
};

}  // namespace

ExampleShell hostExampleShell() {
  // A build whose paths use backslashes, such as a Windows build, gets the Windows form; every
  // other build gets the POSIX form.
  return kPathSeparator == '\\' ? ExampleShell::kWindows : ExampleShell::kPosix;
}

std::string_view exampleProgram(ExampleShell shell) {
  return shell == ExampleShell::kWindows ? "qxconvert.exe" : "qxconvert";
}

std::string helpExamples(std::string_view command, ExampleShell shell) {
  for (const Examples& examples : kExamples) {
    // Names must match exactly; if two rows shared a name, only the first would be used.
    if (examples.command != command) continue;
    // Only the chosen form is read; the other form is never looked at.
    std::string_view lines = shell == ExampleShell::kWindows ? examples.windows : examples.posix;
    std::string out = "例子:";
    while (!lines.empty()) {
      // When there is no further newline, end is npos, so substr below takes the rest of the text.
      const size_t end = lines.find('\n');
      out.append("\n  ").append(lines.substr(0, end));
      // Skipping end + 1 drops the newline itself. On the last line, the whole remainder is
      // dropped, which ends the loop. Example: "a\nb" gives "例子:\n  a\n  b"; "a\n\nb" would give
      // an empty indented line between a and b.
      lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
    return out;
  }
  // An unknown command gets an empty string, not even the heading, so callers can test for empty.
  return {};
}

}  // namespace qx
