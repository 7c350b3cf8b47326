// For tests that run the qxconvert program itself as a child process (POSIX):
// to kill it at a chosen moment, or to measure what it costs.
#ifndef QX_CLI_CHILD_TEST_UTIL_H_
#define QX_CLI_CHILD_TEST_UTIL_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace qx::testing {

// The program under test, as the build made it.
inline const char* qxconvertPath() {
  return QXCONVERT_PATH;
}

// Starts `qxconvert args...` with its standard output going to outPath and its
// standard error to errPath (both created or truncated). -1 when it cannot start.
inline pid_t startQxconvert(const std::vector<std::string>& args, const std::string& outPath,
                            const std::string& errPath) {
  std::vector<std::string> all = {qxconvertPath()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  ::posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// How a child ended: its exit code, or the signal that ended it.
struct ChildEnd {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;
};

inline ChildEnd waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

}  // namespace qx::testing

#endif  // QX_CLI_CHILD_TEST_UTIL_H_
