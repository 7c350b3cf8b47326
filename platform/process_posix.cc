// POSIX side of the process: programs started with posix_spawn, glibc's allocator.
#include <spawn.h>
#include <sys/wait.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace qx {

bool runProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // Reap the child when it ends so that it does not linger as a zombie; the
  // caller never waits for it.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void prepareStandardStreams() {
  // POSIX streams carry bytes as they are; a terminal shows UTF-8 itself.
}

void tuneAllocatorForRuns() {
#if defined(__GLIBC__)
  // Setting either value fixes both: glibc then stops adapting them itself.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace qx
