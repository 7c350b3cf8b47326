#include "convert/converter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qx {
namespace {

std::vector<Text> allKeywords(const std::vector<Step>& steps) {
  std::vector<Text> keywords;
  for (const Step& step : steps) {
    for (const Text& k : step.keywords) {
      if (k.find_first_of("\r\n") != Text::npos) throw std::invalid_argument("keyword spans lines");
      bool known = false;
      for (const Text& seen : keywords) known = known || seen == k;
      if (!known) keywords.push_back(k);
    }
  }
  if (keywords.size() > 64) throw std::invalid_argument("more than 64 keywords in a rule table");
  return keywords;
}

// Position (1-based) of the first ";" of text that starts a character, or -1.
// Most lines hold no ";" at all, which one byte search tells.
int64_t findSemicolon(std::string_view text) {
  if (text.empty() || std::memchr(text.data(), ';', text.size()) == nullptr) return -1;
  return findText(text, ";", Case::kFold);
}

}  // namespace

int64_t findOutsideComment(std::string_view line, std::string_view keyword) {
  const int64_t p = findText(line, keyword, Case::kFold);
  if (p == -1) return -1;
  // Only the bytes up to and including the match's first byte can hold the ";"
  // that would put it inside a comment.
  return findSemicolon(line.substr(0, static_cast<size_t>(p))) == -1 ? p : -1;
}

std::optional<Command> parseCommand(std::string_view line, std::string_view keyword) {
  const int64_t p = findOutsideComment(line, keyword);
  if (p == -1) return std::nullopt;
  Command command;
  command.prefix = line.substr(0, static_cast<size_t>(p - 1));
  std::string_view after =
      line.substr(std::min(line.size(), static_cast<size_t>(p - 1) + keyword.size()));
  const int64_t c = findSemicolon(after);
  if (c != -1) {
    command.comment = after.substr(static_cast<size_t>(c - 1));
    after = after.substr(0, static_cast<size_t>(c - 1));
  }
  command.args = ArgList(after);
  return command;
}

RuleTable::RuleTable(std::vector<Step> steps)
    : steps_(std::move(steps)), keywords_(allKeywords(steps_)) {
  for (const Step& step : steps_) allKeyed_ = allKeyed_ && !step.keywords.empty();
}

uint64_t RuleTable::bitOf(std::string_view keyword) const {
  for (size_t k = 0; k < keywords_.size(); ++k) {
    if (keywords_.keyword(k) == keyword) return uint64_t{1} << k;
  }
  return ~uint64_t{0};
}

static_assert(sizeof(Line) <= 32, "a line stays within half a cache line");

Text Converter::convert(Text script, const Text& path) {
  filePath_ = path;
  resolvedPaths_.clear();
  sourceText_ = prepare(std::move(script));
  // Most scripts hold no keyword of the dialect at all: no line need be cut.
  if (rules().allKeyed() && !rules().keywords().containsAny(sourceText_)) return {};
  splitIntoLines();
  bool changed = false;
  for (const Step& step : rules().steps()) {
    if (step.run(*this)) changed = true;
  }
  return changed ? joinLines() : Text();
}

void Converter::splitIntoLines() {
  lines_.clear();
  documentKeywords_ = 0;
  const char* const data = sourceText_.data();
  const size_t size = sourceText_.size();
  // As many lines as LF bytes, and one more for a last line without an end.
  lines_.reserve(static_cast<size_t>(std::count(sourceText_.begin(), sourceText_.end(), '\n')) + 1);
  size_t start = 0;
  while (start < size) {
    const void* hit = std::memchr(data + start, '\n', size - start);
    Line line;
    if (hit == nullptr) {
      line.text_ = std::string_view(data + start, size - start);
      line.end_ = lines_.empty() ? LineEnd::kCrLf : lines_.back().end_;
      lines_.push_back(line);
      break;
    }
    const size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - data);
    const bool cr = lf > start && data[lf - 1] == '\r';
    line.text_ = std::string_view(data + start, lf - start - (cr ? 1 : 0));
    line.end_ = cr ? LineEnd::kCrLf : LineEnd::kLf;
    lines_.push_back(line);
    start = lf + 1;
  }
  if (!rules().allKeyed()) {
    for (Line& line : lines_) line.keywords_ = ~uint64_t{0};
    documentKeywords_ = ~uint64_t{0};
    return;
  }
  // One pass over the whole text; hits come by ascending position, so a
  // cursor finds the line of each. No keyword holds CR or LF, so a hit never
  // spans two lines.
  size_t cursor = 0;
  const char* base = sourceText_.data();
  rules().keywords().scan(sourceText_, [&](size_t position, size_t index) {
    while (cursor + 1 < lines_.size() &&
           static_cast<size_t>(lines_[cursor + 1].text().data() - base) <= position) {
      ++cursor;
    }
    lines_[cursor].keywords_ |= uint64_t{1} << index;
    return true;
  });
  indexLines();
}

void Converter::indexLines() {
  linesByKeyword_.assign(rules().keywords().size(), {});
  unsorted_ = 0;
  documentKeywords_ = 0;
  for (size_t i = 0; i < lines_.size(); ++i) noteKeywords(i, lines_[i].keywords_);
}

void Converter::noteKeywords(size_t i, uint64_t added) {
  documentKeywords_ |= added;
  for (uint64_t bits = added; bits != 0; bits &= bits - 1) {
    const size_t k = static_cast<size_t>(__builtin_ctzll(bits));
    if (k >= linesByKeyword_.size()) break;  // an unkeyed table marks every bit
    auto& list = linesByKeyword_[k];
    if (!list.empty() && list.back() > i) unsorted_ |= uint64_t{1} << k;
    list.push_back(i);
  }
}

std::vector<size_t> Converter::linesWith(uint64_t bit) {
  if (bit == 0 || (bit & (bit - 1)) != 0 || !rules().allKeyed()) {
    // No single keyword of the table: every line.
    std::vector<size_t> all(lines_.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
  }
  const size_t k = static_cast<size_t>(__builtin_ctzll(bit));
  auto& list = linesByKeyword_[k];
  if (unsorted_ & bit) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    unsorted_ &= ~bit;
  }
  return list;
}

uint64_t Converter::keywordsIn(std::string_view text) const {
  if (!rules().allKeyed()) return ~uint64_t{0};
  return rules().keywords().occurring(text);
}

Line Converter::makeLine(std::string_view text, LineEnd end) {
  Line line;
  line.setStored(store_.store(text));
  line.end_ = end;
  line.keywords_ = keywordsIn(line.text());
  documentKeywords_ |= line.keywords_;
  return line;
}

void Converter::setLine(size_t i, std::string_view text) {
  Line& line = lines_[i];
  line.setStored(store_.replace(line.stored(), text));
  // A rewrite may write another rule's keyword: the line joins the lists of
  // the keywords it gains. It keeps the ones it had, so that it stands at most
  // once in each list.
  const uint64_t gained = keywordsIn(line.text()) & ~line.keywords_;
  line.keywords_ |= gained;
  noteKeywords(i, gained);
}

TextArray Converter::lines() const {
  TextArray out;
  for (const Line& line : lines_) out.emplace_back(line.text());
  return out;
}

Text Converter::joinLines() const {
  size_t size = 0;
  for (const Line& line : lines_) size += line.text().size() + (line.end_ == LineEnd::kLf ? 1 : 2);
  Text result;
  result.reserve(size);
  for (const Line& line : lines_) {
    result += line.text();
    result += line.end_ == LineEnd::kLf ? std::string_view("\n") : std::string_view("\r\n");
  }
  return result;
}

Text resolvePathAgainst(const Text& filePath, const Text& name) {
  const int64_t lastSlash = findTextReverse(filePath, "\\", Case::kFold);
  const Text folder = lastSlash == -1 ? Text() : textLeft(filePath, lastSlash);
  if (textLeft(name, 2) == ".\\") return folder + textRight(name, textLength(name) - 2);
  if (textLeft(name, 3) != "..\\") return name;
  Text base = textLeft(folder, textLength(folder) - 1);
  const TextArray pieces = splitText(name, ".\\");
  for (const Text& piece : pieces) {
    if (piece != ".") continue;
    const int64_t cut = findTextReverse(base, "\\", Case::kFold);
    if (cut == -1) break;
    base = textLeft(base, cut - 1);
  }
  return base + "\\" + (pieces.empty() ? Text() : pieces.back());
}

}  // namespace qx
