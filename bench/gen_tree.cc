// Writes a large script tree for whole-run benchmarks: GBK text with CR LF
// lines, Chinese folder and file names, nested folders, file sizes spread like
// a real server's (many small files, a few large ones), and a small share of
// files holding commands of every dialect.
//
//   qx_gen_tree DIR [--files N] [--megabytes M] [--seed S]
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

const char* const kWords[] = {"怪物", "宝宝", "商人", "任务", "金币", "装备",
                              "地图", "行会", "技能", "药水", "传送", "奖励",
                              "等级", "背包", "物品", "元宝", "城主"};
const char* const kPlainLines[] = {"[@main]",
                                   "#IF",
                                   "#ACT",
                                   "#SAY",
                                   "#ELSEACT",
                                   "close",
                                   "break",
                                   "goto @next",
                                   "checklevel 30",
                                   "give 金币 1000",
                                   "take 金条 1",
                                   "mov D1 0",
                                   "inc N$次数 1",
                                   "<@exit> 离开",
                                   "欢迎来到本服务器,祝你游戏愉快!\\",
                                   "sendmsg 6 恭喜你获得了奖励",
                                   "mapmove 3 330 330",
                                   ";这是一行注释",
                                   "checkitem 屠龙 1",
                                   "gotolabel @hello"};
const char* const kKeywordLines[] = {"DelMonHp 3 5 怪物名 1 0",
                                     "AddhpPer 50",
                                     "RandomEx 100",
                                     "<$PKPOWER>",
                                     "ExtractString <$STR(S$原文)> | S$甲 S$乙",
                                     "ReadConfigFileItem ..\\cfg.ini 段 键 <$STR(S$值)>",
                                     "DOTAUNT 5 10",
                                     "GiveEx 金币 1",
                                     "<$GODBLESSITEM3>",
                                     "[@JoinGuild]",
                                     "其他_嘲讽 5 10",
                                     "文本_分割 a | S$分割文本1",
                                     "文件_复制 a.txt b.txt",
                                     "<$TARGETCRET_X>",
                                     "[@触发_下属_物理攻击]"};

template <typename T, size_t N>
const T& pick(std::mt19937_64& random, const T (&items)[N]) {
  return items[random() % N];
}

std::string name(std::mt19937_64& random) {
  std::string out = pick(random, kWords);
  out += pick(random, kWords);
  out += std::to_string(random() % 1000);
  return out;
}

// A file size in bytes: log-uniform between 200 bytes and 1.5 MB, so that
// most files are small and the large ones carry much of the volume.
size_t fileSize(std::mt19937_64& random, double scale) {
  std::uniform_real_distribution<double> exponent(std::log(200.0), std::log(1.5e6));
  return static_cast<size_t>(std::exp(exponent(random)) * scale);
}

template <size_t N>
std::vector<std::string> toGbk(const char* const (&lines)[N]) {
  std::vector<std::string> out;
  for (const char* line : lines) out.push_back(qx::gbk(line) + "\r\n");
  return out;
}

std::string script(std::mt19937_64& random, size_t bytes, bool withKeywords) {
  static const std::vector<std::string> plain = toGbk(kPlainLines);
  static const std::vector<std::string> keywords = toGbk(kKeywordLines);
  std::string text;
  while (text.size() < bytes) {
    const bool keyword = withKeywords && random() % 50 == 0;
    const auto& lines = keyword ? keywords : plain;
    text += lines[random() % lines.size()];
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a large generated script tree for benchmarks"};
  std::string dir;
  size_t files = 20000;
  double megabytes = 300;
  uint64_t seed = 1;
  app.add_option("DIR", dir, "folder to create (must not exist)")->required();
  app.add_option("--files", files, "number of script files");
  app.add_option("--megabytes", megabytes, "total size, approximately");
  app.add_option("--seed", seed, "seed of the generator");
  CLI11_PARSE(app, argc, argv);
  if (fs::exists(dir)) {
    std::fprintf(stderr, "%s exists already\n", dir.c_str());
    return 2;
  }

  std::mt19937_64 random(seed);
  // Mean of the log-uniform sizes, to scale the sizes to the total asked for.
  const double mean = (1.5e6 - 200.0) / (std::log(1.5e6) - std::log(200.0));
  const double scale = megabytes * 1e6 / (mean * static_cast<double>(files));
  std::vector<std::string> folders = {dir + "/Envir"};
  size_t written = 0;
  for (size_t i = 0; i < files; ++i) {
    if (folders.size() < 2 || random() % 40 == 0) {
      // A new folder below one of the existing ones, at most 6 levels deep.
      const std::string& parent = folders[random() % folders.size()];
      if (std::count(parent.begin(), parent.end(), '/') < 8)
        folders.push_back(parent + "/" + name(random));
    }
    const std::string& folder = folders[random() % folders.size()];
    fs::create_directories(folder);
    const std::string path = folder + "/" + name(random) + "_" + std::to_string(i) + ".txt";
    // Names are written in UTF-8, as the file system here keeps them.
    const std::string text = script(random, fileSize(random, scale), random() % 30 == 0);
    if (!qx::writeFile(path, text)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    written += text.size();
  }
  std::printf("%zu files, %.1f MB in %zu folders below %s\n", files,
              static_cast<double>(written) / 1e6, folders.size(), dir.c_str());
  return 0;
}
