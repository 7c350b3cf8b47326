/*
 * Tests unifiedDiff in four ways: it compares whole printed diffs for hand-made cases, and checks
 * that scripts in other encodings print the same diff as their GBK form. It also checks the ANSI
 * colour marks. Last, it runs a seeded random round trip, in which applyDiff parses each printed
 * hunk, checks its header counts against its lines and rebuilds the after text from the before
 * lines. The round trip needs every line to end in CR LF, because printed lines lose their ends
 * and no note line may appear.
 */
#include "text/unified_diff.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "platform/encoding.h"
#include "text/script_encoding.h"

namespace qx {
namespace {

// Equal inputs give an empty string even with colour on, so not even the two header lines are
// printed.
TEST(UnifiedDiffTest, EqualTextsGiveNothing) {
  EXPECT_EQ(unifiedDiff("a.txt", "", "", Colour::kPlain), "");
  EXPECT_EQ(unifiedDiff("a.txt", "x\r\ny\r\n", "x\r\ny\r\n", Colour::kAnsi), "");
}

// Each case holds the full plain output, headers included, with the label shown as given.
TEST(UnifiedDiffTest, KnownChanges) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::string expected;
  } cases[] = {
      {"one changed line between context, GBK shown as UTF-8",
       gbk("[@main]\r\n#ACT\r\nDelMonHp 3 5 怪物名 1 0\r\nbreak\r\n"),
       gbk("[@main]\r\n#ACT\r\nQXDelMonHp 3 5 怪物名 1 0 0 \r\nbreak\r\n"),
       "--- /s/Envir/商人.txt\n"
       "+++ /s/Envir/商人.txt\n"
       "@@ -1,4 +1,4 @@\n"
       " [@main]\n"
       " #ACT\n"
       "-DelMonHp 3 5 怪物名 1 0\n"
       "+QXDelMonHp 3 5 怪物名 1 0 0 \n"
       " break\n"},
      {"changes far apart make two hunks",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n",
       "one\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\ntwelve\r\n",
       "--- /s/Envir/商人.txt\n"
       "+++ /s/Envir/商人.txt\n"
       "@@ -1,4 +1,4 @@\n"
       "-1\n"
       "+one\n"
       " 2\n"
       " 3\n"
       " 4\n"
       "@@ -9,4 +9,4 @@\n"
       " 9\n"
       " 10\n"
       " 11\n"
       "-12\n"
       "+twelve\n"},
      {"line ends that are not CR LF are pointed out on changed lines", "a\nb", "a\nb\r\n",
       "--- /s/Envir/商人.txt\n"
       "+++ /s/Envir/商人.txt\n"
       "@@ -1,2 +1,2 @@\n"
       " a\n"
       "-b\n"
       "\\ 文件末尾没有换行\n"
       "+b\n"},
      {"LF only, pointed out once per file, removals before additions", "x\ny\n", "x\r\ny\r\n",
       "--- /s/Envir/商人.txt\n"
       "+++ /s/Envir/商人.txt\n"
       "@@ -1,2 +1,2 @@\n"
       "-x\n"
       "\\ 行尾只有 LF, 没有 CR (此文件中不再重复提示)\n"
       "-y\n"
       "+x\n"
       "+y\n"},
      {"changes whose context touches share a hunk",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n",
       "one\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\neight\r\n9\r\n10\r\n",
       "--- /s/Envir/商人.txt\n"
       "+++ /s/Envir/商人.txt\n"
       "@@ -1,10 +1,10 @@\n"
       "-1\n"
       "+one\n"
       " 2\n"
       " 3\n"
       " 4\n"
       " 5\n"
       " 6\n"
       " 7\n"
       "-8\n"
       "+eight\n"
       " 9\n"
       " 10\n"},
      {"one line more between them, two hunks", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n",
       "one\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\nnine\r\n",
       "--- /s/Envir/商人.txt\n"
       "+++ /s/Envir/商人.txt\n"
       "@@ -1,4 +1,4 @@\n"
       "-1\n"
       "+one\n"
       " 2\n"
       " 3\n"
       " 4\n"
       "@@ -6,4 +6,4 @@\n"
       " 6\n"
       " 7\n"
       " 8\n"
       "-9\n"
       "+nine\n"},
      {"an empty side starts at line 0", "", "new\r\n",
       "--- /s/Envir/商人.txt\n"
       "+++ /s/Envir/商人.txt\n"
       "@@ -0,0 +1 @@\n"
       "+new\n"},
      {"control bytes and bytes that are not GBK are escaped", "ok\r\n", "\x1b[2J\r\n\x81\r\n",
       "--- /s/Envir/商人.txt\n"
       "+++ /s/Envir/商人.txt\n"
       "@@ -1 +1,2 @@\n"
       "-ok\n"
       "+\\x1B[2J\n"
       "+\\x81\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unifiedDiff("/s/Envir/商人.txt", c.before, c.after, Colour::kPlain), c.expected)
        << c.name;
  }
}

// A script in another encoding shows the same diff as its GBK twin, an emoji
// as itself; a broken UTF-8 byte is escaped, not taken for GBK.
TEST(UnifiedDiffTest, ScriptsOfEveryEncodingShowAsTheirGbkTwin) {
  // Both versions are written here as UTF-8 and passed through gbk() to build the reference diff
  // and, inside encode, each other encoding.
  const std::string before = "[@main]\r\nDelMonHp 1 2 怪 4 5\r\n";
  const std::string after = "[@main]\r\nQXDelMonHp 1 2 怪 4 0 5 \r\n";
  const std::string expected = unifiedDiff("a.txt", gbk(before), gbk(after), Colour::kPlain);
  // An empty reference would let every comparison in the loop pass without showing anything.
  ASSERT_NE(expected, "");
  for (const ScriptEncoding encoding : {ScriptEncoding::kUtf8, ScriptEncoding::kUtf8Bom,
                                        ScriptEncoding::kUtf16Le, ScriptEncoding::kUtf16Be}) {
    const auto encode = [&](const std::string& utf8) {
      // value() stops the test if the text cannot be put into that encoding, instead of comparing
      // against nothing.
      return encodeScript(gbk(utf8), encoding).value();
    };
    EXPECT_EQ(unifiedDiff("a.txt", encode(before), encode(after), Colour::kPlain, encoding),
              expected)
        << encodingName(encoding);
  }
  // In UTF-8 mode the emoji is shown as itself, while the lone 0xE4 byte before the LF is escaped.
  // The LF-only note follows just the first changed line.
  EXPECT_EQ(
      unifiedDiff("a.txt", "x😀\n", "y😀\xE4\n", Colour::kPlain, ScriptEncoding::kUtf8),
      "--- a.txt\n+++ a.txt\n@@ -1 +1 @@\n-x😀\n\\ 行尾只有 LF, 没有 CR (此文件中不再重复提示)\n"
      "+y😀\\xE4\n");
}

TEST(UnifiedDiffTest, ColourMarksHeadersHunksRemovalsAndAdditions) {
  // Each styled line is wrapped in its style and a reset before its newline.
  EXPECT_EQ(unifiedDiff("a", "x\r\n", "y\r\n", Colour::kAnsi),
            "\033[1m--- a\033[0m\n"
            "\033[1m+++ a\033[0m\n"
            "\033[36m@@ -1 +1 @@\033[0m\n"
            "\033[31m-x\033[0m\n"
            "\033[32m+y\033[0m\n");
}

// Applies a unified diff of CR LF texts (as printed, line ends dropped) to
// before, checking each hunk's header against its lines; fails the test on
// any mismatch.
std::vector<std::string> applyDiff(const std::vector<std::string>& before,
                                   const std::string& diff) {
  std::istringstream in(diff);
  std::string line;
  // The two label lines are skipped unchecked.
  std::getline(in, line);  // ---
  std::getline(in, line);  // +++
  std::vector<std::string> out;
  size_t next = 0;  // first line of before not yet copied
  std::vector<std::string> body;
  // A range is "start,count", or just "start" when it covers one line.
  auto parseRange = [](const std::string& text, long& start, long& count) {
    const size_t comma = text.find(',');
    start = std::stol(text.substr(0, comma));
    count = comma == std::string::npos ? 1 : std::stol(text.substr(comma + 1));
  };
  bool more = static_cast<bool>(std::getline(in, line));
  while (more) {
    EXPECT_EQ(line.rfind("@@ -", 0), 0u) << line;
    const size_t plus = line.find(" +");
    long a = 0, b = 0, c = 0, d = 0;
    // The header reads "@@ -a,b +c,d @@". The before range lies between "@@ -" and " +", and the
    // after range ends before the final " @@", which is three characters.
    parseRange(line.substr(4, plus - 4), a, b);
    parseRange(line.substr(plus + 2, line.size() - 3 - plus - 2), c, d);
    // With count 0 the start names the line before the range, so it is already the 0-based copy
    // point. For example "-0,0" gives 0 and "-4,0" gives 4. Otherwise the start is 1-based, so
    // "-6,4" gives 5.
    const size_t start = b == 0 ? static_cast<size_t>(a) : static_cast<size_t>(a - 1);
    while (next < start) out.push_back(before.at(next++));
    // The after start must sit one past the lines output so far, or equal their number when the
    // range is empty.
    EXPECT_EQ(out.size() + (d == 0 ? 0 : 1), static_cast<size_t>(c)) << line;
    long old = 0, fresh = 0;
    // Body lines run to the next "@@" line or the end. `more` hands the last read back to the
    // outer loop.
    while ((more = static_cast<bool>(std::getline(in, line))) && line[0] != '@') {
      if (line[0] != '+') {
        // Context and removal lines must match the before text at the copy point.
        EXPECT_EQ(before.at(next), line.substr(1)) << line;
        ++next;
        ++old;
      }
      if (line[0] != '-') {
        out.push_back(line.substr(1));
        ++fresh;
      }
    }
    // The counted lines must agree with both header counts.
    EXPECT_EQ(old, b);
    EXPECT_EQ(fresh, d);
  }
  while (next < before.size()) out.push_back(before[next++]);
  return out;
}

TEST(UnifiedDiffTest, HunkHeadersAgreeWithTheirLinesForManyEdits) {
  // A fixed seed keeps all 300 rounds the same on every run.
  std::mt19937 random(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(random()) % n; };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> before;
    // Lines drawn from four letters repeat often, giving many equal lines for the diff to align
    // and hunks to merge or split.
    for (size_t n = pick(30); n > 0; --n) before.push_back(std::string(1, "abcd"[pick(4)]));
    std::vector<std::string> after = before;
    // Up to five edits apply, each a deletion, an inserted "X" or a line replaced by "Y". Deletion
    // and replacement are skipped on an empty list.
    for (size_t edits = pick(6); edits > 0; --edits) {
      const size_t kind = pick(3);
      if (kind == 0 && !after.empty()) after.erase(after.begin() + pick(after.size()));
      if (kind == 1) after.insert(after.begin() + pick(after.size() + 1), "X");
      if (kind == 2 && !after.empty()) after[pick(after.size())] = "Y";
    }
    auto join = [](const std::vector<std::string>& lines) {
      std::string text;
      for (const auto& line : lines) text += line + "\r\n";
      return text;
    };
    const std::string diff = unifiedDiff("f", join(before), join(after), Colour::kPlain);
    // The diff is empty exactly when the two texts are equal.
    EXPECT_EQ(diff.empty(), before == after);
    if (!diff.empty()) {
      EXPECT_EQ(applyDiff(before, diff), after) << diff;
    }
  }
}

}  // namespace
}  // namespace qx
