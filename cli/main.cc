#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  qx::prepareStandardStreams();
  qx::tuneAllocatorForRuns();
  const std::vector<std::string> args = qx::commandLineArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  return qx::runCli(static_cast<int>(pointers.size()), pointers.data(), std::cin, std::cout,
                    std::cerr, qx::detectConsole());
}
