#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "cli/progress.h"
#include "cli/report.h"
#include "cli/unified_diff.h"
#include "convert/dialect.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "run/keywords.h"
#include "run/restore.h"
#include "run/run.h"
#include "text/encoding.h"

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
  bool dryRun = false;
  bool diff = false;
  std::optional<std::string> report;
  bool quiet = false;
  std::string colour = "auto";
};

struct RestoreArgs {
  std::optional<std::string> file;
  std::string report;
};

struct RulesArgs {
  std::optional<std::string> dialect;
};

// A failure the user must fix: printed as one line, exit code 2.
struct UsageError {
  std::string message;
};

constexpr char kSubcommands[] = " (可用: convert、run、restore、rules)";

const CLI::Validator kDialectValidator(
    [](std::string& id) -> std::string {
      if (dialectFromId(id)) return {};
      return "脚本类型只能是 esp、jixian 或 gt, 不能是 " + sanitizeUtf8(id);
    },
    "esp|jixian|gt");

const CLI::Validator kColourValidator(
    [](std::string& when) -> std::string {
      if (when == "auto" || when == "always" || when == "never") return {};
      return "只能是 auto、always 或 never, 不能是 " + sanitizeUtf8(when);
    },
    "auto|always|never");

CLI::Option* addDialectOption(CLI::App& command, std::string& target) {
  return command
      .add_option("--dialect,-d", target, "源脚本类型: esp (ESP脚本), jixian (极限), gt (GT脚本)")
      ->check(kDialectValidator);
}

// CLI11 describes bad arguments in English; people get one line in Chinese
// that keeps the option names and values of the original.
std::string usageMessage(const CLI::ParseError& e, const CLI::App& app) {
  const std::string what = e.what();
  if (app.get_subcommands().empty()) {
    const std::vector<std::string> rest = app.remaining();
    if (rest.empty()) return std::string("缺少子命令") + kSubcommands;
    if (rest[0].starts_with("-")) return "没有这个选项: " + sanitizeUtf8(rest[0]);
    return "没有这个子命令: " + sanitizeUtf8(rest[0]) + kSubcommands;
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) && what.ends_with(" is required")) {
    return "缺少 " + what.substr(0, what.size() - 12);
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    const size_t colon = what.find(": ");
    return "多余的参数: " + (colon == std::string::npos ? what : what.substr(colon + 2));
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e)) {
    const size_t at = what.find(" excludes ");
    if (at != std::string::npos) {
      return what.substr(0, at) + " 和 " + what.substr(at + 10) + " 不能同时使用";
    }
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e)) return what;
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && what.ends_with(" missing")) {
    return what.substr(0, what.find(':')) + " 后面缺少值";
  }
  return "参数错误: " + what;
}

std::string stripLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

int convertCommand(const ConvertArgs& args, const ConverterFactory& factory, std::istream& in,
                   std::ostream& out, std::ostream& err) {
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
  MessageSink sink = [&](const Text& message) {
    messages.push_back(stripLineEnd(gbkToUtf8Lossy(message)));
  };
  const Dialect dialect = *dialectFromId(args.dialect);
  auto converter =
      factory ? factory(dialect, std::move(sink)) : makeConverter(dialect, std::move(sink));
  const Text converted = converter->convert(input, filePath);
  if (args.check) return converted.empty() ? kExitOk : kExitChanged;
  for (const auto& message : messages) err << message << '\n';
  out << (converted.empty() ? input : converted);
  out.flush();
  return kExitOk;
}

// Shows the run as it goes: the progress line, and the diff of each written
// file as soon as it is written, so that a long run needs no memory for them.
class CliListener : public RunListener {
 public:
  CliListener(ProgressLine* progress, std::ostream* diffOut, Colour colour)
      : progress_(progress), diffOut_(diffOut), colour_(colour) {}

  void onProgress(const RunProgress& progress) override {
    if (progress_) progress_->update(progress);
  }

  bool wantsContent() const override { return diffOut_ != nullptr; }

  void onConverted(const RunRow& row, std::string_view before, std::string_view after) override {
    if (!diffOut_) return;
    if (progress_) progress_->clear();
    *diffOut_ << unifiedDiff(displayPath(row.file), before, after, colour_) << std::flush;
  }

 private:
  ProgressLine* progress_;
  std::ostream* diffOut_;
  Colour colour_;
};

void printForPeople(const RunResult& result, const RunArgs& args, std::ostream& out) {
  if (!args.quiet) {
    for (const RunRow& row : result.rows) {
      out << (args.dryRun ? "将转换: " : "已转换: ") << displayPath(row.file) << '\n';
      if (!row.backup.empty()) out << "  备份: " << displayPath(row.backup) << '\n';
    }
  }
  for (const std::string& line : result.log) out << line << '\n';
  // Even a quiet dry run says that it changed nothing.
  if (args.dryRun) {
    out << "试运行: 将转换 " << result.rows.size() << " 个文件; 没有写入或创建任何文件\n";
  } else if (args.quiet) {
    return;
  } else if (result.envirFound) {
    out << "替换完成: 转换了 " << result.rows.size() << " 个文件\n";
  } else {
    out << "没有转换任何文件\n";
  }
}

// The report is written after the run, when files have been changed already;
// a path that cannot take it is refused before anything is touched.
void checkReportPath(const std::string& path) {
  const int attrs = fileAttributes(path);
  if (attrs != -1 && (attrs & kAttrDirectory)) {
    throw UsageError{"--report 是一个目录: " + displayPath(path)};
  }
  if (attrs != -1 && (attrs & kAttrReadOnly)) {
    throw UsageError{"--report 文件只读: " + displayPath(path)};
  }
  const std::string absolute = absolutePath(path);
  const std::string parent = absolute.substr(0, absolute.rfind(kPathSeparator) + 1);
  const int parentAttrs = fileAttributes(parent);
  if (parentAttrs == -1 || !(parentAttrs & kAttrDirectory)) {
    throw UsageError{"--report 所在的目录不存在: " + displayPath(path)};
  }
}

int runCommand(const RunArgs& args, const Console& console, const ConverterFactory& factory,
               std::ostream& out, std::ostream& err) {
  if (args.serverDir && !isWindowsPath(*args.serverDir)) {
    throw UsageError{"--server-dir 不是 Windows 路径 (例如 D:\\服务端): " +
                     sanitizeUtf8(*args.serverDir)};
  }
  const auto dir = pathFromArgument(args.dir);
  if (!dir) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(args.dir)};
  const int attrs = fileAttributes(*dir);
  if (attrs == -1) throw UsageError{"目录不存在: " + displayPath(*dir)};
  if (!(attrs & kAttrDirectory)) throw UsageError{"不是目录: " + displayPath(*dir)};
  std::optional<std::string> reportPath;
  if (args.report) {
    reportPath = pathFromArgument(*args.report);
    if (!reportPath) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(*args.report)};
    checkReportPath(*reportPath);
  }

  RunOptions options;
  options.directory = absolutePath(*dir);
  options.dialect = dialectFromId(args.dialect);
  options.backup = args.backup;
  options.dryRun = args.dryRun;
  options.serverDir = args.serverDir;
  options.converterFactory = factory;

  std::optional<ProgressLine> progress;
  if (console.errIsTerminal && !args.quiet)
    progress.emplace(err, console.errColumns, console.clock);
  const Colour colour = args.colour == "always" || (args.colour == "auto" && console.outColour)
                            ? Colour::kAnsi
                            : Colour::kPlain;
  CliListener listener(progress ? &*progress : nullptr, args.diff ? &out : nullptr, colour);
  const RunResult result = runConversion(options, &listener);
  if (progress) progress->clear();

  // Built only when asked for: for a large tree it is the largest thing a run holds.
  const std::string report = args.json || args.report ? reportJson(result, args.dryRun) : "";
  if (args.json) {
    out << report;
  } else {
    printForPeople(result, args, out);
  }
  out.flush();
  if (reportPath && !writeFile(*reportPath, report)) {
    err << "qxconvert: 无法写入报告: " << displayPath(*reportPath) << '\n';
    return kExitFailure;
  }
  return result.envirFound ? kExitOk : kExitNoEnvir;
}

// Why restoring a row failed, for the one line that says so.
std::string restoreFailure(const RunRow& row) {
  if (row.backup.empty()) return "这次转换没有备份";
  if (!fileExists(row.file)) return "文件已不存在";
  if (!fileExists(row.backup)) return "备份已不存在: " + displayPath(row.backup);
  return "无法把备份复制过去";
}

const RunRow& findRow(const Report& report, const std::string& file) {
  const std::string absolute = absolutePath(file);
  for (const RunRow& row : report.rows) {
    if (row.file == file || row.file == absolute) return row;
  }
  throw UsageError{"报告中没有这个文件: " + displayPath(file)};
}

int restoreCommand(const RestoreArgs& args, std::ostream& out, std::ostream& err) {
  const auto reportPath = pathFromArgument(args.report);
  if (!reportPath) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(args.report)};
  const auto bytes = readFile(*reportPath);
  if (!bytes) throw UsageError{"无法读取报告: " + displayPath(*reportPath)};
  std::string error;
  const auto report = parseReport(*bytes, &error);
  if (!report) throw UsageError{"报告无效: " + displayPath(*reportPath) + ": " + error};
  if (report->dryRun) {
    throw UsageError{"报告来自试运行 (--dry-run), 其中的备份没有创建过: " +
                     displayPath(*reportPath)};
  }

  // A file that is gone was removed or moved on purpose since the run;
  // restoring must not bring it back.
  if (args.file) {
    const auto file = pathFromArgument(*args.file);
    if (!file) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(*args.file)};
    const RunRow& row = findRow(*report, *file);
    const RestoreResult result = restoreOne(row, GoneFile::kFail);
    for (const std::string& line : result.log) out << line << '\n';
    if (result.ok) return kExitOk;
    err << "qxconvert: " << displayPath(row.file) << " 恢复失败: " << restoreFailure(row) << '\n';
    return kExitFailure;
  }
  const RestoreResult result = restoreAll(report->rows, GoneFile::kFail);
  for (const std::string& line : result.log) out << line << '\n';
  return result.ok ? kExitOk : kExitFailure;
}

// The lists of the window's "说明" page, in its order, under its captions.
struct RulesPage {
  Dialect dialect;
  const char* caption;
};
constexpr RulesPage kRulesPages[] = {
    {Dialect::kEsp, "支持转换的 ESP 命令："},
    {Dialect::kGt, "支持转换的 GT 命令："},
    {Dialect::kJixian, "支持转换的 极限 命令："},
};

void printCommands(Dialect dialect, std::ostream& out) {
  std::string_view commands = supportedCommands(dialect);
  while (!commands.empty()) {
    const size_t end = commands.find("\r\n");
    out << commands.substr(0, end) << '\n';
    commands.remove_prefix(end == std::string_view::npos ? commands.size() : end + 2);
  }
}

int rulesCommand(const RulesArgs& args, std::ostream& out) {
  if (args.dialect) {
    printCommands(*dialectFromId(*args.dialect), out);
    return kExitOk;
  }
  for (const RulesPage& page : kRulesPages) {
    if (&page != kRulesPages) out << '\n';
    out << page.caption << '\n';
    printCommands(page.dialect, out);
  }
  return kExitOk;
}

CLI::App* addConvert(CLI::App& app, ConvertArgs& args) {
  CLI::App* convert = app.add_subcommand("convert", "转换一个脚本，结果写到标准输出");
  addDialectOption(*convert, args.dialect)->required();
  convert->add_option("--path", args.path,
                      "脚本在服务端的 Windows 路径 (默认: 文件的路径; 标准输入为空)");
  convert->add_flag("--check", args.check, "不输出; 需要转换时退出码为 1");
  convert->add_option("FILE", args.file, "脚本文件, - 表示标准输入 (默认)");
  convert->footer(
      "例子:\n"
      "  qxconvert convert --dialect esp --path 'D:\\服务端\\Envir\\a.txt' a.txt > b.txt\n"
      "  qxconvert convert --dialect jixian --check a.txt || echo 需要转换");
  return convert;
}

CLI::App* addRun(CLI::App& app, RunArgs& args) {
  CLI::App* run = app.add_subcommand("run", "转换目录下所有 Envir 中的脚本 (同 \"替换\" 按钮)");
  addDialectOption(*run, args.dialect)->required();
  run->add_flag("--backup,-b", args.backup, "转换前把每个文件备份为 .bak1, .bak2, ...");
  run->add_flag("--dry-run,-n", args.dryRun,
                "试运行: 列出会转换的文件、备份名和消息, 不写入、不创建任何脚本或备份");
  CLI::Option* json = run->add_flag("--json", args.json, "输出一个 JSON 对象: rows, log, status");
  run->add_option("--report", args.report, "把 --json 的 JSON 对象写入这个文件 (供 restore 使用)");
  run->add_flag("--diff", args.diff, "显示每个转换的文件的改动 (unified diff, 以 UTF-8 显示)")
      ->excludes(json);
  run->add_option("--color", args.colour, "diff 的颜色: auto (终端时, 默认), always, never")
      ->check(kColourValidator);
  run->add_flag("--quiet,-q", args.quiet, "不显示进度行, 只输出消息 (不影响 --json 和 --diff)");
  run->add_option("--server-dir", args.serverDir,
                  "DIR 在服务端的 Windows 路径, 用于解析脚本中的相对路径");
  run->add_option("DIR", args.dir, "服务端目录")->required();
  run->footer(
      "退出码: 0 完成, 1 没有找到 Envir 文件夹或无法写入报告, 2 参数错误\n"
      "例子:\n"
      "  qxconvert run --dialect esp --backup --report 转换.json /srv/服务端\n"
      "  qxconvert run --dialect esp --dry-run --diff --color=always /srv/服务端 | less -R\n"
      "  qxconvert run --dialect gt --json --server-dir 'D:\\服务端' /srv/服务端");
  return run;
}

CLI::App* addRestore(CLI::App& app, RestoreArgs& args) {
  CLI::App* restore = app.add_subcommand(
      "restore", "按 run --report 保存的报告把备份复制回去 (同 \"恢复所有备份\")");
  restore->add_option("--file", args.file, "只恢复这个文件 (同 \"恢复选中备份\")");
  restore->add_option("REPORT", args.report, "run --report 写出的报告")->required();
  restore->footer(
      "退出码: 0 全部恢复, 1 有文件恢复失败, 2 参数或报告有误\n"
      "例子:\n"
      "  qxconvert restore 转换.json\n"
      "  qxconvert restore --file /srv/服务端/Envir/商人.txt 转换.json");
  return restore;
}

CLI::App* addRules(CLI::App& app, RulesArgs& args) {
  CLI::App* rules = app.add_subcommand("rules", "列出每种源脚本支持转换的命令 (同 \"说明\" 页)");
  rules->add_option("--dialect,-d", args.dialect, "只列出这种源脚本: esp, jixian, gt")
      ->check(kDialectValidator);
  rules->footer(
      "例子:\n"
      "  qxconvert rules\n"
      "  qxconvert rules --dialect gt");
  return rules;
}

}  // namespace

Console detectConsole() {
  Console console;
  console.errIsTerminal = isTerminal(StandardStream::kError);
  console.errColumns = terminalColumns(StandardStream::kError);
  const char* noColour = std::getenv("NO_COLOR");
  console.outColour =
      (noColour == nullptr || *noColour == '\0') && enableAnsiEscapes(StandardStream::kOutput);
  return console;
}

int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err, const Console& console, const ConverterFactory& converterFactory) {
  CLI::App app{"qxconvert: 把 ESP、极限、GT 脚本转换为 QX 脚本 (GBK, CR LF)", "qxconvert"};
  app.require_subcommand(1);
  app.set_help_flag("-h,--help", "显示帮助后退出");
  app.footer(
      "例子:\n"
      "  qxconvert run --dialect esp --dry-run --diff /srv/服务端\n"
      "  qxconvert run --dialect esp --backup --report 转换.json /srv/服务端\n"
      "  qxconvert restore 转换.json\n"
      "  qxconvert convert --dialect gt 脚本.txt > 新脚本.txt\n"
      "  qxconvert rules --dialect jixian\n"
      "每个子命令的用法: qxconvert <子命令> --help");

  ConvertArgs convertArgs;
  RunArgs runArgs;
  RestoreArgs restoreArgs;
  RulesArgs rulesArgs;
  const CLI::App* convert = addConvert(app, convertArgs);
  const CLI::App* run = addRun(app, runArgs);
  const CLI::App* restore = addRestore(app, restoreArgs);
  addRules(app, rulesArgs);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "qxconvert: " << usageMessage(e, app) << " (用法见 --help)\n";
    return kExitUsage;
  }

  try {
    if (convert->parsed()) return convertCommand(convertArgs, converterFactory, in, out, err);
    if (run->parsed()) return runCommand(runArgs, console, converterFactory, out, err);
    if (restore->parsed()) return restoreCommand(restoreArgs, out, err);
    return rulesCommand(rulesArgs, out);
  } catch (const UsageError& e) {
    err << "qxconvert: " << e.message << '\n';
    return kExitUsage;
  }
}

}  // namespace qx
