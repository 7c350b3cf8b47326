// Large and deep input, through the program itself: a 200 MB script, a 50 MB
// line, 100,000 files below 200 nested folders. Each is converted exactly,
// and the most memory the run holds at once grows with the largest script
// only: about four times its size (the script, its converted text and an
// index of its lines), plus a constant, never with the number of files.
// Labelled "large": a stage of its own (ctest -L large).
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/child_test_util.h"
#include "convert/dialect.h"
#include "platform/encoding.h"
#include "testing/test_support.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

constexpr long kMiB = 1024;  // in KiB, as ru_maxrss counts

// The bound every run here must keep: four times the largest script, with
// room to spare, plus a constant for the program itself and its tables.
long memoryBoundKb(uint64_t largestBytes) {
  return static_cast<long>(largestBytes / 1024) * 5 + 100 * kMiB;
}

test::ChildEnd runQxconvert(const std::vector<std::string>& args, const TempDir& dir) {
  const pid_t child = test::startQxconvert(args, dir / "out.txt", dir / "err.txt");
  EXPECT_GT(child, 0);
  const test::ChildEnd end = test::waitForChild(child);
  EXPECT_EQ(end.exitCode, 0) << readBytes(dir / "err.txt");
  return end;
}

// A block of script lines as a server has them, with an ESP command on every
// 40th line; it ends in CR LF, so that blocks in a row are lines in a row.
std::string scriptBlock() {
  const char* const plain[] = {
      "[@main]",          "#IF",           "checklevel 30",
      "give 金币 1000",   ";这是一行注释", "#ACT",
      "goto @next",       "close",         "欢迎来到本服务器,祝你游戏愉快!\\",
      "mapmove 3 330 330"};
  const char* const commands[] = {"DelMonHp 3 5 怪物名 1 0", "AddHpPer 50", "QueryBag 1",
                                  "<$PKPOWER>", "[@宝宝物理攻击]"};
  std::string block;
  for (size_t i = 0; i < 200; ++i) {
    block += gbk(i % 40 == 0 ? commands[i / 40 % 5] : plain[(i * 7 + 3) % 10]) + "\r\n";
  }
  return block;
}

// True when the file holds `block` exactly `count` times, read a block at a time.
bool holdsRepeated(const std::string& path, const std::string& block, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string piece(block.size(), '\0');
  for (size_t i = 0; i < count; ++i) {
    if (!in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || piece != block) {
      return false;
    }
  }
  return in.peek() == std::char_traits<char>::eof();
}

TEST(LargeInputTest, ScriptOf200MegabytesWithItsBackup) {
  TempDir dir;
  const std::string block = scriptBlock();
  const size_t count = (200u << 20) / block.size() + 1;
  const std::string path = dir / "Envir/大脚本.txt";
  fs::create_directories(dir / "Envir");
  {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < count; ++i)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    ASSERT_TRUE(out.good());
  }
  // No state passes from one line to the next, so the script converts block by block.
  const std::string converted = makeConverter(Dialect::kEsp)->convert(block, gbk("D:\\a.txt"));
  ASSERT_FALSE(converted.empty());

  const auto end =
      runQxconvert({"run", "--dialect", "esp", "--backup", "--quiet", dir.path()}, dir);
  EXPECT_TRUE(holdsRepeated(path, converted, count));
  EXPECT_TRUE(holdsRepeated(path + ".bak1", block, count));
  EXPECT_LE(end.peakKb, memoryBoundKb(block.size() * count));
  std::printf("peak %ld MiB for a script of %zu MiB\n", end.peakKb / kMiB,
              block.size() * count >> 20);
}

// A variable, then text with a space every 20 bytes or so: about 50 MB.
std::string longLineWords() {
  std::string words;
  const std::string word = gbk("欢迎来到本服务器 ") + "abc ";
  while (words.size() < (50u << 20)) words += word;
  return words;
}

TEST(LargeInputTest, LineOf50Megabytes) {
  TempDir dir;
  const std::string head = "[@main]\r\n#SAY\r\n";
  const std::string tail = "\r\nclose\r\n";
  const std::string comment = gbk(";很长的一行");
  size_t size = 0;
  {
    const std::string words = longLineWords();
    size = words.size();
    writeBytes(dir / "Envir/a.txt", head + "<$PKPOWER>" + words + comment + tail);
  }  // not held while the child runs

  const auto end = runQxconvert({"run", "--dialect", "esp", "--quiet", dir.path()}, dir);
  // The new name, one space, the words as they were (single spaces, the last
  // one too), the comment.
  EXPECT_TRUE(readBytes(dir / "Envir/a.txt") ==
              head + "<$QXPKPOWER> " + longLineWords() + comment + tail);
  EXPECT_LE(end.peakKb, memoryBoundKb(size));
  std::printf("peak %ld MiB for a line of %zu MiB\n", end.peakKb / kMiB, size >> 20);
}

// A script too large for the memory the run may take fails alone, with a
// message; the scripts after it are converted.
TEST(LargeInputTest, ScriptTooLargeForTheMemoryFailsAlone) {
  TempDir dir;
  const std::string block = scriptBlock();
  const size_t count = (150u << 20) / block.size();
  fs::create_directories(dir / "Envir");
  {
    std::ofstream out(dir / "Envir/a.txt", std::ios::binary);
    for (size_t i = 0; i < count; ++i) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  writeBytes(dir / "Envir/b.txt", block);
  // Room for the program and for reading the script, not for its lines.
  const pid_t child = test::startQxconvert({"run", "--dialect", "esp", dir.path()}, dir / "out.txt",
                                           dir / "err.txt", 400u << 20);
  ASSERT_GT(child, 0);
  // A failure all the same: told on standard error, and in the exit status.
  EXPECT_EQ(test::waitForChild(child).exitCode, 3) << readBytes(dir / "err.txt");
  EXPECT_EQ(readBytes(dir / "err.txt"), dir / "Envir/a.txt 太大，内存不足，未转换\n");
  EXPECT_TRUE(
      readBytes(dir / "out.txt").ends_with("已检查 2 个脚本, 转换 1 个, 失败 1 个, 警告 0 个\n"));
  EXPECT_TRUE(holdsRepeated(dir / "Envir/a.txt", block, count));
  EXPECT_EQ(readBytes(dir / "Envir/b.txt"),
            makeConverter(Dialect::kEsp)->convert(block, gbk("D:\\a.txt")));
}

// convert of that script says what run says of it, and fails.
TEST(LargeInputTest, ConvertOfAScriptTooLargeForTheMemorySaysSo) {
  TempDir dir;
  const std::string block = scriptBlock();
  const size_t count = (150u << 20) / block.size();
  {
    std::ofstream out(dir / "a.txt", std::ios::binary);
    for (size_t i = 0; i < count; ++i) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const pid_t child = test::startQxconvert({"convert", "--dialect", "esp", dir / "a.txt"},
                                           dir / "out.txt", dir / "err.txt", 400u << 20);
  ASSERT_GT(child, 0);
  EXPECT_EQ(test::waitForChild(child).exitCode, 1);
  EXPECT_EQ(readBytes(dir / "err.txt"),
            "qxconvert: " + (dir / "a.txt") + " 太大，内存不足，未转换\n");
  EXPECT_EQ(readBytes(dir / "out.txt"), "");
}

// 100,000 scripts, half of them to convert, in 100 folders and along a chain
// of 200 nested folders. Memory stays the same whatever their number.
TEST(LargeInputTest, HundredThousandFilesBelowDeepFolders) {
  TempDir dir;
  const std::string block = scriptBlock().substr(0, 1000);
  const std::string plain = gbk("checklevel 30\r\n欢迎\r\n");
  std::vector<std::string> scripts;
  std::string deep = dir / "Envir";
  for (int level = 0; level < 200; ++level) {
    deep += "/层" + std::to_string(level);
    for (int i = 0; i < 5; ++i) scripts.push_back(deep + "/s" + std::to_string(i) + ".txt");
  }
  for (int folder = 0; scripts.size() < 100000; ++folder) {
    for (int i = 0; i < 1000 && scripts.size() < 100000; ++i) {
      scripts.push_back(dir /
                        ("Envir/f" + std::to_string(folder) + "/s" + std::to_string(i) + ".txt"));
    }
  }
  for (size_t i = 0; i < scripts.size(); ++i) writeBytes(scripts[i], i % 2 ? plain : block);
  const std::string converted = makeConverter(Dialect::kEsp)->convert(block, gbk("D:\\a.txt"));

  const auto end = runQxconvert({"run", "--dialect", "esp", "--quiet", dir.path()}, dir);
  size_t wrong = 0;
  for (size_t i = 0; i < scripts.size(); ++i) {
    wrong += readBytes(scripts[i]) != (i % 2 ? plain : converted);
  }
  EXPECT_EQ(wrong, 0u);
  // About 30 MiB here without the run history, 34 MiB with it: every real
  // run keeps its report and its log, the report written a row at a time. A
  // run that made the report whole first (44 MiB, 53 MiB before it was
  // sized) or kept each script's text would cross it.
  EXPECT_LE(end.peakKb, 40 * kMiB);
  std::printf("peak %ld MiB for %zu files\n", end.peakKb / kMiB, scripts.size());
}

}  // namespace
}  // namespace qx
