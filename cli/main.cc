#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  qx::prepareStandardStreams();
  qx::tuneAllocatorForRuns();
  const std::vector<std::string> args = qx::commandLineArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  const int code = qx::runCli(static_cast<int>(pointers.size()), pointers.data(), std::cin,
                              std::cout, std::cerr, qx::detectConsole());
  // Output cut short (a full disk, a closed pipe) is a failure, whatever the
  // command did: its result did not arrive.
  errno = 0;
  std::cout.flush();
  const int writeError = std::cout ? 0 : (errno != 0 ? errno : -1);
  if (const auto reason = qx::closeStandardOutput(writeError)) {
    std::cerr << "qxconvert: 无法写出结果: " << *reason << '\n';
    return 1;
  }
  return code;
}
