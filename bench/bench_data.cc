/*
 * Builds the benchmark inputs. corpusScripts() reads every ".txt" file under the corpus folder
 * once and keeps the result for the process. denseText() and longLineText() build GBK texts from
 * each dialect's sample lines: the first repeats those lines, and the second puts one after
 * filler.
 */
#include "bench/bench_data.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/encoding.h"
#include "platform/files.h"

namespace qx::bench {
namespace {

namespace fs = std::filesystem;

fs::path corpusDir() {
  // QX_CORPUS takes precedence; otherwise the path is built from the macro QX_SOURCE_DIR.
  if (const char* dir = std::getenv("QX_CORPUS")) return dir;
  return fs::path(QX_SOURCE_DIR) / ".." / "shared" / "corpus" / "Envir";
}

// Lines a dialect's rules rewrite, one per rule family.
const std::vector<std::string>& sampleLines(Dialect dialect) {
  // The table is built on the first call only.
  static const std::map<Dialect, std::vector<std::string>> kLines = {
      {Dialect::kEsp,
       {"DelMonHp 3 5 怪物名 1 0", "BDelMonHp 1 2 3 4 5", "AddHpPer 50 ;回血",
        "MoveMonsters 3 100 200 x", "QueryBag 1", "RandomEx 100", "CheckHpPer < 50",
        "ExtractString <$STR(S$原文)> | S$甲 S$乙",
        "ReadConfigFileItem ..\\cfg.ini 设置 次数 <$STR(S$次数)>", "STOPPICKUP",
        "当前PK值<$PKPOWER>点", "[@宝宝物理攻击]", "changesp 3"}},
      {Dialect::kJixian,
       {"DOTAUNT 5 10", "RandomEx 100", "GiveEx 金币 1", "AddhpPer 5", "PickUpItems",
        "<$GODBLESSITEM3> 和 <$SCRIPTPARAM7>", "[@JoinGuild]", "EXTRACTSTRING a , S$甲",
        "WriteConfigFileItem .\\a.ini 段 键 <$STR(S$值)>", "<$UERYUSERSTATENAME>",
        "ContinuedDecrease 3"}},
      {Dialect::kGt,
       {"其他_嘲讽 5 10", "其他_吸星大法 3 100 ;拉怪", "其他_取随机数 100",
        "文本_分割 a | S$分割文本1", "文本_读配置项 ..\\数据\\数据.txt 段 键 S$值",
        "文件_复制 a.txt b.txt", "坐标:<$TARGETCRET_X>,<$TARGETCRET_Y>",
        "[@触发_下属_被魔法攻击]"}},
  };
  // at() throws std::out_of_range for a dialect with no entry.
  return kLines.at(dialect);
}

}  // namespace

const std::vector<Script>& corpusScripts() {
  // The lambda runs only on the first call; every later call returns the same vector.
  static const std::vector<Script> scripts = [] {
    std::vector<Script> out;
    std::error_code ec;
    // The error_code form means a missing or unreadable folder ends the walk without throwing,
    // keeping whatever was found so far, possibly nothing.
    for (auto it = fs::recursive_directory_iterator(corpusDir(), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file() || it->path().extension() != ".txt") continue;
      // Files for which readFile gives nothing are left out.
      if (auto bytes = readFile(it->path().string())) out.push_back({it->path().string(), *bytes});
    }
    return out;
  }();
  return scripts;
}

size_t totalBytes(const std::vector<Script>& scripts) {
  size_t total = 0;
  for (const auto& s : scripts) total += s.text.size();
  return total;
}

Text denseText(Dialect dialect, size_t bytes) {
  std::vector<Text> lines;
  for (const auto& line : sampleLines(dialect)) lines.push_back(gbk(line) + "\r\n");
  Text out;
  // Whole lines are added until the size reaches `bytes`, so the text can overshoot by up to one
  // line. With lines of 10 and 12 bytes and bytes = 15, the result is 22 bytes; bytes = 0 gives an
  // empty text.
  for (size_t i = 0; out.size() < bytes; ++i) out += lines[i % lines.size()];
  return out;
}

Text longLineText(Dialect dialect, size_t lines, size_t lineBytes) {
  const auto samples = sampleLines(dialect);
  const Text filler = gbk("普通的文字 plain text 123 ");
  Text out;
  for (size_t i = 0; i < lines; ++i) {
    Text line;
    while (line.size() + filler.size() < lineBytes) line += filler;
    out += line + gbk(samples[i % samples.size()]) + "\r\n";
  }
  return out;
}

}  // namespace qx::bench
