// For tests that run the qxconvert program itself as a child process (POSIX):
// to kill it at a chosen moment, or to measure what it costs.
#ifndef QX_CLI_CHILD_TEST_UTIL_H_
#define QX_CLI_CHILD_TEST_UTIL_H_

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qx::test {

// The program under test, as the build made it.
inline const char* qxconvertPath() {
  return QXCONVERT_PATH;
}

// Starts `qxconvert args...` with its standard output going to outPath and its
// standard error to errPath (both created or truncated). -1 when it cannot
// start. The child is forked, not spawned: what it is said to have held at
// most (ru_maxrss) then counts, of this process, only what this process holds
// at the moment of the fork, not the most it ever held. A memory limit, when
// given, caps the child's address space (RLIMIT_AS), in bytes.
inline pid_t startQxconvert(const std::vector<std::string>& args, const std::string& outPath,
                            const std::string& errPath, rlim_t memoryLimit = 0) {
  std::vector<std::string> all = {qxconvertPath()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = -1;
  if (in >= 0 && out >= 0 && err >= 0) pid = ::fork();
  if (pid == 0) {
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    const rlimit limit{memoryLimit, memoryLimit};
    if (memoryLimit != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  for (const int fd : {in, out, err}) {
    if (fd >= 0) ::close(fd);
  }
  return pid;
}

// How a child ended: its exit code, or the signal that ended it, and the
// most memory it held at once.
struct ChildEnd {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;
  long peakKb = 0;  // the child's largest resident set, in KiB
};

inline ChildEnd waitForChild(pid_t pid) {
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return {};
  }
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status), usage.ru_maxrss};
  return {WEXITSTATUS(status), 0, usage.ru_maxrss};
}

}  // namespace qx::test

#endif  // QX_CLI_CHILD_TEST_UTIL_H_
