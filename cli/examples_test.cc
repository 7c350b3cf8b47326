#include "cli/examples.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qx {
namespace {

constexpr std::string_view kCommands[] = {"", "convert", "run", "restore", "rules", "completion"};

// Every example line of command in shell's form, without the heading.
std::vector<std::string> exampleLines(std::string_view command, ExampleShell shell) {
  std::istringstream text(helpExamples(command, shell));
  std::vector<std::string> lines;
  std::string line;
  std::getline(text, line);
  EXPECT_EQ(line, "例子:") << command;
  while (std::getline(text, line)) lines.push_back(line);
  return lines;
}

// What a Windows operator copies into cmd or PowerShell works there as it
// reads: the program as its file is named, drive paths, and nothing that the
// shell itself would write (">" re-encodes or empties a file before the
// program starts) or that only a POSIX shell understands.
TEST(ExamplesTest, WindowsFormRunsInCmdAndPowerShellAlike) {
  for (const std::string_view command : kCommands) {
    const std::vector<std::string> lines = exampleLines(command, ExampleShell::kWindows);
    EXPECT_FALSE(lines.empty()) << command;
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.starts_with("  qxconvert.exe ")) << line;
      for (const std::string_view posixOnly : {">", "<", "|", "'", "/srv", "~", "source", "$"}) {
        EXPECT_EQ(line.find(posixOnly), std::string::npos) << posixOnly << " in: " << line;
      }
      if (line.find(".txt") != std::string::npos || line.find(".json") != std::string::npos) {
        EXPECT_NE(line.find("D:\\"), std::string::npos) << line;
      }
    }
  }
}

// A converted script is written by the program (-o) in both forms, never
// through the shell's redirection, which the guide warns against.
TEST(ExamplesTest, NoFormWritesAScriptThroughTheShell) {
  for (const ExampleShell shell : {ExampleShell::kPosix, ExampleShell::kWindows}) {
    for (const std::string_view command : kCommands) {
      for (const std::string& line : exampleLines(command, shell)) {
        if (line.find(" completion ") != std::string::npos) continue;
        EXPECT_EQ(line.find(" > "), std::string::npos) << line;
      }
    }
  }
  for (const std::string& line : exampleLines("", ExampleShell::kPosix)) {
    EXPECT_TRUE(line.starts_with("  qxconvert ")) << line;
  }
}

TEST(ExamplesTest, ProgramNameAndUnknownCommand) {
  EXPECT_EQ(exampleProgram(ExampleShell::kWindows), "qxconvert.exe");
  EXPECT_EQ(exampleProgram(ExampleShell::kPosix), "qxconvert");
  EXPECT_EQ(helpExamples("frobnicate", ExampleShell::kPosix), "");
#ifdef _WIN32
  EXPECT_EQ(hostExampleShell(), ExampleShell::kWindows);
#else
  EXPECT_EQ(hostExampleShell(), ExampleShell::kPosix);
#endif
}

}  // namespace
}  // namespace qx
