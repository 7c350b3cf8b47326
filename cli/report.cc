/*
 * Turns a run's result into indented JSON, and reads such a report back for restoring. reportJson
 * writes each row's file and backup as displayPath gives them, and adds "dryRun" only when it is
 * set. parseReport checks the object, its "rows" list and each row in turn, and stops at the first
 * problem with a reason in *error.
 */
#include "cli/report.h"

#include <nlohmann/json.hpp>

#include "text/platform.h"

namespace qx {

std::string reportJson(const RunResult& result, bool dryRun) {
  nlohmann::json rows = nlohmann::json::array();
  for (const RunRow& row : result.rows) {
    // A row without a backup keeps an empty string here, which parseRow accepts for "backup" but
    // not for "file".
    rows.push_back({{"file", displayPath(row.file)},
                    {"backup", row.backup.empty() ? std::string() : displayPath(row.backup)}});
  }
  nlohmann::json report = {{"rows", rows}, {"log", result.log}, {"status", result.status}};
  if (dryRun) report["dryRun"] = true;
  // Indent of 2, non-ASCII kept as it is, and invalid UTF-8 replaced rather than thrown on.
  return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

namespace {

// The row at index i, or nullopt with the reason in *error.
std::optional<RunRow> parseRow(const nlohmann::json& row, size_t i, std::string* error) {
  // Counted from 1 for people: index 0 is reported as item 1.
  const std::string where = "rows 的第 " + std::to_string(i + 1) + " 项";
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
  }
  if (parsed.file.empty()) {
    *error = where + "的 \"file\" 为空";
    return std::nullopt;
  }
  return parsed;
}

}  // namespace

std::optional<Report> parseReport(std::string_view json, std::string* error) {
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
    auto row = parseRow((*rows)[i], i, error);
    // One bad row rejects the whole report; no partial list is returned.
    if (!row) return std::nullopt;
    report.rows.push_back(std::move(*row));
  }
  const auto dryRun = parsed.find("dryRun");
  if (dryRun != parsed.end() && !dryRun->is_boolean()) {
    *error = "字段 \"dryRun\" 不是 true 或 false";
    return std::nullopt;
  }
  // A report without "dryRun" reads as a real run.
  report.dryRun = dryRun != parsed.end() && dryRun->get<bool>();
  return report;
}

}  // namespace qx
