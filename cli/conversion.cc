// The commands that convert: convert (one script) and run (a folder tree).
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "convert/converter.h"
#include "convert/dialect.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "platform/user_folders.h"
#include "run/encoded_script.h"
#include "run/failure_reason.h"
#include "run/log_line.h"
#include "run/report.h"
#include "run/run.h"
#include "run/run_history.h"
#include "run/run_row.h"
#include "run/summary.h"
#include "text/script_encoding.h"
#include "text/text.h"
#include "text/unified_diff.h"

namespace qx {
namespace {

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

}  // namespace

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

namespace {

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

// Puts the report in place of path in one step, on the disk before it takes
// the name: the report replaces the journal whole or not at all.
bool writeReportFile(const std::string& path, const RunResult& result, bool dryRun,
                     const std::string& directory) {
  std::optional<StagedFile> staged = stageFileFrom(
      path, [&](const PieceSink& sink) { return writeReport(result, dryRun, directory, sink); });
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
bool finishHistory(HistoryRecord& history, const RunResult& result, const RunArgs& args,
                   std::ostream& err) {
  RunArgs shown = args;
  shown.quiet = false;
  std::ostringstream log;
  printForPeople(result, shown, log, log);
  std::string warning;
  // The log's text taken out of the stream, not copied: it lists every row.
  if (history.finish(result, std::move(log).str(), &warning)) return true;
  err << "qxconvert: 警告: " << warning << '\n';
  return false;
}

}  // namespace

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

  // The report is written a row at a time wherever it goes: for a large tree
  // it is the largest thing a run makes.
  if (args.json) {
    // The object holds the whole log; failures and warnings are on standard
    // error all the same, for whoever collects them there.
    printLog(result, false, out, err);
    writeReport(result, args.dryRun, options.directory, [&out](std::string_view piece) {
      out << piece;
      return true;
    });
  } else {
    printForPeople(result, args, out, err);
  }
  out.flush();
  const bool kept = history && finishHistory(*history, result, args, err);
  // The report the history holds is the one asked for: copied, not made again.
  if (reportPath &&
      !(kept ? copyFile(history->reportPath(), *reportPath)
             : writeReportFile(*reportPath, result, args.dryRun, options.directory))) {
    const std::string why = systemErrorText(lastSystemError());
    err << "qxconvert: 无法写入报告: " << displayPath(*reportPath) << (why.empty() ? "" : ": ")
        << why << '\n';
    return kExitFailure;
  }
  return exitCodeOf(result);
}

}  // namespace qx
