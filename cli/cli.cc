#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "convert/dialect.h"
#include "run/run.h"
#include "text/encoding.h"
#include "text/platform.h"

namespace qx {
namespace {

struct ConvertArgs {
  std::string dialect;
  std::optional<std::string> path;
  bool check = false;
  std::string file = "-";
};

struct RunArgs {
  std::string dialect;
  bool backup = false;
  bool json = false;
  std::optional<std::string> serverDir;
  std::string dir;
};

// A failure the user must fix: printed as one line, exit code 2.
struct UsageError {
  std::string message;
};

const std::vector<std::string> kDialectIds = {"esp", "jixian", "gt"};

void addDialectOption(CLI::App& command, std::string& target) {
  command
      .add_option("--dialect,-d", target, "源脚本类型: esp (ESP脚本), jixian (极限), gt (GT脚本)")
      ->required()
      ->check(CLI::IsMember(kDialectIds));
}

std::string stripLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

int convertCommand(const ConvertArgs& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  Bytes input;
  Text filePath;
  if (args.file == "-") {
    input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    const auto file = pathFromArgument(args.file);
    if (!file) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(args.file)};
    auto bytes = readFile(*file);
    if (!bytes) throw UsageError{"无法读取文件: " + displayPath(*file)};
    input = std::move(*bytes);
    if (!args.path) {
      auto server = nativeToGbk(windowsPathOf(absolutePath(*file)));
      if (!server) throw UsageError{"路径无法用 GBK 表示: " + displayPath(*file)};
      filePath = std::move(*server);
    }
  }
  if (args.path) {
    auto server = utf8ToGbk(*args.path);
    if (!server) throw UsageError{"--path 无法用 GBK 表示: " + sanitizeUtf8(*args.path)};
    filePath = std::move(*server);
  }
  if (input.find('\0') != Bytes::npos) {
    throw UsageError{"输入含有空字节，未转换: " +
                     (args.file == "-" ? std::string("标准输入") : sanitizeUtf8(args.file))};
  }

  std::vector<std::string> messages;
  auto converter = makeConverter(*dialectFromId(args.dialect), [&](const Text& message) {
    messages.push_back(stripLineEnd(gbkToUtf8Lossy(message)));
  });
  const Text converted = converter->convert(input, filePath);
  if (args.check) return converted.empty() ? kExitOk : kExitChanged;
  for (const auto& message : messages) err << message << '\n';
  out << (converted.empty() ? input : converted);
  out.flush();
  return kExitOk;
}

void printJson(const RunResult& result, std::ostream& out) {
  nlohmann::json rows = nlohmann::json::array();
  for (const RunRow& row : result.rows) {
    rows.push_back({{"file", displayPath(row.file)},
                    {"backup", row.backup.empty() ? std::string() : displayPath(row.backup)}});
  }
  const nlohmann::json report = {{"rows", rows}, {"log", result.log}, {"status", result.status}};
  out << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void printForPeople(const RunResult& result, std::ostream& out) {
  for (const RunRow& row : result.rows) {
    out << "已转换: " << displayPath(row.file) << '\n';
    if (!row.backup.empty()) out << "  备份: " << displayPath(row.backup) << '\n';
  }
  for (const std::string& line : result.log) out << line << '\n';
  if (result.envirFound) {
    out << "替换完成: 转换了 " << result.rows.size() << " 个文件\n";
  } else {
    out << "没有转换任何文件\n";
  }
}

int runCommand(const RunArgs& args, std::ostream& out) {
  if (args.serverDir && !isWindowsPath(*args.serverDir)) {
    throw UsageError{"--server-dir 不是 Windows 路径 (例如 D:\\服务端): " +
                     sanitizeUtf8(*args.serverDir)};
  }
  const auto dir = pathFromArgument(args.dir);
  if (!dir) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(args.dir)};
  const int attrs = fileAttributes(*dir);
  if (attrs == -1) throw UsageError{"目录不存在: " + displayPath(*dir)};
  if (!(attrs & kAttrDirectory)) throw UsageError{"不是目录: " + displayPath(*dir)};

  RunOptions options;
  options.directory = absolutePath(*dir);
  options.dialect = dialectFromId(args.dialect);
  options.backup = args.backup;
  options.serverDir = args.serverDir;
  const RunResult result = runConversion(options);
  if (args.json) {
    printJson(result, out);
  } else {
    printForPeople(result, out);
  }
  return result.envirFound ? kExitOk : kExitNoEnvir;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err) {
  CLI::App app{"qxconvert: 把 ESP、极限、GT 脚本转换为 QX 脚本 (GBK, CR LF)", "qxconvert"};
  app.require_subcommand(1);
  app.footer(
      "例子:\n"
      "  qxconvert run --dialect esp --backup /srv/服务端\n"
      "  qxconvert convert --dialect gt 脚本.txt > 新脚本.txt");

  ConvertArgs convertArgs;
  CLI::App* convert = app.add_subcommand("convert", "转换一个脚本，结果写到标准输出");
  addDialectOption(*convert, convertArgs.dialect);
  convert->add_option("--path", convertArgs.path,
                      "脚本在服务端的 Windows 路径 (默认: 文件的路径; 标准输入为空)");
  convert->add_flag("--check", convertArgs.check, "不输出; 需要转换时退出码为 1");
  convert->add_option("FILE", convertArgs.file, "脚本文件, - 表示标准输入 (默认)");
  convert->footer(
      "例子:\n"
      "  qxconvert convert --dialect esp --path 'D:\\服务端\\Envir\\a.txt' a.txt > b.txt\n"
      "  qxconvert convert --dialect jixian --check a.txt || echo 需要转换");

  RunArgs runArgs;
  CLI::App* run = app.add_subcommand("run", "转换目录下所有 Envir 中的脚本 (同 \"替换\" 按钮)");
  addDialectOption(*run, runArgs.dialect);
  run->add_flag("--backup,-b", runArgs.backup, "转换前把每个文件备份为 .bak1, .bak2, ...");
  run->add_flag("--json", runArgs.json, "输出一个 JSON 对象: rows, log, status");
  run->add_option("--server-dir", runArgs.serverDir,
                  "DIR 在服务端的 Windows 路径, 用于解析脚本中的相对路径");
  run->add_option("DIR", runArgs.dir, "服务端目录")->required();
  run->footer(
      "例子:\n"
      "  qxconvert run --dialect esp --backup /srv/服务端\n"
      "  qxconvert run --dialect gt --json --server-dir 'D:\\服务端' /srv/服务端");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    app.exit(e, out, err);
    return kExitUsage;
  }

  try {
    if (convert->parsed()) return convertCommand(convertArgs, in, out, err);
    return runCommand(runArgs, out);
  } catch (const UsageError& e) {
    err << "qxconvert: " << e.message << '\n';
    return kExitUsage;
  }
}

}  // namespace qx
