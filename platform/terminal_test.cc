/*
 * Tests the POSIX terminal queries by pointing standard error first at a pipe, then at a
 * pseudo-terminal, with TERM set per case. Two scoped helpers swap standard error and TERM and put
 * them back on destruction, so each test leaves the process as it found it.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace qx {
namespace {

// Puts a descriptor in the place of standard error for the life of the object.
class StderrReplaced {
 public:
  // dup keeps the old standard error open for the destructor to restore; dup2 then makes
  // descriptor 2 refer to fd.
  explicit StderrReplaced(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
  ~StderrReplaced() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Sets TERM for the life of the object.
class TermSet {
 public:
  explicit TermSet(const char* value) {
    // Copied before setenv, since the pointer getenv gave may not survive a change of the
    // variable.
    if (const char* old = ::getenv("TERM")) old_ = old;
    value ? ::setenv("TERM", value, 1) : ::unsetenv("TERM");
  }
  ~TermSet() { old_ ? ::setenv("TERM", old_->c_str(), 1) : ::unsetenv("TERM"); }

 private:
  std::optional<std::string> old_;
};

TEST(TerminalTest, APipeIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    StderrReplaced replaced(fds[1]);
    // With TERM set to xterm, enableAnsiEscapes can only answer false because a pipe is no
    // terminal.
    TermSet term("xterm");
    EXPECT_FALSE(isTerminal(StandardStream::kError));
    EXPECT_EQ(terminalColumns(StandardStream::kError), 0);
    EXPECT_FALSE(enableAnsiEscapes(StandardStream::kError));
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TerminalTest, APseudoTerminalReportsItsWidthAndWhetherItTakesEscapes) {
  int master = -1, slave = -1;
  struct winsize size {};
  size.ws_col = 123;
  size.ws_row = 40;
  // openpty gives the slave a width of 123 columns, which terminalColumns reads back through
  // TIOCGWINSZ.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  {
    StderrReplaced replaced(slave);
    EXPECT_TRUE(isTerminal(StandardStream::kError));
    EXPECT_EQ(terminalColumns(StandardStream::kError), 123);
    for (const auto& [term, escapes] : {std::pair<const char*, bool>{"xterm-256color", true},
                                        {"dumb", false},
                                        {nullptr, false}}) {
      // nullptr unsets TERM.
      TermSet set(term);
      EXPECT_EQ(enableAnsiEscapes(StandardStream::kError), escapes) << (term ? term : "unset");
    }
  }
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace qx
