/*
 * Builds the qxconvert command line with CLI11, parses the arguments and runs the chosen
 * subcommand. Each add* function adds one subcommand whose options write straight into an args
 * struct that runCli owns, so those structs must outlive both parsing and dispatch. Dialect names
 * are turned into the dialect's number while they are parsed. The other validators only accept or
 * reject a value. CLI11's English parse errors become one Chinese line, and both those errors and
 * a UsageError thrown by a command end with kExitUsage.
 */
#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/completion.h"
#include "cli/examples.h"
#include "cli/help.h"
#include "convert/dialect.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "text/script_encoding.h"
#include "version.h"

namespace qx {
namespace {

// An empty dialect makes rulesCommand list every dialect, each under its caption.
struct RulesArgs {
  std::optional<Dialect> dialect;
};

struct CompletionArgs {
  std::string shell;
};

// Appended when the subcommand is missing or unknown, so the user sees the valid names.
constexpr char kSubcommands[] = " (可用: convert、run、restore、history、rules、completion)";

// The dialects as show(info) names each, in the window's order, joined by
// separator, the last two by last.
template <typename Show>
std::string joinDialects(Show show, std::string_view separator, std::string_view last) {
  std::string out;
  for (const Dialect& d : kAllDialects) {
    // The first dialect gets no separator and the last gets `last`. With dialects a, b and c, a
    // separator of "、" and a last of " 或 ", the result is "a、b 或 c". With a single dialect no
    // separator is added at all.
    if (&d != kAllDialects) out += &d == std::end(kAllDialects) - 1 ? last : separator;
    out += show(dialectInfo(d));
  }
  return out;
}

std::string dialectId(const DialectInfo& info) {
  return std::string(info.id);
}

std::string dialectIdAndName(const DialectInfo& info) {
  return dialectId(info) + " (" + std::string(info.name) + ")";
}

// Reads a dialect's name into the dialect, once, as the option is parsed: the
// name becomes the dialect's number, which CLI11 stores in the option's enum.
// The name is taken in any letter case ("ESP" as the window writes it).
const CLI::Validator kDialectTransform(
    [](std::string& id) -> std::string {
      // Only A to Z are lowered, so the bytes of non-ASCII text stay unchanged whatever the
      // locale.
      std::string lower = id;
      std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      });
      const std::optional<Dialect> dialect = dialectFromId(lower);
      if (!dialect) {
        return "脚本类型只能是 " + joinDialects(dialectId, "、", " 或 ") + ", 不能是 " +
               sanitizeUtf8(id);
      }
      // The option's text is replaced with the enum's number, so the target is filled with that
      // Dialect and not the name. For example "ESP" becomes "esp", then the number of that
      // dialect.
      id = std::to_string(static_cast<int>(*dialect));
      return {};
    },
    joinDialects(dialectId, "|", "|"));

const CLI::Validator kColourValidator(
    [](std::string& when) -> std::string {
      if (when == "auto" || when == "always" || when == "never") return {};
      return "只能是 auto、always 或 never, 不能是 " + sanitizeUtf8(when);
    },
    "auto|always|never");

const CLI::Validator kEncodingValidator(
    [](std::string& name) -> std::string {
      // The name is only checked here and stored as typed; the target keeps the text.
      if (encodingChoiceFromName(name)) return {};
      return "只能是 auto、gbk 或 utf-8, 不能是 " + sanitizeUtf8(name);
    },
    "auto|gbk|utf-8");

CLI::Option* addEncodingOption(CLI::App& command, std::string& target) {
  return command
      .add_option("--encoding", target,
                  "脚本的编码: auto (按每个脚本的内容判断, 默认), gbk (都当作 GBK), utf-8 "
                  "(没有 BOM 的都当作 UTF-8); 有 BOM 的脚本总是按 BOM")
      ->type_name("编码")
      ->check(kEncodingValidator);
}

const CLI::Validator kShellValidator(
    [](std::string& shell) -> std::string {
      if (shell == "bash") return {};
      return "只支持 bash, 不支持 " + sanitizeUtf8(shell);
    },
    "bash");

const std::string kDialectHelp = "源脚本类型: " + joinDialects(dialectIdAndName, ", ", ", ");

template <typename Target>
CLI::Option* addDialectOption(CLI::App& command, Target& target, const std::string& description) {
  // A transform and not a check, because kDialectTransform rewrites the value to the dialect's
  // number.
  return command.add_option("--dialect,-d", target, description)
      ->type_name("类型")
      ->transform(kDialectTransform);
}

// An argument that starts with "-" and is not "-" alone (standard input).
bool looksLikeOption(const std::string& arg) {
  // "-n" counts as an option, but "-" does not, and neither does the empty string.
  return arg.size() > 1 && arg[0] == '-';
}

// CLI11 describes bad arguments in English; people get one line in Chinese
// that keeps the option names and values of the original.
std::string usageMessage(const CLI::ParseError& e, const CLI::App& app) {
  const std::string what = e.what();
  // No subcommand was parsed, so the error concerns the first argument CLI11 left over, if there
  // is one.
  if (app.get_subcommands().empty()) {
    const std::vector<std::string> rest = app.remaining();
    if (rest.empty()) return std::string("缺少子命令") + kSubcommands;
    if (looksLikeOption(rest[0])) return "没有这个选项: " + sanitizeUtf8(rest[0]);
    return "没有这个子命令: " + sanitizeUtf8(rest[0]) + kSubcommands;
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) && what.ends_with(" is required")) {
    // 12 is the length of " is required". "--dialect is required" becomes "缺少 --dialect".
    return "缺少 " + what.substr(0, what.size() - 12);
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    // The first leftover that looks like an option is named; otherwise the message shows the
    // extras as CLI11 listed them after its first ": ".
    for (const std::string& extra : app.remaining(true)) {
      if (looksLikeOption(extra)) return "没有这个选项: " + sanitizeUtf8(extra);
    }
    const size_t colon = what.find(": ");
    return "多余的参数: " + (colon == std::string::npos ? what : what.substr(colon + 2));
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e)) {
    const size_t at = what.find(" excludes ");
    if (at != std::string::npos) {
      // 10 is the length of " excludes ". "--check excludes --output" becomes "--check 和 --output
      // 不能同时使用".
      return what.substr(0, at) + " 和 " + what.substr(at + 10) + " 不能同时使用";
    }
  }
  // Passed on as CLI11 formed it, which carries the Chinese text returned by the validators above.
  if (dynamic_cast<const CLI::ValidationError*>(&e)) return what;
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && what.ends_with(" missing")) {
    // Keeps what comes before the first ':' of CLI11's message and states that a value is missing
    // after it.
    return what.substr(0, what.find(':')) + " 后面缺少值";
  }
  // Any other error keeps CLI11's English text behind a Chinese prefix.
  return "参数错误: " + what;
}

}  // namespace

// A parsed path is returned as it is unless the argument is wrapped in double quotes. For a quoted
// argument, the quoted form wins only when it names an existing file. Otherwise the path of the
// text between the quotes is tried: an argument written as "x" with its quotes is read as x.
std::optional<std::string> existingPathFromArgument(const std::string& argument) {
  std::optional<std::string> path = pathFromArgument(argument);
  const bool quoted = argument.size() >= 2 && argument.front() == '"' && argument.back() == '"';
  // An unquoted argument returns pathFromArgument's result as is, including an empty one.
  if (!quoted || (path && fileExists(*path))) return path;
  return pathFromArgument(argument.substr(1, argument.size() - 2));
}

namespace {

// The commands text has CR LF line ends, and each line is written with '\n'. "a\r\nb\r\n" prints a
// and b on two lines, a last line without CR LF is still printed, and a final CR LF adds no empty
// line.
void printCommands(Dialect dialect, std::ostream& out) {
  std::string_view commands = dialectInfo(dialect).commands;
  while (!commands.empty()) {
    const size_t end = commands.find("\r\n");
    out << commands.substr(0, end) << '\n';
    commands.remove_prefix(end == std::string_view::npos ? commands.size() : end + 2);
  }
}

int rulesCommand(const RulesArgs& args, std::ostream& out) {
  if (args.dialect) {
    printCommands(*args.dialect, out);
    return kExitOk;
  }
  // The lists of the window's "说明" page, under its captions.
  for (const Dialect& d : kNotesOrder) {
    // A blank line goes between sections, not before the first one.
    if (&d != kNotesOrder) out << '\n';
    out << dialectInfo(d).commandsCaption << '\n';
    printCommands(d, out);
  }
  return kExitOk;
}

CLI::App* addConvert(CLI::App& app, ConvertArgs& args) {
  CLI::App* convert =
      app.add_subcommand("convert", "转换一个脚本，结果写到标准输出 (或 --output 的文件)");
  // required() makes a missing --dialect a parse error, which usageMessage reports in Chinese.
  addDialectOption(*convert, args.dialect, kDialectHelp)->required();
  addEncodingOption(*convert, args.encoding);
  convert
      ->add_option("--path", args.path,
                   "脚本在服务端的 Windows 路径 (默认: 文件的路径; 标准输入为空)")
      ->type_name("路径");
  CLI::Option* output = convert
                            ->add_option("--output,-o", args.output,
                                         "把结果写入这个文件 (整个替换, 按脚本原来的编码写出; "
                                         "Windows 控制台的重定向可能改变编码)")
                            ->type_name(kValueFile);
  // --check writes nothing, so giving it together with --output is a parse error.
  convert->add_flag("--check", args.check, "不输出; 需要转换时退出码为 1")->excludes(output);
  // Optional; the help says that without FILE the script is read from standard input.
  convert->add_option("FILE", args.file, "脚本文件, - 表示标准输入 (默认)")->type_name(kValueFile);
  convert->footer(
      "退出码: 0 完成 (--check: 不需要转换), 1 需要转换 (--check)、无法写出结果或脚本太大, "
      "2 参数或输入有误\n" +
      helpExamples("convert", hostExampleShell()));
  return convert;
}

CLI::App* addRun(CLI::App& app, RunArgs& args) {
  CLI::App* run = app.add_subcommand("run", "转换目录下所有 Envir 中的脚本 (同 \"替换\" 按钮)");
  addDialectOption(*run, args.dialect, kDialectHelp)->required();
  addEncodingOption(*run, args.encoding);
  run->add_flag("--backup,-b", args.backup, "转换前把每个文件备份为 .bak1, .bak2, ...");
  run->add_flag("--dry-run,-n", args.dryRun,
                "试运行: 列出会转换的文件、备份名和消息, 不写入、不创建任何脚本或备份");
  CLI::Option* json = run->add_flag(
      "--json", args.json,
      "输出一个 JSON 对象: rows, log, status, warnings, checked, converted, failed, directory");
  run->add_option("--report", args.report,
                  "把 --json 的 JSON 对象写入这个文件 (供 restore 使用); 转换期间先在其中"
                  "逐行记下要替换的文件, 转换被中断也能用它恢复")
      ->type_name(kValueFile);
  // A diff would break the single JSON object printed by --json, so the two cannot be used
  // together.
  run->add_flag("--diff", args.diff, "显示每个转换的文件的改动 (unified diff, 以 UTF-8 显示)")
      ->excludes(json);
  run->add_option("--color", args.colour, "diff 的颜色: auto (终端时, 默认), always, never")
      ->type_name("何时")
      ->check(kColourValidator);
  run->add_flag(
      "--quiet,-q", args.quiet,
      "不显示进度行和转换的文件; 消息、失败、警告和统计行照常输出 (不影响 --json 和 --diff)");
  run->add_option("--server-dir", args.serverDir,
                  "DIR 在服务端的 Windows 路径, 用于解析脚本中的相对路径")
      ->type_name("路径");
  run->add_flag("--no-fix-paths", args.noFixPaths,
                "配置文件路径照原样写出: 不把不存在的路径改为 Envir 下唯一存在的那个");
  // Required, unlike convert's FILE, because run only works on a folder tree.
  run->add_option("DIR", args.dir, "服务端目录")->type_name(kValueFolder)->required();
  run->footer(
      "标准输出: 转换的文件和备份, 最后一行是\n"
      "  已检查 N 个脚本, 转换 M 个, 失败 K 个, 警告 W 个\n"
      "标准错误: 每个失败 (带原因, 例如 \"写入失败: 磁盘已满\") 和警告, 一行一个\n"
      "退出码: 0 每个脚本都已处理, 1 没有找到 Envir 文件夹、无法写出结果或报告、\n"
      "  目录正在被另一个转换使用, 2 参数错误,\n"
      "  3 有文件或目录失败 (无法读取、备份或写入等; 警告不算),\n"
      "  130 按了 Ctrl+C: 写完已转换的脚本后停止, 照常输出统计行 (再按一次立即结束)\n"
      "被中断的转换 (--backup) 留下的多余备份 (它们的脚本没有被转换) "
      "由下一次转换这个目录时删除。\n" +
      helpExamples("run", hostExampleShell()));
  return run;
}

CLI::App* addRestore(CLI::App& app, RestoreArgs& args) {
  CLI::App* restore = app.add_subcommand(
      "restore",
      "按 run --report 保存的报告或运行记录 (--last、--run) 把备份复制回去 (同 \"恢复所有备份\")");
  restore->add_option("--file", args.file, "只恢复这个文件 (同 \"恢复选中备份\")")
      ->type_name(kValueFile);
  restore->add_flag("--force", args.force,
                    "文件或备份在转换后被改动过也恢复: 先把文件现在的内容另存为新的编号备份");
  CLI::Option* last = restore->add_flag(
      "--last", args.last,
      "恢复运行记录中最近一次可以恢复的转换 (给出目录时: 这个目录最近一次的), 不需要报告");
  // Choosing both a recorded run and the latest run is a parse error.
  restore->add_option("--run", args.run, "恢复运行记录中的这一次转换 (编号见 qxconvert history)")
      ->type_name("编号")
      ->excludes(last);
  restore->add_option("REPORT", args.report, "run --report 写出的报告; 与 --last 一起时: 目录")
      ->type_name(kValueFile);
  restore->footer(
      "最后一行是恢复了和恢复失败的文件数。没有备份的转换 (未用 --backup) 无法恢复。\n"
      "被中断的转换的报告 (逐行的记录) 也能恢复: 恢复其中已被替换的文件。\n"
      "内容已与备份相同的文件不用复制, 算作已恢复。\n"
      "转换后被改动过的文件 (或被改动过的备份) 不恢复, 以免丢掉改动; --force 先另存再恢复。\n"
      "只恢复这次转换的目录中、Envir 文件夹里的脚本和它旁边的编号备份, 不经过链接。\n"
      "退出码: 0 全部恢复, 1 有文件恢复失败、没有备份或目录正在被另一个转换使用, 2 "
      "参数或报告有误,\n"
      "  3 有文件因为转换后被改动而没有恢复 (其余都已恢复)\n"
      "每次转换 (试运行除外) 都自动记在运行记录中 (见 history 子命令);\n"
      "  --last 和 --run 按记录恢复, 和按报告恢复一样检查; 全部恢复后这次转换记为已恢复。\n" +
      helpExamples("restore", hostExampleShell()));
  return restore;
}

CLI::App* addHistory(CLI::App& app, HistoryArgs& args) {
  CLI::App* history =
      app.add_subcommand("history", "列出运行记录: 每次转换的报告和日志 (同 \"记录\")");
  history->add_flag("--json", args.json, "输出一个 JSON 列表, 每次转换一个对象");
  history->add_option("DIR", args.dir, "只列出这个目录的转换")->type_name(kValueFolder);
  history->footer(
      "每行一次转换, 最新的在前: 编号、开始时间、脚本类型、目录、统计、能否恢复、日志文件。\n"
      "每次转换 (试运行除外) 都把报告和完整日志自动保存在运行记录目录中, 保留最近 100 次:\n"
      "  Linux: $XDG_STATE_HOME/qxconvert/runs (默认 ~/.local/state/qxconvert/runs)\n"
      "  Windows: %LOCALAPPDATA%\\qxconvert\\runs\n"
      "  环境变量 QXCONVERT_HISTORY_DIR 可以指定别的目录。\n" +
      helpExamples("history", hostExampleShell()));
  return history;
}

CLI::App* addRules(CLI::App& app, RulesArgs& args) {
  CLI::App* rules = app.add_subcommand("rules", "列出每种源脚本支持转换的命令 (同 \"说明\" 页)");
  addDialectOption(*rules, args.dialect,
                   "只列出这种源脚本: " + joinDialects(dialectId, ", ", ", "));
  rules->footer(helpExamples("rules", hostExampleShell()));
  return rules;
}

CLI::App* addCompletion(CLI::App& app, CompletionArgs& args) {
  CLI::App* completion = app.add_subcommand("completion", "输出 shell 的自动补全脚本 (bash)");
  completion->add_option("SHELL", args.shell, "shell 的名字: bash")
      ->type_name("名字")
      ->check(kShellValidator)
      ->required();
  completion->footer("补全子命令、选项、脚本类型, DIR 补全目录, 文件参数补全文件名。\n" +
                     helpExamples("completion", hostExampleShell()));
  return completion;
}

}  // namespace

Console detectConsole() {
  Console console;
  console.errIsTerminal = isTerminal(StandardStream::kError);
  console.errColumns = terminalColumns(StandardStream::kError);
  const char* noColour = std::getenv("NO_COLOR");
  // Colour needs NO_COLOR to be unset or empty. Because of the short circuit, enableAnsiEscapes is
  // never called when NO_COLOR has a value.
  console.outColour =
      (noColour == nullptr || *noColour == '\0') && enableAnsiEscapes(StandardStream::kOutput);
  // The function is handed over without being called; a run calls it when it starts. clock stays
  // empty, so the steady clock is used.
  console.catchInterrupt = catchInterrupt;
  return console;
}

int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err, const Console& console, const ConverterFactory& converterFactory) {
  CLI::App app{"qxconvert: 把 ESP、极限、GT 脚本转换为 QX 脚本 (GBK, CR LF)", "qxconvert"};
  // Subcommands take these from the app as they are added.
  app.formatter(makeChineseFormatter());
  app.group("子命令");
  // Exactly one subcommand must be given; none at all is a parse error that usageMessage reports
  // with kSubcommands.
  app.require_subcommand(1);
  app.set_help_flag("-h,--help", "显示帮助后退出");
  app.set_version_flag("--version", "qxconvert " + std::string(kVersion), "显示版本后退出");
  const ExampleShell shell = hostExampleShell();
  app.footer(helpExamples("", shell) + "\n每个子命令的用法: " + std::string(exampleProgram(shell)) +
             " <子命令> --help");

  // Parsing writes into these structs by reference, so they have to stay alive until the command
  // below returns.
  ConvertArgs convertArgs;
  RunArgs runArgs;
  RestoreArgs restoreArgs;
  RulesArgs rulesArgs;
  const CLI::App* convert = addConvert(app, convertArgs);
  const CLI::App* run = addRun(app, runArgs);
  const CLI::App* restore = addRestore(app, restoreArgs);
  HistoryArgs historyArgs;
  const CLI::App* history = addHistory(app, historyArgs);
  addRules(app, rulesArgs);
  CompletionArgs completionArgs;
  const CLI::App* completion = addCompletion(app, completionArgs);

  // Without arguments people are looking for the help; it is still no command.
  if (argc <= 1) {
    out << app.help();
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "qxconvert: " << usageMessage(e, app) << " (用法见 --help)\n";
    return kExitUsage;
  }

  // Exactly one subcommand was parsed, so rules is what is left once the others are ruled out.
  try {
    if (convert->parsed()) return convertCommand(convertArgs, converterFactory, in, out, err);
    if (run->parsed()) return runCommand(runArgs, console, converterFactory, out, err);
    if (restore->parsed()) return restoreCommand(restoreArgs, out, err);
    if (history->parsed()) return historyCommand(historyArgs, out);
    if (completion->parsed()) {
      out << bashCompletion(app);
      return kExitOk;
    }
    return rulesCommand(rulesArgs, out);
  } catch (const UsageError& e) {
    err << "qxconvert: " << e.message << '\n';
    return kExitUsage;
  }
}

}  // namespace qx
