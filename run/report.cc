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

nlohmann::json warningObject(const ConfigWarning& warning) {
  nlohmann::json entry = nlohmann::json::object();
  putPath(entry, "file", warning.file);
  entry["line"] = warning.line;
  entry["path"] = warning.path;
  entry["kind"] = warning.kind == ConfigWarning::Kind::kMissingFile     ? "missing-file"
                  : warning.kind == ConfigWarning::Kind::kMissingFolder ? "missing-folder"
                                                                        : "fixed";
  if (warning.suggestion) entry["suggestion"] = *warning.suggestion;
  if (warning.kind == ConfigWarning::Kind::kFixed) entry["from"] = warning.from;
  return entry;
}

// One of the report's lists, written as the report's dump would write it
// under key, a few hundred values at a time: a run's rows, log lines and
// warnings may be many, and none of them is held whole a second time as JSON.
// Each part is dumped under key in an object of its own, where its values
// stand as deep as in the report, so that they come out indented alike.
template <typename Item, typename ToJson>
bool writeList(const char* key, const std::vector<Item>& items, ToJson toJson,
               const PieceSink& sink) {
  constexpr size_t kPart = 256;
  if (items.empty()) return sink("[]");
  if (!sink("[\n")) return false;
  for (size_t from = 0; from < items.size(); from += kPart) {
    nlohmann::json values = nlohmann::json::array();
    for (size_t i = from; i < std::min(items.size(), from + kPart); ++i) {
      values.push_back(toJson(items[i]));
    }
    nlohmann::json part = nlohmann::json::object();
    part[key] = std::move(values);
    // "{\n  \"key\": [\n" values "\n  ]\n}"
    const std::string dumped = part.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    const size_t begin = dumped.find("[\n") + 2;
    const size_t end = dumped.rfind("\n  ]");
    if (from != 0 && !sink(",\n")) return false;
    if (!sink(std::string_view(dumped).substr(begin, end - begin))) return false;
  }
  return sink("\n  ]");
}

}  // namespace

bool writeReport(const RunResult& result, bool dryRun, const std::string& directory,
                 const PieceSink& sink) {
  // The lists are put in at the end, each where the dump left it empty; keys
  // are written in their order, so their places are known.
  const nlohmann::json empty = nlohmann::json::array();
  nlohmann::json report = nlohmann::json::object();
  report["rows"] = empty;
  report["log"] = empty;
  report["status"] = statusCaption(result.outcome);
  report["warnings"] = empty;
  report["checked"] = result.counts.checked;
  report["converted"] = result.counts.converted;
  report["failed"] = result.counts.failed;
  if (dryRun) report["dryRun"] = true;
  if (result.outcome == RunOutcome::kStopped) report["stopped"] = true;
  if (!directory.empty()) putPath(report, "directory", directory);
  const std::string dumped = report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string_view text = dumped;
  size_t from = 0;
  // Writes the text up to the list under key (a line end in a value is written
  // escaped: a line that starts with the key is the key's), then the list.
  const auto list = [&](const char* key, const auto& items, const auto& toJson) {
    const std::string line = "\n  \"" + std::string(key) + "\": ";
    const size_t at = text.find(line, from) + line.size();
    const bool ok = sink(text.substr(from, at - from)) && writeList(key, items, toJson, sink);
    from = at + 2;  // past "[]"
    return ok;
  };
  const auto logText = [](const LogLine& line) { return nlohmann::json(line.text); };
  return list("log", result.log, logText) && list("rows", result.rows, rowObject) &&
         list("warnings", result.warnings, warningObject) && sink(text.substr(from)) && sink("\n");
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
