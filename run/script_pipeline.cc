#include "run/script_pipeline.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "convert/converter.h"
#include "platform/encoding.h"
#include "platform/files_at.h"
#include "platform/paths.h"
#include "run/content_sum.h"
#include "run/encoded_script.h"
#include "run/keyword_survey.h"
#include "run/target_config_paths.h"

namespace qx {

ScriptPipeline::ScriptPipeline(const RunOptions& options, std::string root, RunListener* listener)
    : options_(options),
      root_(std::move(root)),
      listener_(listener),
      writer_({.root = root_,
               .backup = options.backup,
               .notePending = !options.dryRun,
               .journal = options.dryRun ? nullptr : options.journal,
               .dryRun = options.dryRun},
              *this) {
  if (options_.serverDir) {
    std::string dir = *options_.serverDir;
    while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    serverDirIsRoot_ = !dir.empty() && dir.back() == '\\';
    serverDirGbk_ = utf8ToGbk(dir);
  }
  configCheck_.emplace(root_, serverDirGbk_, serverDirIsRoot_);
}

void ScriptPipeline::onFolder(const std::string& dir) {
  // The writer keeps its own handle of a folder no longer than its scripts wait.
  writerFolder_ = {};
  progress_.directory = dir;
  if (listener_) listener_->onProgress(progress_);
}

void ScriptPipeline::convert(const std::string& path, const std::string& name, FolderHandle* folder,
                             const FileId& folderId) {
  writer_.poll();
  if (options_.beforeOpen) options_.beforeOpen(path);
  // The open, through the folder's handle and never through a link, gives
  // what the read and the later write need: what kind of file it is, its
  // size and its stamp. It comes before the progress report, so that a file
  // that went out of reach is skipped uncounted; one that goes after this
  // fails to read.
  std::optional<ReadableFile> file;
  if (folder != nullptr) file = folder->openFile(name, path);
  if (!file) {
    const SystemError error = folder != nullptr ? lastSystemError() : SystemError();
    if (folder != nullptr && error == linkError()) {
      logFailure(path, FailureReason::kIsLink);
      return;
    }
    // One that is there but refuses to be opened (no permission to read it)
    // was checked, and failed to read.
    if (folder == nullptr || !entryStamp(path)) {
      logFailure(path, FailureReason::kUnreachable, error);
      return;
    }
    ++progress_.filesVisited;
    if (listener_) listener_->onProgress(progress_);
    logFailure(path, FailureReason::kReadFailed, error);
    return;
  }
  // One that became another kind since the listing (opened without blocking
  // or becoming a terminal, never read).
  if (!file->status().regular) {
    logFailure(path, FailureReason::kNotRegular);
    return;
  }
  ++progress_.filesVisited;
  if (listener_) listener_->onProgress(progress_);
  // A script too large for the memory there is fails alone: what it took is
  // given back as the failure unwinds, the file is left as it is (writes
  // replace a file whole or not at all), and the run goes on.
  try {
    readAndConvert(path, name, *file, *folder, folderId);
  } catch (const std::bad_alloc&) {
    logFailure(path, FailureReason::kOutOfMemory);
  }
}

void ScriptPipeline::readAndConvert(const std::string& path, const std::string& name,
                                    ReadableFile& file, const FolderHandle& folder,
                                    const FileId& folderId) {
  const Dialect dialect = options_.dialect;
  // The stamp was taken before the read, so that a change while reading shows
  // as well as one after.
  const FileStamp stamp = file.status().stamp;
  // The buffer keeps its room for the next script unless it grew past what
  // most scripts need: a few large ones are read into fresh memory, so the
  // run never holds a large script's room beside another script's text.
  constexpr size_t kKeptRoom = 64 * 1024;
  if (readBuffer_.size() > kKeptRoom) Bytes().swap(readBuffer_);
  const std::optional<std::string_view> bytes = file.readInto(readBuffer_);
  if (!bytes) {
    logFailure(path, FailureReason::kReadFailed, lastSystemError());
    return;
  }
  // The keyword test comes first: most scripts mention no keyword.
  ScriptRead read(*bytes, options_.encoding);
  const KeywordSurvey survey = surveyScript(dialect, read.text());
  noteSurvey(survey);
  if (!survey.mentionsDialect) {
    if (survey.namesTargetConfigItems) checkUnconverted(path, read.text());
    return;
  }
  std::optional<ScriptText> script = read.take(&readBuffer_);
  // A text ends at its first NUL; converting would drop everything after it.
  if (script->text.find('\0') != Text::npos) {
    logFailure(path, FailureReason::kHoldsNul);
    return;
  }
  const auto filePath = serverPath(path);
  if (!filePath) {
    logFailure(path, FailureReason::kScriptNameNotGbk);
    return;
  }

  MessageSink sink = [this](const Text& message) {
    std::string line = gbkToUtf8Lossy(message);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    log(LogKind::kWarning, std::move(line));
  };
  auto converter = options_.converterFactory ? options_.converterFactory(dialect, std::move(sink))
                                             : makeConverter(dialect, std::move(sink));
  if (options_.fixPaths) {
    converter->setConfigPathMend([this, &filePath](const ResolvedConfigPath& resolved) {
      return configCheck_->mend(*filePath, resolved);
    });
  }
  // The script moves into the converter unless a listener wants to see it
  // beside the result: one copy less of the largest file in memory.
  const bool keepBefore = listener_ && listener_->wantsContent();
  // What the backup will hold, for a restore to know it again.
  const bool summed = options_.backup && !options_.dryRun;
  // The script's own bytes, which a script in another encoding gives back
  // when encoded; made once for the sum and the listener both.
  std::optional<Bytes> own;
  if (script->encoding != ScriptEncoding::kGbk && (summed || keepBefore)) {
    own = encodeScript(script->text, script->encoding);
  }
  const Bytes& ownBytes = own ? *own : script->text;
  std::optional<ContentSum> original;
  if (summed) original = contentSum(ownBytes);
  Text before;
  if (keepBefore) before = own ? std::move(*own) : Text(script->text);
  Text text = converter->convert(std::move(script->text), *filePath);
  if (text.empty()) {
    if (survey.namesTargetConfigItems) checkUnconverted(path, converter->sourceText());
    return;
  }
  // Lines in the target dialect already are checked as those just written.
  std::vector<ResolvedConfigPath> paths = converter->takeResolvedConfigPaths();
  if (survey.namesTargetConfigItems) {
    std::vector<ResolvedConfigPath> earlier = targetConfigPaths(text, *filePath, paths);
    paths.insert(paths.end(), std::make_move_iterator(earlier.begin()),
                 std::make_move_iterator(earlier.end()));
  }
  std::optional<Bytes> converted = convertedBytes(*script, std::move(text));
  if (!converted) {
    logFailure(path, FailureReason::kCannotEncodeBack);
    return;
  }
  if (script->broken)
    log(LogKind::kWarning, brokenEncodingLine(displayPath(path), *script->broken));
  std::vector<ConfigWarning> warnings;
  if (!paths.empty()) warnings = configCheck_->check(path, *filePath, paths);

  // The writer works through a handle of the folder of its own: the walk
  // lets go of its handles as it goes.
  if (!writerFolder_.handle || writerFolder_.id != folderId) {
    std::optional<FolderHandle> handle = folder.duplicate();
    if (!handle) {
      logFailure(path, FailureReason::kWriteFailed, lastSystemError());
      return;
    }
    writerFolder_ = {std::make_shared<const FolderHandle>(std::move(*handle)), folderId};
  }
  writer_.hold(path, name, stamp, writerFolder_, std::move(before), std::move(*converted), original,
               script->encoding);
  // Held after the script, whose outcome hold never tells.
  if (!warnings.empty() || script->encoding != ScriptEncoding::kGbk) {
    held_.push_back({path, std::move(warnings), script->encoding});
  }
}

// The scripts that speak each dialect, counted for the hint at the end.
void ScriptPipeline::noteSurvey(const KeywordSurvey& survey) {
  for (size_t d = 0; d < survey.own.size(); ++d) {
    if (!survey.own[d]) continue;
    ++dialectScripts_[d];
    std::vector<uint64_t>& byKeyword = keywordScripts_[d];
    if (byKeyword.size() <= *survey.own[d]) byKeyword.resize(*survey.own[d] + 1);
    ++byKeyword[*survey.own[d]];
  }
}

// A script the run leaves as it is still has its target lines' paths checked:
// a second run warns as the first did.
void ScriptPipeline::checkUnconverted(const std::string& path, std::string_view text) {
  const auto filePath = serverPath(path);
  if (!filePath) return;
  const std::vector<ResolvedConfigPath> paths = targetConfigPaths(text, *filePath, {});
  if (paths.empty()) return;
  for (ConfigWarning& warning : configCheck_->check(path, *filePath, paths)) {
    // Told behind the scripts held before it; its record joins the result
    // when its line does (onLine).
    std::string line = warningText(warning);
    told_.push_back(std::move(warning));
    log(LogKind::kWarning, std::move(line));
  }
}

std::vector<DialectCount> ScriptPipeline::dialectCounts() const {
  std::vector<DialectCount> counts;
  for (const Dialect d : kAllDialects) {
    const size_t i = static_cast<size_t>(d);
    DialectCount count{d, dialectScripts_[i], {}};
    const std::vector<uint64_t>& byKeyword = keywordScripts_[i];
    const auto most = std::max_element(byKeyword.begin(), byKeyword.end());
    if (most != byKeyword.end()) {
      count.example = gbkToUtf8Lossy(ownKeywords(d)[static_cast<size_t>(most - byKeyword.begin())]);
    }
    counts.push_back(std::move(count));
  }
  return counts;
}

void ScriptPipeline::logDialectHints() {
  result_.dialectCounts = dialectCounts();
  const DialectCount& chosen = result_.dialectCounts[static_cast<size_t>(options_.dialect)];
  for (const DialectCount& count : result_.dialectCounts) {
    if (pointsElsewhere(count, chosen)) {
      emit({LogKind::kWarning, dialectHintText(count), {}});
    }
  }
}

void ScriptPipeline::reportConverted(const RunRow& row, const Text& before, const Text& converted) {
  ++progress_.filesConverted;
  result_.rows.push_back(row);
  if (listener_) {
    if (listener_->wantsContent()) {
      listener_->onRow(row, before, converted);
    } else {
      listener_->onRow(row, {}, {});
    }
    // Else the last file converted would never be counted.
    listener_->onProgress(progress_);
  }
}

std::optional<Text> ScriptPipeline::serverPath(const std::string& path) const {
  if (!options_.serverDir) return nativeToGbk(windowsPathOf(path));
  if (!serverDirGbk_) return std::nullopt;
  // The part below the chosen directory, without its leading separator (a
  // first byte is always a character of its own), with "/" written as "\":
  // "/" is never the second byte of a GBK character, so it can be swapped
  // bytewise. The separator between the two parts is added, not deduplicated:
  // "\" may be the second byte of a character that ends the server directory.
  std::string rest = path.substr(root_.size());
  while (!rest.empty() && rest[0] == kPathSeparator) rest.erase(0, 1);
  auto relative = nativeToGbk(rest);
  if (!relative) return std::nullopt;
  for (char& c : *relative) {
    if (c == '/') c = '\\';
  }
  return *serverDirGbk_ + (serverDirIsRoot_ ? "" : "\\") + *relative;
}

void ScriptPipeline::log(LogKind kind, std::string text, SystemError error) {
  writer_.tell({kind, std::move(text), systemErrorText(error)});
}

void ScriptPipeline::logFailure(const std::string& path, FailureReason reason, SystemError error) {
  // A temporary file that stays, or an entry of another kind, is no script
  // left unconverted.
  const LogKind kind =
      reason == FailureReason::kLeftoverNotRemoved || reason == FailureReason::kNotRegular
          ? LogKind::kWarning
          : LogKind::kFailure;
  log(kind, displayPath(path).append(failureText(reason)), error);
}

void ScriptPipeline::tellUncounted(const LogLine& line) {
  result_.log.push_back(line);
  if (listener_) listener_->onLog(line);
}

// Called when the script's row has just been told, so the warning follows it.
void ScriptPipeline::logWarning(const ConfigWarning& warning) {
  // A mended path is what the run did, not something left to check.
  if (warning.kind == ConfigWarning::Kind::kFixed) {
    ++fixed_;
    emit({LogKind::kInfo, warningText(warning), {}});
  } else {
    emit({LogKind::kWarning, warningText(warning), {}});
  }
  result_.warnings.push_back(warning);
}

ScriptPipeline::Held ScriptPipeline::takeHeld(const std::string& path) {
  if (held_.empty() || held_.front().path != path) return {};
  Held held = std::move(held_.front());
  held_.pop_front();
  return held;
}

void ScriptPipeline::emit(const LogLine& line) {
  if (line.kind == LogKind::kFailure) ++progress_.failed;
  if (line.kind == LogKind::kWarning) ++progress_.warnings;
  result_.log.push_back(line);
  if (listener_) listener_->onLog(line);
}

void ScriptPipeline::finish() {
  writer_.finish();
}

RunResult ScriptPipeline::takeResult() {
  result_.counts = {progress_.filesVisited, progress_.filesConverted, progress_.failed,
                    progress_.warnings, fixed_};
  return std::move(result_);
}

void ScriptPipeline::onWritten(const RunRow& row, const Text& before, const Text& converted) {
  reportConverted(row, before, converted);
  const Held held = takeHeld(row.file);
  for (const ConfigWarning& warning : held.warnings) logWarning(warning);
}

void ScriptPipeline::onFailed(const std::string& path, FailureReason reason, SystemError error) {
  // A script left as it was wrote no path.
  takeHeld(path);
  emit({LogKind::kFailure, displayPath(path).append(failureText(reason)), systemErrorText(error)});
}

void ScriptPipeline::onLine(const LogLine& line) {
  if (!told_.empty() && line.kind == LogKind::kWarning && line.text == warningText(told_.front())) {
    result_.warnings.push_back(std::move(told_.front()));
    told_.pop_front();
  }
  emit(line);
}

}  // namespace qx
