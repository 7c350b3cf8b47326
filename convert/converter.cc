#include "convert/converter.h"

namespace qx {

int64_t findOutsideComment(std::string_view line, std::string_view keyword) {
  const int64_t p = findText(line, keyword, true);
  if (p == -1) return -1;
  // Only the bytes up to and including the match's first byte can hold the ";"
  // that would put it inside a comment.
  return findText(line.substr(0, static_cast<size_t>(p)), ";", true) == -1 ? p : -1;
}

std::optional<Command> parseCommand(std::string_view line, std::string_view keyword) {
  const int64_t p = findOutsideComment(line, keyword);
  if (p == -1) return std::nullopt;
  Command command;
  command.prefix = Text(line.substr(0, static_cast<size_t>(p - 1)));
  std::string_view after =
      line.substr(std::min(line.size(), static_cast<size_t>(p - 1) + keyword.size()));
  const int64_t c = findText(after, ";", true);
  if (c != -1) {
    command.comment = Text(after.substr(static_cast<size_t>(c - 1)));
    after = after.substr(0, static_cast<size_t>(c - 1));
  }
  for (Text& piece : splitText(after, " ")) {
    if (!piece.empty()) command.args.push_back(std::move(piece));
  }
  return command;
}

Text Converter::convert(const Text& script, const Text& path) {
  filePath_ = path;
  sourceText_ = prepare(script);
  originalLines_ = splitText(sourceText_, "\r\n");
  lines_ = originalLines_;
  bool changed = false;
  for (const Step& step : steps()) {
    if (step.run(*this)) changed = true;
  }
  if (!changed) return {};
  size_t size = 0;
  for (const Text& line : lines_) size += line.size() + 2;
  Text result;
  result.reserve(size);
  for (const Text& line : lines_) {
    result += line;
    result += "\r\n";
  }
  return result;
}

Text Converter::resolvePath(const Text& name) const {
  const int64_t lastSlash = findTextReverse(filePath_, "\\", true);
  const Text folder = lastSlash == -1 ? Text() : textLeft(filePath_, lastSlash);
  if (textLeft(name, 2) == ".\\") return folder + textRight(name, textLength(name) - 2);
  if (textLeft(name, 3) != "..\\") return name;
  Text base = textLeft(folder, textLength(folder) - 1);
  const TextArray pieces = splitText(name, ".\\");
  for (const Text& piece : pieces) {
    if (piece != ".") continue;
    const int64_t cut = findTextReverse(base, "\\", true);
    if (cut == -1) break;
    base = textLeft(base, cut - 1);
  }
  return base + "\\" + (pieces.empty() ? Text() : pieces.back());
}

}  // namespace qx
