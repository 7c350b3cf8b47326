// The command line's output checked with the tools people use it with on a
// POSIX system: its diffs against GNU diff -u, its completion script in bash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "testing/test_support.h"
#include "text/unified_diff.h"

namespace qx {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

// Runs a command line in sh, standard output to a file; its exit status
// (as std::system gives it, 0 for success) and that output.
std::pair<int, std::string> shell(const std::string& command, const TempDir& scratch) {
  const std::string output = scratch / "shell.out";
  const int status = std::system((command + " > '" + output + "'").c_str());
  return {status, readBytes(output)};
}

bool haveTool(const char* probe) {
  return std::system((std::string(probe) + " > /dev/null 2>&1").c_str()) == 0;
}

// The hunks of a unified diff, from its first "@@" on, without CRs and
// without "\ " notes (whose words differ between the two tools).
std::string hunksOf(const std::string& diff) {
  std::istringstream in(diff.substr(std::min(diff.find("\n@@ "), diff.size())));
  std::string hunks;
  for (std::string line; std::getline(in, line);) {
    std::erase(line, '\r');
    if (line.empty() || line.starts_with("\\ ")) continue;
    hunks += line + '\n';
  }
  return hunks;
}

std::string crlfText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Every line distinct, so that the two tools cannot choose different, equally
// short edits: their hunks must match line for line.
TEST(PosixToolsTest, DiffHunksAreThoseOfGnuDiff) {
  if (!haveTool("diff --version")) GTEST_SKIP() << "GNU diff is not installed";
  TempDir scratch;
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs;
  std::vector<std::string> base;
  for (int i = 1; i <= 30; ++i) base.push_back("line " + std::to_string(i));
  // Two changes with 5 to 8 unchanged lines between them: one hunk up to 6.
  for (int gap = 5; gap <= 8; ++gap) {
    std::vector<std::string> after = base;
    after[10] = "changed a";
    after[11 + static_cast<size_t>(gap)] = "changed b";
    pairs.emplace_back(base, after);
  }
  // Changes at both ends, an insertion at the start, a removal at the end.
  {
    std::vector<std::string> after = base;
    after.front() = "first";
    after.back() = "last";
    pairs.emplace_back(base, after);
    after = base;
    after.insert(after.begin(), "new start");
    after.pop_back();
    pairs.emplace_back(base, after);
  }
  std::mt19937 random(18);
  auto pick = [&](size_t n) { return static_cast<size_t>(random()) % n; };
  int fresh = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> before(base.begin(), base.begin() + 10 + pick(20));
    std::vector<std::string> after = before;
    for (size_t edits = 1 + pick(6); edits > 0; --edits) {
      const std::string line = "new " + std::to_string(++fresh);
      const size_t kind = pick(3);
      if (kind == 0 && !after.empty()) after.erase(after.begin() + pick(after.size()));
      if (kind == 1) after.insert(after.begin() + pick(after.size() + 1), line);
      if (kind == 2 && !after.empty()) after[pick(after.size())] = line;
    }
    if (after != before) pairs.emplace_back(before, after);
  }

  for (const auto& [before, after] : pairs) {
    writeBytes(scratch / "a", crlfText(before));
    writeBytes(scratch / "b", crlfText(after));
    const auto [status, gnu] =
        shell("diff -u '" + (scratch / "a") + "' '" + (scratch / "b") + "'", scratch);
    ASSERT_NE(status, 0);  // the files differ
    const std::string ours = unifiedDiff("f", crlfText(before), crlfText(after), Colour::kPlain);
    EXPECT_EQ(hunksOf(ours), hunksOf(gnu)) << ours;
  }
}

class BashCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("bash -c 'compgen -W x'"))
      GTEST_SKIP() << "bash with completion is not installed";
    std::istringstream in;
    std::ostringstream out, err;
    const char* argv[] = {"qxconvert", "completion", "bash"};
    ASSERT_EQ(runCli(3, argv, in, out, err), 0) << err.str();
    writeBytes(script, out.str());
    // What file and folder names are completed from.
    test::makeDirectory(work / "srv dir/Envir");
    writeBytes(work / "r.json", "{}");
  }

  // What the completion function offers for the words typed so far (the
  // last one being completed), sorted.
  std::vector<std::string> complete(const std::vector<std::string>& words) {
    std::string array;
    for (const std::string& word : words) array += " '" + word + "'";
    writeBytes(scratch / "driver.sh", "source '" + script + "'\ncd '" + work.path() +
                                          "'\nCOMP_WORDS=(" + array +
                                          ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                                          "\n_qxconvert\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
    const auto [status, output] = shell("bash '" + (scratch / "driver.sh") + "'", scratch);
    EXPECT_EQ(status, 0);
    std::vector<std::string> offered;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) offered.push_back(line);
    }
    std::sort(offered.begin(), offered.end());
    return offered;
  }

  TempDir scratch;
  TempDir work;
  std::string script = scratch / "qxconvert.bash";
};

TEST_F(BashCompletionTest, BashTakesTheScript) {
  EXPECT_EQ(shell("bash -n '" + script + "'", scratch).first, 0);
}

TEST_F(BashCompletionTest, CompletesSubcommandsOptionsAndValues) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> offered;
  } cases[] = {
      {{"qxconvert", "r"}, {"restore", "rules", "run"}},
      {{"qxconvert", "--v"}, {"--version"}},
      {{"qxconvert", "run", "--d"}, {"--dialect", "--diff", "--dry-run"}},
      {{"qxconvert", "run", "--dialect", ""}, {"esp", "gt", "jixian"}},
      {{"qxconvert", "run", "-b", "-d", "j"}, {"jixian"}},
      {{"qxconvert", "run", "--dialect", "=", "g"}, {"gt"}},
      {{"qxconvert", "run", "--color", "a"}, {"always", "auto"}},
      {{"qxconvert", "run", "-d", "esp", ""}, {"srv dir"}},  // DIR: folders only
      {{"qxconvert", "run", "--report", ""}, {"r.json", "srv dir"}},
      {{"qxconvert", "run", "--server-dir", ""}, {}},  // a Windows path: nothing to offer
      {{"qxconvert", "restore", ""}, {"r.json", "srv dir"}},
      {{"qxconvert", "convert", "-o", "r"}, {"r.json"}},
      {{"qxconvert", "rules", "-"}, {"--dialect", "--help", "-d", "-h"}},
      {{"qxconvert", "completion", ""}, {"bash"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(complete(c.words), c.offered) << ::testing::PrintToString(c.words);
  }
  const std::vector<std::string> top = complete({"qxconvert", ""});
  for (const char* word :
       {"convert", "run", "restore", "rules", "completion", "--help", "--version"}) {
    EXPECT_NE(std::find(top.begin(), top.end(), word), top.end()) << word;
  }
}

}  // namespace
}  // namespace qx
