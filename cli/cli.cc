#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/completion.h"
#include "cli/examples.h"
#include "cli/help.h"
#include "cli/progress.h"
#include "convert/dialect.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "platform/terminal.h"
#include "platform/user_folders.h"
#include "run/encoded_script.h"
#include "run/failure_reason.h"
#include "run/log_line.h"
#include "run/report.h"
#include "run/restore.h"
#include "run/restore_failure.h"
#include "run/run.h"
#include "run/run_history.h"
#include "run/summary.h"
#include "text/script_encoding.h"
#include "text/unified_diff.h"
#include "version.h"

namespace qx {
namespace {

struct ConvertArgs {
  Dialect dialect = Dialect::kEsp;
  std::string encoding = "auto";
  std::optional<std::string> path;
  bool check = false;
  std::string file = "-";
  std::optional<std::string> output;
};

struct RunArgs {
  Dialect dialect = Dialect::kEsp;
  std::string encoding = "auto";
  bool backup = false;
  bool json = false;
  std::optional<std::string> serverDir;
  bool noFixPaths = false;
  std::string dir;
  bool dryRun = false;
  bool diff = false;
  std::optional<std::string> report;
  bool quiet = false;
  std::string colour = "auto";
};

struct RestoreArgs {
  std::optional<std::string> file;
  std::optional<std::string> report;  // with --last, the folder whose runs are meant
  bool force = false;
  bool last = false;
  std::optional<std::string> run;
};

struct HistoryArgs {
  std::optional<std::string> dir;
  bool json = false;
};

struct RulesArgs {
  std::optional<Dialect> dialect;
};

struct CompletionArgs {
  std::string shell;
};

// A failure the user must fix: printed as one line, exit code 2.
struct UsageError {
  std::string message;
};

constexpr char kSubcommands[] = " (可用: convert、run、restore、history、rules、completion)";

// The dialects as show(info) names each, in the window's order, joined by
// separator, the last two by last.
template <typename Show>
std::string joinDialects(Show show, std::string_view separator, std::string_view last) {
  std::string out;
  for (const Dialect& d : kAllDialects) {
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
      std::string lower = id;
      std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      });
      const std::optional<Dialect> dialect = dialectFromId(lower);
      if (!dialect) {
        return "脚本类型只能是 " + joinDialects(dialectId, "、", " 或 ") + ", 不能是 " +
               sanitizeUtf8(id);
      }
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
  return command.add_option("--dialect,-d", target, description)
      ->type_name("类型")
      ->transform(kDialectTransform);
}

// An argument that starts with "-" and is not "-" alone (standard input).
bool looksLikeOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// CLI11 describes bad arguments in English; people get one line in Chinese
// that keeps the option names and values of the original.
std::string usageMessage(const CLI::ParseError& e, const CLI::App& app) {
  const std::string what = e.what();
  if (app.get_subcommands().empty()) {
    const std::vector<std::string> rest = app.remaining();
    if (rest.empty()) return std::string("缺少子命令") + kSubcommands;
    if (looksLikeOption(rest[0])) return "没有这个选项: " + sanitizeUtf8(rest[0]);
    return "没有这个子命令: " + sanitizeUtf8(rest[0]) + kSubcommands;
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) && what.ends_with(" is required")) {
    return "缺少 " + what.substr(0, what.size() - 12);
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    for (const std::string& extra : app.remaining(true)) {
      if (looksLikeOption(extra)) return "没有这个选项: " + sanitizeUtf8(extra);
    }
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

// The native path of an argument that names something that exists. A path
// pasted as the file manager's "copy as path" gives it keeps its pair of
// double quotes when the shell passes them on ("\"D:\服务端\""): they are
// taken off unless the name with them exists (a POSIX name may hold quotes).
std::optional<std::string> existingPathFromArgument(const std::string& argument) {
  std::optional<std::string> path = pathFromArgument(argument);
  const bool quoted = argument.size() >= 2 && argument.front() == '"' && argument.back() == '"';
  if (!quoted || (path && fileExists(*path))) return path;
  return pathFromArgument(argument.substr(1, argument.size() - 2));
}

std::string stripLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Puts the result in place of path in one step, on the disk before it takes
// the name: the bytes reach the file as they are, where a console between
// standard output and a file might re-encode them.
int writeOutput(const std::string& path, std::string_view bytes, std::ostream& err) {
  std::optional<StagedFile> staged = stageFile(path, bytes);
  if (staged && staged->place()) return kExitOk;
  err << "qxconvert: 无法写出结果: " << displayPath(path) << '\n';
  return kExitFailure;
}

int convertScript(const ConvertArgs& args, const ConverterFactory& factory, std::istream& in,
                  std::ostream& out, std::ostream& err) {
  std::optional<std::string> outputPath;
  if (args.output) {
    outputPath = pathFromArgument(*args.output);
    if (!outputPath) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(*args.output)};
  }
  Bytes input;
  Text filePath;
  if (args.file == "-") {
    input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    const auto file = existingPathFromArgument(args.file);
    if (!file) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(args.file)};
    const int attrs = fileAttributes(*file);
    if (attrs != -1 && (attrs & kAttrDirectory))
      throw UsageError{"不是文件: " + displayPath(*file)};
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
  const std::string inputName =
      args.file == "-" ? std::string("标准输入") : sanitizeUtf8(args.file);
  ScriptText script = decodedScript(Bytes(input), *encodingChoiceFromName(args.encoding));
  if (script.text.find('\0') != Text::npos) {
    throw UsageError{"输入含有空字节，未转换: " + inputName};
  }

  std::vector<std::string> messages;
  MessageSink sink = [&](const Text& message) {
    messages.push_back(stripLineEnd(gbkToUtf8Lossy(message)));
  };
  auto converter = factory ? factory(args.dialect, std::move(sink))
                           : makeConverter(args.dialect, std::move(sink));
  Text converted = converter->convert(script.text, filePath);
  if (args.check) return converted.empty() ? kExitOk : kExitChanged;
  if (!converted.empty() && script.broken) {
    messages.push_back(brokenEncodingLine(inputName, *script.broken));
  }
  for (const auto& message : messages) err << message << '\n';
  std::optional<Bytes> result = input;
  if (!converted.empty()) result = convertedBytes(script, std::move(converted));
  if (!result) {
    err << "qxconvert: " << inputName << failureText(FailureReason::kCannotEncodeBack) << '\n';
    return kExitFailure;
  }
  if (outputPath) return writeOutput(*outputPath, *result, err);
  out << *result;
  out.flush();
  return kExitOk;
}

// A script too large for the memory there is fails as it fails in a run,
// with the same message and nothing written.
int convertCommand(const ConvertArgs& args, const ConverterFactory& factory, std::istream& in,
                   std::ostream& out, std::ostream& err) {
  try {
    return convertScript(args, factory, in, out, err);
  } catch (const std::bad_alloc&) {
    const auto native = args.file == "-" ? std::nullopt : pathFromArgument(args.file);
    const std::string name = args.file == "-" ? std::string("标准输入")
                             : native         ? displayPath(*native)
                                              : sanitizeUtf8(args.file);
    err << "qxconvert: " << name << failureText(FailureReason::kOutOfMemory) << '\n';
    return kExitFailure;
  }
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

  void onRow(const RunRow& row, std::string_view before, std::string_view after) override {
    if (!diffOut_) return;
    if (progress_) progress_->clear();
    *diffOut_ << unifiedDiff(displayPath(row.file), before, after, colour_, row.encoding)
              << std::flush;
  }

 private:
  ProgressLine* progress_;
  std::ostream* diffOut_;
  Colour colour_;
};

// The run's log in its order: information on standard output (unless only
// failures are wanted), failures and warnings with their reasons on standard
// error, so that redirecting it collects exactly them. Standard output is
// flushed first, so that a terminal showing both shows them in order.
void printLog(const RunResult& result, bool withInfo, std::ostream& out, std::ostream& err) {
  for (const LogLine& line : result.log) {
    if (line.kind == LogKind::kInfo) {
      if (withInfo) out << line.text << '\n';
      continue;
    }
    out.flush();
    err << line.withReason() << '\n';
  }
}

// Rows as people read them on standard output (not with --quiet), the log
// (see printLog), then the summary, which --quiet keeps.
void printForPeople(const RunResult& result, const RunArgs& args, std::ostream& out,
                    std::ostream& err) {
  if (!args.quiet) {
    for (const RunRow& row : result.rows) {
      out << (args.dryRun ? "将转换: " : "已转换: ") << displayPath(row.file);
      // The encoding is named only where it is not the usual one.
      if (row.encoding != ScriptEncoding::kGbk) out << " (" << encodingName(row.encoding) << ')';
      out << '\n';
      if (!row.backup.empty()) out << "  备份: " << displayPath(row.backup) << '\n';
    }
  }
  printLog(result, true, out, err);
  out << runSummary(result.counts, args.dryRun, Voice::kCommandLine) << '\n';
}

// True when folder, or a folder above it, is the folder tree itself (by
// identity, so that a link to the tree on the way counts).
bool isInTree(const std::string& folder, const std::string& tree) {
  const std::optional<FileId> top = folderId(tree);
  if (!top) return false;
  for (std::string at = folder; !at.empty(); at = parentFolder(at)) {
    if (folderId(at) == top) return true;
    if (parentFolder(at) == at) break;
  }
  return false;
}

// The report (its journal first) is written while files change; a path that
// cannot take it, or whose writing would destroy something, is refused
// before anything is touched: a file inside the tree (a script, a backup),
// an existing file that is no report of this program, a link to nothing.
void checkReportPath(const std::string& path, const std::string& tree) {
  const int attrs = fileAttributes(path);
  if (attrs != -1 && (attrs & kAttrDirectory)) {
    throw UsageError{"--report 是一个目录: " + displayPath(path)};
  }
  if (attrs != -1 && (attrs & kAttrReadOnly)) {
    throw UsageError{"--report 文件只读: " + displayPath(path)};
  }
  if (attrs == -1 && fileExists(path)) {
    throw UsageError{"--report 是指向不存在的文件的链接: " + displayPath(path)};
  }
  const std::string absolute = absolutePath(path);
  const std::string parent = parentFolder(absolute);
  const int parentAttrs = parent.empty() ? -1 : fileAttributes(parent);
  if (parentAttrs == -1 || !(parentAttrs & kAttrDirectory)) {
    throw UsageError{"--report 所在的目录不存在: " + displayPath(path)};
  }
  // Where the report lands, every link on the way followed (a link to a
  // folder of the tree, or a report path that is a link into it).
  const std::optional<std::string> resolved =
      attrs != -1 ? resolvedPath(absolute) : resolvedPath(parent);
  const std::string lands = !resolved ? parent : attrs != -1 ? parentFolder(*resolved) : *resolved;
  if (isInTree(parent, tree) || isInTree(lands, tree)) {
    throw UsageError{"--report 不能放在要转换的目录中: " + displayPath(path)};
  }
  if (attrs != -1) {
    const auto bytes = readFile(path);
    std::string error;
    if (!bytes || (!bytes->empty() && !parseReport(*bytes, &error))) {
      throw UsageError{"--report 是已有的文件, 但不是 qxconvert 的报告, 不会覆盖它: " +
                       displayPath(path)};
    }
  }
}

// The words of the system's reason after ": ", or nothing when it told none.
std::string reasonSuffix(SystemError error) {
  const std::string why = systemErrorText(error);
  return why.empty() ? std::string() : ": " + why;
}

// Puts bytes in place of path in one step, on the disk before they take the
// name: the report replaces the journal whole or not at all.
bool replaceWhole(const std::string& path, std::string_view bytes) {
  std::optional<StagedFile> staged = stageFile(path, bytes);
  return staged && staged->place();
}

// The exit status of a run that went through to its report.
int exitCodeOf(const RunResult& result) {
  switch (result.outcome) {
    case RunOutcome::kStopped:
      return kExitStopped;
    case RunOutcome::kFolderInUse:
    case RunOutcome::kTreeInUse:
      return kExitFailure;
    case RunOutcome::kNoEnvir:
    case RunOutcome::kNoDirectory:
      return kExitNoEnvir;
    case RunOutcome::kDone:
      break;
  }
  return result.counts.failed == 0 ? kExitOk : kExitRunFailed;
}

// The history record of a run that is about to start; nullptr, said on
// standard error, when the history cannot take it: the run goes on all the same.
std::unique_ptr<HistoryRecord> startHistory(const std::string& directory, Dialect dialect,
                                            bool backup, std::ostream& err) {
  std::string warning;
  std::unique_ptr<HistoryRecord> history;
  if (const std::optional<std::string> root = runHistoryFolder()) {
    history = HistoryRecord::start(*root, directory, dialectInfo(dialect).id, backup, &warning);
  } else {
    warning = "找不到保存运行记录的目录 (没有 HOME), 这次转换不会出现在记录中";
  }
  if (!history) err << "qxconvert: 警告: " << warning << '\n';
  return history;
}

// Keeps the run's report and its log as people read it (the rows too, as if
// not --quiet) in its history record.
void finishHistory(HistoryRecord& history, const RunResult& result, const RunArgs& args,
                   const std::string& report, std::ostream& err) {
  RunArgs shown = args;
  shown.quiet = false;
  std::ostringstream log;
  printForPeople(result, shown, log, log);
  std::string warning;
  // The log's text taken out of the stream, not copied: it lists every row.
  if (!history.finish(result, report, std::move(log).str(), &warning)) {
    err << "qxconvert: 警告: " << warning << '\n';
  }
}

int runCommand(const RunArgs& args, const Console& console, const ConverterFactory& factory,
               std::ostream& out, std::ostream& err) {
  if (args.serverDir && !isWindowsPath(*args.serverDir)) {
    throw UsageError{"--server-dir 不是 Windows 路径 (例如 D:\\服务端): " +
                     sanitizeUtf8(*args.serverDir)};
  }
  const auto dir = existingPathFromArgument(args.dir);
  if (!dir) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(args.dir)};
  const int attrs = fileAttributes(*dir);
  if (attrs == -1) throw UsageError{"目录不存在: " + displayPath(*dir)};
  if (!(attrs & kAttrDirectory)) throw UsageError{"不是目录: " + displayPath(*dir)};
  std::optional<std::string> reportPath;
  if (args.report) {
    reportPath = pathFromArgument(*args.report);
    if (!reportPath) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(*args.report)};
    checkReportPath(*reportPath, *dir);
  }

  RunOptions options(args.dialect);
  options.directory = absolutePath(*dir);
  options.backup = args.backup;
  options.dryRun = args.dryRun;
  options.serverDir = args.serverDir;
  options.fixPaths = !args.noFixPaths;
  options.encoding = *encodingChoiceFromName(args.encoding);
  options.converterFactory = factory;
  if (console.catchInterrupt) options.stop = console.catchInterrupt();
  // The report is kept as a journal while the run goes on, so that a run that
  // is stopped short can still be restored from it.
  std::optional<ReportJournal> journal;
  if (reportPath) {
    journal.emplace(*reportPath, options.directory, dialectInfo(args.dialect).id, args.backup);
    // A report that cannot be written is found out before the first script.
    if (!journal->prepare()) {
      throw UsageError{"无法写入报告: " + displayPath(*reportPath) +
                       reasonSuffix(lastSystemError())};
    }
    if (!args.dryRun) options.journal = &*journal;
  }
  // Every run that may change scripts is kept in the history, so that it can
  // be undone without a report asked for beforehand.
  std::unique_ptr<HistoryRecord> history;
  std::optional<JournalPair> journals;
  if (!args.dryRun) {
    history = startHistory(options.directory, args.dialect, args.backup, err);
    if (history && options.journal) {
      journals.emplace(options.journal, history.get());
      options.journal = &*journals;
    } else if (history) {
      options.journal = history.get();
    }
  }

  std::optional<ProgressLine> progress;
  if (console.errIsTerminal && !args.quiet)
    progress.emplace(err, console.errColumns, console.clock);
  const Colour colour = args.colour == "always" || (args.colour == "auto" && console.outColour)
                            ? Colour::kAnsi
                            : Colour::kPlain;
  CliListener listener(progress ? &*progress : nullptr, args.diff ? &out : nullptr, colour);
  const RunResult result = runConversion(options, &listener);
  if (progress) progress->clear();
  // Refused before it began: no output and no report, so that the report of
  // the run that holds the tree is not written over by one of nothing.
  // Said as the window's log says it, like the run's other failures.
  if (result.outcome == RunOutcome::kTreeInUse) {
    if (history) history->discard();
    for (const LogLine& line : result.log) err << line.text << '\n';
    return kExitFailure;
  }

  // Built only when needed: for a large tree it is the largest thing a run holds.
  const std::string report =
      args.json || args.report || history ? reportJson(result, args.dryRun, options.directory) : "";
  if (args.json) {
    // The object holds the whole log; failures and warnings are on standard
    // error all the same, for whoever collects them there.
    printLog(result, false, out, err);
    out << report;
  } else {
    printForPeople(result, args, out, err);
  }
  out.flush();
  if (history) finishHistory(*history, result, args, report, err);
  if (reportPath && !replaceWhole(*reportPath, report)) {
    const std::string why = systemErrorText(lastSystemError());
    err << "qxconvert: 无法写入报告: " << displayPath(*reportPath) << (why.empty() ? "" : ": ")
        << why << '\n';
    return kExitFailure;
  }
  return exitCodeOf(result);
}

// A restore's exit code: files left as they were changed since the run count
// as a run's failed files do (3), any other failure as a failed command (1).
int restoreExitCode(const RestoreResult& result) {
  if (result.ok) return kExitOk;
  if (result.inUse || result.failed != result.keptChanges) return kExitFailure;
  return kExitRunFailed;
}

// What the operator can do about files left as they were changed since.
void printKeptChangesHint(const RestoreResult& result, std::ostream& err) {
  if (result.keptChanges == 0) return;
  err << "qxconvert: " << result.keptChanges
      << " 个文件在转换后被改动或备份被改动, 没有恢复; 确实要恢复时用 restore --force "
         "(文件现在的内容会先另存为新的编号备份)\n";
}

const RunRow& findRow(const Report& report, const std::string& file) {
  const std::string absolute = absolutePath(file);
  for (const RunRow& row : report.rows) {
    if (row.file == file || row.file == absolute) return row;
  }
  throw UsageError{"报告中没有这个文件: " + displayPath(file)};
}

// Restores what the report (or journal) at reportPath names, as the command
// asks: every row, or the one of --file.
int restoreFromReport(const std::string& reportPath, const RestoreArgs& args, std::ostream& out,
                      std::ostream& err) {
  const auto bytes = readFile(reportPath);
  if (!bytes) throw UsageError{"无法读取报告: " + displayPath(reportPath)};
  std::string error;
  const auto report = parseReport(*bytes, &error);
  if (!report) throw UsageError{"报告无效: " + displayPath(reportPath) + ": " + error};
  if (report->dryRun) {
    throw UsageError{"报告来自试运行 (--dry-run), 其中的备份没有创建过: " +
                     displayPath(reportPath)};
  }
  for (const std::string& warning : report->warnings) {
    err << "qxconvert: 报告 " << displayPath(reportPath) << ": " << warning << '\n';
  }

  // A file that is gone was removed or moved on purpose since the run;
  // restoring must not bring it back.
  const RestoreOptions options{report->directory, GoneFile::kFail, args.force};
  if (args.file) {
    const auto file = existingPathFromArgument(*args.file);
    if (!file) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(*args.file)};
    const RunRow& row = findRow(*report, *file);
    const RestoreResult result = restoreOne(row, options);
    if (result.inUse) {
      err << result.log.front().text << '\n';
      return kExitFailure;
    }
    for (const LogLine& line : result.log) {
      if (line.kind == LogKind::kInfo) out << line.text << '\n';
    }
    if (result.reason) {
      err << "qxconvert: " << displayPath(row.file) << restoreFailureText(*result.reason);
      if (*result.reason == RestoreFailure::kBackupGone) err << ": " << displayPath(row.backup);
      err << '\n';
      printKeptChangesHint(result, err);
    }
    return restoreExitCode(result);
  }
  // A run without --backup records rows without backups: nothing to put back,
  // said once rather than as a failure of every row.
  const bool noBackups =
      !report->rows.empty() &&
      std::ranges::all_of(report->rows, [](const RunRow& row) { return row.backup.empty(); });
  if (noBackups) {
    err << "qxconvert: 这次转换没有备份, 无法恢复\n";
    return kExitFailure;
  }
  const RestoreResult result = restoreAll(report->rows, options);
  if (result.inUse) {
    err << result.log.front().text << '\n';
    return kExitFailure;
  }
  // Failures and rows left for a change go to standard error with their
  // reason, as restore --file gives them, so that 2> collects exactly them.
  for (const LogLine& line : result.log) {
    if (line.kind == LogKind::kInfo) {
      out << line.text << '\n';
      continue;
    }
    out.flush();
    err << "qxconvert: " << line.withReason() << '\n';
  }
  out.flush();
  printKeptChangesHint(result, err);
  out << restoreSummary(report->rows.size() - result.failed, result.failed, Voice::kCommandLine)
      << '\n';
  return restoreExitCode(result);
}

// The history's folder, or a refusal when the system names none.
std::string historyRoot() {
  const std::optional<std::string> root = runHistoryFolder();
  if (!root) throw UsageError{"找不到保存运行记录的目录 (没有 HOME)"};
  return *root;
}

// The folder a command names for its runs, as the history keeps it.
std::string historyFolderArgument(const std::string& argument) {
  const auto dir = existingPathFromArgument(argument);
  if (!dir) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(argument)};
  return absolutePath(*dir);
}

// The run restore --last or --run means, said on standard output before it
// is restored.
HistoryEntry chosenRun(const RestoreArgs& args, std::ostream& out) {
  const std::string root = historyRoot();
  std::optional<HistoryEntry> chosen;
  if (args.run) {
    if (args.report) throw UsageError{"--run 和 REPORT 不能同时使用"};
    chosen = findHistoryRun(root, *args.run);
    if (!chosen) {
      throw UsageError{"没有这次运行的记录: " + sanitizeUtf8(*args.run) +
                       " (用 qxconvert history 查看)"};
    }
  } else {
    const std::string dir = args.report ? historyFolderArgument(*args.report) : std::string();
    for (HistoryEntry& entry : listHistory(root, dir)) {
      if (!entry.restorable()) continue;
      chosen = std::move(entry);
      break;
    }
    if (!chosen) {
      throw UsageError{"没有可以恢复的运行记录" +
                       (dir.empty() ? std::string() : " (目录 " + displayPath(dir) + ")") +
                       " (用 qxconvert history 查看)"};
    }
  }
  out << "恢复运行 " << chosen->id << " (" << chosen->started << ", " << chosen->dialect << ", "
      << displayPath(chosen->directory) << ")" << (chosen->restored ? ", 它已经恢复过" : "")
      << '\n';
  return *chosen;
}

int restoreCommand(const RestoreArgs& args, std::ostream& out, std::ostream& err) {
  if (!args.last && !args.run) {
    if (!args.report) throw UsageError{"缺少 REPORT (或 --last、--run)"};
    const auto reportPath = existingPathFromArgument(*args.report);
    if (!reportPath) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(*args.report)};
    return restoreFromReport(*reportPath, args, out, err);
  }
  const HistoryEntry entry = chosenRun(args, out);
  const int code = restoreFromReport(entry.reportPath, args, out, err);
  // Only a run put back whole counts as restored: one whose files kept their
  // changes is still offered, for restore --force.
  if (code == kExitOk && !args.file && !markRestored(entry)) {
    err << "qxconvert: 警告: 无法在运行记录中标记为已恢复: " << displayPath(entry.folder) << '\n';
  }
  return code;
}

// Whether a run can be restored, in a word or two.
std::string restoreState(const HistoryEntry& entry) {
  if (entry.restored) return "已恢复";
  if (entry.hasBackups) return "可以恢复";
  return entry.counts.converted == 0 ? "无需恢复" : "没有备份, 无法恢复";
}

int historyCommand(const HistoryArgs& args, std::ostream& out) {
  const std::string root = historyRoot();
  const std::string dir = args.dir ? historyFolderArgument(*args.dir) : std::string();
  const std::vector<HistoryEntry> entries = listHistory(root, dir);
  if (args.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const HistoryEntry& entry : entries) {
      nlohmann::json run = {
          {"id", entry.id},
          {"started", entry.started},
          {"dialect", entry.dialect},
          {"directory", displayPath(entry.directory)},
          {"backup", entry.backup},
          {"finished", entry.finished},
          {"checked", entry.counts.checked},
          {"converted", entry.counts.converted},
          {"failed", entry.counts.failed},
          {"warnings", entry.counts.warnings},
          {"restorable", entry.restorable()},
          {"restored", entry.restored},
          {"report", displayPath(entry.reportPath)},
          {"log",
           entry.logPath.empty() ? nlohmann::json() : nlohmann::json(displayPath(entry.logPath))}};
      list.push_back(std::move(run));
    }
    out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return kExitOk;
  }
  if (entries.empty()) {
    out << "没有运行记录" << (dir.empty() ? std::string() : " (目录 " + displayPath(dir) + ")")
        << " (记录保存在 " << displayPath(root) << ")\n";
    return kExitOk;
  }
  for (const HistoryEntry& entry : entries) {
    out << entry.id << "  " << entry.started << "  " << entry.dialect << "  "
        << displayPath(entry.directory) << "  ";
    if (entry.finished) {
      out << "已检查 " << entry.counts.checked << ", 转换 " << entry.counts.converted << ", 失败 "
          << entry.counts.failed << ", 警告 " << entry.counts.warnings;
    } else {
      out << "未完成 (已替换 " << entry.counts.converted << " 个)";
    }
    out << "  " << restoreState(entry)
        << "  日志: " << (entry.logPath.empty() ? std::string("无") : displayPath(entry.logPath))
        << '\n';
  }
  return kExitOk;
}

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
    if (&d != kNotesOrder) out << '\n';
    out << dialectInfo(d).commandsCaption << '\n';
    printCommands(d, out);
  }
  return kExitOk;
}

CLI::App* addConvert(CLI::App& app, ConvertArgs& args) {
  CLI::App* convert =
      app.add_subcommand("convert", "转换一个脚本，结果写到标准输出 (或 --output 的文件)");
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
  convert->add_flag("--check", args.check, "不输出; 需要转换时退出码为 1")->excludes(output);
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
  console.outColour =
      (noColour == nullptr || *noColour == '\0') && enableAnsiEscapes(StandardStream::kOutput);
  console.catchInterrupt = catchInterrupt;
  return console;
}

int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err, const Console& console, const ConverterFactory& converterFactory) {
  CLI::App app{"qxconvert: 把 ESP、极限、GT 脚本转换为 QX 脚本 (GBK, CR LF)", "qxconvert"};
  // Subcommands take these from the app as they are added.
  app.formatter(makeChineseFormatter());
  app.group("子命令");
  app.require_subcommand(1);
  app.set_help_flag("-h,--help", "显示帮助后退出");
  app.set_version_flag("--version", "qxconvert " + std::string(kVersion), "显示版本后退出");
  const ExampleShell shell = hostExampleShell();
  app.footer(helpExamples("", shell) + "\n每个子命令的用法: " + std::string(exampleProgram(shell)) +
             " <子命令> --help");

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
