#include "run/report.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "run/content_sum.h"
#include "text/script_encoding.h"

namespace qx {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Puts a path under key: as it is when it is UTF-8 (JSON escapes what needs
// it, a newline included), else as people read it with its exact bytes in hex
// under key + "Hex", so that restoring finds the very file.
void putPath(nlohmann::json& row, const std::string& key, const std::string& path) {
  std::string shown = sanitizeUtf8(path);
  if (shown != path) {
    // Not UTF-8, yet maybe a native path that reads back from its display form
    // (on Windows, GBK): then that form is exact.
    std::string display = displayPath(path);
    if (pathFromArgument(display) == path) shown = std::move(display);
  }
  row[key] = shown;
  if (pathFromArgument(shown) == path) return;
  std::string hex;
  for (const char c : path) {
    hex += kHexDigits[static_cast<unsigned char>(c) >> 4];
    hex += kHexDigits[static_cast<unsigned char>(c) & 15];
  }
  row[key + "Hex"] = hex;
}

std::optional<std::string> fromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const char* high = std::strchr(kHexDigits, std::tolower(static_cast<unsigned char>(hex[i])));
    const char* low = std::strchr(kHexDigits, std::tolower(static_cast<unsigned char>(hex[i + 1])));
    if (high == nullptr || low == nullptr || *high == '\0' || *low == '\0') return std::nullopt;
    out += static_cast<char>(((high - kHexDigits) << 4) | (low - kHexDigits));
  }
  return out;
}

// One line of the journal: the object, its line end.
std::string journalLine(const nlohmann::json& object) {
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

nlohmann::json sumObject(const ContentSum& sum) {
  return {{"size", sum.size}, {"xxh3", hashText(sum.hash)}};
}

nlohmann::json rowObject(const RunRow& row) {
  nlohmann::json entry = nlohmann::json::object();
  putPath(entry, "file", row.file);
  putPath(entry, "backup", row.backup);
  entry["encoding"] = encodingName(row.encoding);
  if (row.written) entry["written"] = sumObject(*row.written);
  if (row.saved) entry["saved"] = sumObject(*row.saved);
  return entry;
}

constexpr char kJournalTag[] = "journal";

}  // namespace

ReportJournal::ReportJournal(std::string path, const std::string& directory,
                             std::string_view dialect, bool backup)
    : path_(std::move(path)) {
  nlohmann::json head = {{"qxconvert", kJournalTag}};
  putPath(head, "directory", directory);
  head["dialect"] = dialect;
  head["backup"] = backup;
  head_ = journalLine(head);
}

bool ReportJournal::prepare() {
  prepared_ = stageFile(path_, head_);
  return prepared_.has_value();
}

bool ReportJournal::record(const std::vector<RunRow>& rows) {
  std::string lines;
  for (const RunRow& row : rows) lines += journalLine(rowObject(row));
  if (head_.empty()) return appendToFile(path_, lines);
  // The first lines take the report's place whole, on the disk before the name.
  prepared_.reset();
  std::optional<StagedFile> staged = stageFile(path_, head_ + lines);
  if (!staged || !staged->place()) return false;
  head_.clear();
  return true;
}

bool ReportJournal::retract(const std::vector<RunRow>& rows) {
  std::string lines;
  for (const RunRow& row : rows) {
    nlohmann::json entry = rowObject(row);
    entry["notWritten"] = true;
    lines += journalLine(entry);
  }
  // Told before the backups go; the writer keeps the backups of rows not told.
  return appendToFile(path_, lines);
}

namespace {

// A row as the report lists it, its object on lines of its own, indented as
// the report's dump would indent it at its place. A dumped string holds no
// line end of its own, so a row's lines are indented by inserting after each.
std::string rowText(const RunRow& row) {
  const std::string object =
      rowObject(row).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string text = "    ";
  text.reserve(object.size() +
               4 * static_cast<size_t>(std::count(object.begin(), object.end(), '\n')) + 4);
  for (const char c : object) {
    text += c;
    if (c == '\n') text += "    ";
  }
  return text;
}

// The "rows" list, a row at a time: a run's rows may be many, and the report
// of a large tree is never held whole.
bool writeRows(const std::vector<RunRow>& rows, const PieceSink& sink) {
  if (rows.empty()) return sink("[]");
  if (!sink("[\n")) return false;
  for (const RunRow& row : rows) {
    if (&row != &rows.front() && !sink(",\n")) return false;
    if (!sink(rowText(row))) return false;
  }
  return sink("\n  ]");
}

}  // namespace

bool writeReport(const RunResult& result, bool dryRun, const std::string& directory,
                 const PieceSink& sink) {
  // Put in at the end; keys are written in their order, so its place is known.
  const nlohmann::json rows = nlohmann::json::array();
  nlohmann::json warnings = nlohmann::json::array();
  for (const ConfigWarning& warning : result.warnings) {
    nlohmann::json entry = nlohmann::json::object();
    putPath(entry, "file", warning.file);
    entry["line"] = warning.line;
    entry["path"] = warning.path;
    entry["kind"] = warning.kind == ConfigWarning::Kind::kMissingFile     ? "missing-file"
                    : warning.kind == ConfigWarning::Kind::kMissingFolder ? "missing-folder"
                                                                          : "fixed";
    if (warning.suggestion) entry["suggestion"] = *warning.suggestion;
    if (warning.kind == ConfigWarning::Kind::kFixed) entry["from"] = warning.from;
    warnings.push_back(std::move(entry));
  }
  nlohmann::json log = nlohmann::json::array();
  for (const LogLine& line : result.log) log.push_back(line.text);
  // Moved in, not listed in braces: a list of values is copied, and the log
  // and the warnings of a large tree are most of the report.
  nlohmann::json report = nlohmann::json::object();
  report["rows"] = rows;
  report["log"] = std::move(log);
  report["status"] = statusCaption(result.outcome);
  report["warnings"] = std::move(warnings);
  report["checked"] = result.counts.checked;
  report["converted"] = result.counts.converted;
  report["failed"] = result.counts.failed;
  if (dryRun) report["dryRun"] = true;
  if (result.outcome == RunOutcome::kStopped) report["stopped"] = true;
  if (!directory.empty()) putPath(report, "directory", directory);
  const std::string dumped = report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  constexpr std::string_view kRowsAt = "\n  \"rows\": ";
  const size_t at = dumped.find(kRowsAt) + kRowsAt.size();
  const std::string_view text = dumped;
  return sink(text.substr(0, at)) && writeRows(result.rows, sink) && sink(text.substr(at + 2)) &&
         sink("\n");
}

namespace {

// A sum as rowObject writes it; nullopt for anything else.
std::optional<ContentSum> sumFrom(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto size = object.find("size");
  const auto hash = object.find("xxh3");
  if (size == object.end() || !size->is_number_unsigned() || hash == object.end() ||
      !hash->is_string()) {
    return std::nullopt;
  }
  const auto value = hashFromText(hash->get<std::string>());
  if (!value) return std::nullopt;
  return ContentSum{size->get<uint64_t>(), *value};
}

// The run's folder a report or journal names under "directory"; empty when
// none (a report from before it was kept), or when it is not a path.
std::string directoryOf(const nlohmann::json& object) {
  const auto field = object.find("directory");
  if (field == object.end() || !field->is_string()) return {};
  std::optional<std::string> path = pathFromArgument(field->get<std::string>());
  const auto hex = object.find("directoryHex");
  if (hex != object.end())
    path = hex->is_string() ? fromHex(hex->get<std::string>()) : std::nullopt;
  return path.value_or(std::string());
}

// The row `where` names, or nullopt with the reason in *error.
std::optional<RunRow> parseRow(const nlohmann::json& row, const std::string& where,
                               std::string* error) {
  if (!row.is_object()) {
    *error = where + "不是对象";
    return std::nullopt;
  }
  RunRow parsed;
  for (const auto& [key, target] :
       {std::pair<const char*, std::string*>{"file", &parsed.file}, {"backup", &parsed.backup}}) {
    const auto field = row.find(key);
    if (field == row.end() || !field->is_string()) {
      *error = where + "缺少字符串字段 \"" + key + "\"";
      return std::nullopt;
    }
    // Reports hold paths as people read them (UTF-8); restoring needs them as
    // the file system takes them.
    const auto native = pathFromArgument(field->get<std::string>());
    if (!native) {
      *error = where + "的 \"" + key + "\" 无法用 GBK 表示";
      return std::nullopt;
    }
    *target = *native;
    // The exact bytes of a path that is not UTF-8.
    const auto hex = row.find(std::string(key) + "Hex");
    if (hex == row.end()) continue;
    const auto bytes = hex->is_string() ? fromHex(hex->get<std::string>()) : std::nullopt;
    if (!bytes) {
      *error = where + "的 \"" + key + "Hex\" 不是十六进制文本";
      return std::nullopt;
    }
    *target = *bytes;
  }
  if (parsed.file.empty()) {
    *error = where + "的 \"file\" 为空";
    return std::nullopt;
  }
  for (const auto& [key, target] :
       {std::pair<const char*, std::optional<ContentSum>*>{"written", &parsed.written},
        {"saved", &parsed.saved}}) {
    const auto field = row.find(key);
    if (field == row.end()) continue;
    *target = sumFrom(*field);
    if (!*target) {
      *error = where + "的 \"" + key + "\" 不是 {\"size\": 数, \"xxh3\": 十六进制}";
      return std::nullopt;
    }
  }
  return parsed;
}

// The object on a line of text, or null when it holds none.
nlohmann::json lineObject(std::string_view line) {
  nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  return object.is_object() ? object : nlohmann::json();
}

// The object that ends a line whose start was cut short: an append that
// failed part way, followed by the next one (journals that older versions
// wrote). Null when there is none.
nlohmann::json objectAfterCut(std::string_view line) {
  for (size_t at = line.find('{', 1); at != std::string_view::npos; at = line.find('{', at + 1)) {
    nlohmann::json object = lineObject(line.substr(at));
    if (!object.is_null()) return object;
  }
  return nlohmann::json();
}

bool isJournalHead(const nlohmann::json& head) {
  const auto tag = head.find("qxconvert");
  return tag != head.end() && *tag == kJournalTag;
}

// The rows of a journal whose first line is its head. Its last line, when
// it has no line end, was cut short by a stop while it was written.
std::optional<Report> parseJournal(const nlohmann::json& head, std::string_view text,
                                   std::string* error) {
  Report report;
  report.unfinished = true;
  report.directory = directoryOf(head);
  size_t number = 1;
  text.remove_prefix(text.find('\n') + 1);
  for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
    ++number;
    const std::string where = "第 " + std::to_string(number) + " 行";
    nlohmann::json line = lineObject(text.substr(0, end));
    if (line.is_null()) {
      // The rows of a record cut short were never replaced: only what
      // follows the cut is one.
      report.warnings.push_back(where + "不完整，已跳过");
      line = objectAfterCut(text.substr(0, end));
      if (line.is_null()) continue;
    }
    auto row = parseRow(line, where, error);
    if (!row) return std::nullopt;
    const auto notWritten = line.find("notWritten");
    if (notWritten == line.end() || *notWritten != true) {
      report.rows.push_back(std::move(*row));
      continue;
    }
    const auto named = std::find_if(report.rows.rbegin(), report.rows.rend(), [&](const RunRow& r) {
      return r.file == row->file && r.backup == row->backup;
    });
    if (named != report.rows.rend()) report.rows.erase(std::next(named).base());
  }
  if (!text.empty()) {
    report.warnings.push_back("第 " + std::to_string(number + 1) + " 行不完整，已跳过");
  }
  return report;
}

}  // namespace

std::optional<Report> parseReport(std::string_view json, std::string* error) {
  const size_t firstEnd = json.find('\n');
  if (firstEnd != std::string_view::npos) {
    const nlohmann::json head = lineObject(json.substr(0, firstEnd));
    if (!head.is_null() && isJournalHead(head)) return parseJournal(head, json, error);
  }
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(json);
  } catch (const nlohmann::json::parse_error& e) {
    *error = "不是有效的 JSON (第 " + std::to_string(e.byte) + " 字节处)";
    return std::nullopt;
  }
  if (!parsed.is_object()) {
    *error = "不是 JSON 对象";
    return std::nullopt;
  }
  const auto rows = parsed.find("rows");
  if (rows == parsed.end() || !rows->is_array()) {
    *error = "缺少列表字段 \"rows\"";
    return std::nullopt;
  }
  Report report;
  for (size_t i = 0; i < rows->size(); ++i) {
    auto row = parseRow((*rows)[i], "rows 的第 " + std::to_string(i + 1) + " 项", error);
    if (!row) return std::nullopt;
    report.rows.push_back(std::move(*row));
  }
  const auto dryRun = parsed.find("dryRun");
  if (dryRun != parsed.end() && !dryRun->is_boolean()) {
    *error = "字段 \"dryRun\" 不是 true 或 false";
    return std::nullopt;
  }
  report.dryRun = dryRun != parsed.end() && dryRun->get<bool>();
  report.directory = directoryOf(parsed);
  return report;
}

}  // namespace qx
