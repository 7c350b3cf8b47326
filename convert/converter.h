// The script document every dialect converter works on, and the driver.
//
// A converter holds one script while it is converted: the text, the working
// copy of its lines that the rules rewrite, the split-array counter and the
// script's path as the game server sees it. A converter serves one file:
// create it, call convert() once, drop it.
//
// Lines end where the game server ends them: at every LF byte, whatever byte
// stands before it (an LF is never part of a two-byte character), a CR right
// before the LF belonging to the line end. A lone CR is ordinary text. Each
// line keeps its own end, LF or CR LF, through the rules and back into the
// joined result.
#ifndef QX_CONVERT_CONVERTER_H_
#define QX_CONVERT_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/line_store.h"
#include "text/keyword_set.h"
#include "text/text.h"

namespace qx {

// The arguments of a command: its text between keyword and comment, cut at
// spaces, empty pieces dropped. They are walked rather than listed, so that a
// line of millions of arguments costs no memory per argument.
class ArgList {
 public:
  explicit ArgList(std::string_view text = {}) : text_(text) {}
  // Calls onArg(index, piece) for each argument, index from 0.
  template <typename OnArg>
  void forEach(OnArg&& onArg) const {
    size_t index = 0;
    forEachPiece(text_, " ", [&](std::string_view piece) {
      if (!piece.empty()) onArg(index++, piece);
    });
  }
  size_t size() const {
    size_t count = 0;
    forEach([&count](size_t, std::string_view) { ++count; });
    return count;
  }

 private:
  std::string_view text_;
};

// A line cut around a keyword: what stands before it, the arguments after it
// (split at spaces, empty pieces dropped) and the comment from the first ";"
// after it to the end of the line.
// All parts are views into the line that was cut: keep it alive while they are used.
struct Command {
  std::string_view prefix;
  ArgList args;
  std::string_view comment;
};

// Position (1-based) of the first occurrence of keyword in line, found without
// regard to ASCII letter case, or -1 when there is none or a ";" stands before it.
int64_t findOutsideComment(std::string_view line, std::string_view keyword);

// Cuts line around the first occurrence of keyword outside a comment; nullopt
// when there is none. The keyword is cut by its own length whatever the letter
// case of the matched bytes; tabs are not separators.
std::optional<Command> parseCommand(std::string_view line, std::string_view keyword);

// Turns a name beginning with ".\" or "..\" into a full path against the
// folder of filePath (a path with "\" between folders); any other name comes
// back unchanged. Empty only for ".\" when filePath holds no "\". When the
// "..\" levels run out of folders, climbing stops at what is left.
Text resolvePathAgainst(const Text& filePath, const Text& name);

// Whether a configuration item command reads its file or writes it.
enum class ConfigAccess : uint8_t { kRead, kWrite };

// A configuration file path that a rule wrote in place of a relative name.
struct ResolvedConfigPath {
  // The index of the line it was written in. The rules that insert lines run
  // before the configuration item rules, so it is the line's index in the
  // converted script.
  size_t line = 0;
  Text name;  // as the script had it
  Text path;  // as written
  ConfigAccess access = ConfigAccess::kRead;
  // The path the rule would have written, when a ConfigPathMend gave path in
  // its place.
  std::optional<Text> mendedFrom = std::nullopt;
};

// Asked by the configuration item rules before they write a path resolved
// from a relative name (one that holds no variable): the path to write in its
// place, or nullopt to write it as resolved. Only the run knows the file
// system the server will look in.
using ConfigPathMend = std::function<std::optional<Text>(const ResolvedConfigPath&)>;

// Receives each message a rule writes for the user: one whole GBK line ending in CR LF.
using MessageSink = std::function<void(const Text&)>;

class Converter;

// One step of a dialect's driver: a rule, run once over the lines, that
// returns true when it reports a change, with the keywords it looks for and
// what its tests may rely on.
struct Step {
  const char* name;
  // The keywords (GBK) the rule looks for. A rule changes only lines holding
  // one of them, which lets the driver skip the others. Empty: the rule may
  // change any line.
  std::vector<Text> keywords;
  std::function<bool(Converter&)> run;
  // The reasons (Guard bits of rules.h) the rule leaves a matched line alone.
  unsigned guards = 0;
  // True when a line the rule rewrote holds its keyword only right behind
  // "QX", or no more: with the QX guard, the rule then leaves the lines it
  // wrote alone when it meets them again.
  bool keywordBehindQx = false;
  // What each of keywords becomes, in the same order (GBK), for people to
  // read; empty for a rule that does not name it (an empty replacement drops
  // the keyword). Converting never reads it.
  std::vector<Text> replacements = {};
};

// A dialect's steps in the order the driver runs them, with one search for
// all their keywords at once.
class RuleTable {
 public:
  explicit RuleTable(std::vector<Step> steps);

  std::span<const Step> steps() const { return steps_; }
  const KeywordSet& keywords() const { return keywords_; }
  // The bit that marks lines that may hold keyword; every bit for a text that
  // is no keyword of the table.
  uint64_t bitOf(std::string_view keyword) const;
  // True when every step names its keywords: a text that holds none of them
  // cannot change.
  bool allKeyed() const { return allKeyed_; }

 private:
  std::vector<Step> steps_;
  KeywordSet keywords_;
  bool allKeyed_ = true;
};

// How a line ends in the joined result.
enum class LineEnd : uint8_t { kCrLf, kLf };

// One line of the working copy: a view into the script, or into the
// converter's store once a rule rewrote it, the keywords it may hold and its
// end. A rewrite keeps the end. A dense script has a line for every few dozen
// bytes: the store's place and the end share one word, so a line takes 32 bytes.
class Line {
 public:
  std::string_view text() const { return text_; }
  uint64_t keywords() const { return keywords_; }
  LineEnd end() const { return end_; }

 private:
  friend class Converter;
  StoredText stored() const { return {text_, room_, slot_}; }
  void setStored(const StoredText& stored) {
    text_ = stored.text;
    room_ = static_cast<uint16_t>(stored.room);
    slot_ = stored.slot;
  }
  static_assert(LineStore::kShortBytes <= UINT16_MAX, "a span's room fits in 16 bits");

  std::string_view text_;
  uint64_t keywords_ = 0;
  uint32_t slot_ = 0;
  uint16_t room_ = 0;
  LineEnd end_ = LineEnd::kCrLf;
};

class Converter {
 public:
  explicit Converter(MessageSink sink = {}) : sink_(std::move(sink)) {}
  virtual ~Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts a whole script (GBK) whose server-side path is `path`. Returns
  // every line followed by its own end when any rule reported a change, and
  // the empty text when none did (the file is then left as it is). A last line
  // without an end takes the end of the line before it, or CR LF when there is
  // none, so a script of CR LF lines comes back with CR LF lines only.
  Text convert(Text script, const Text& path);

  // resolvePathAgainst(filePath(), name).
  Text resolvePath(const Text& name) const { return resolvePathAgainst(filePath_, name); }

  // The configuration file paths the rules resolved from relative names in
  // this conversion, in the order they were written.
  const std::vector<ResolvedConfigPath>& resolvedConfigPaths() const { return resolvedPaths_; }
  // The same, taken: the converter keeps none of them.
  std::vector<ResolvedConfigPath> takeResolvedConfigPaths() { return std::move(resolvedPaths_); }
  void noteResolvedConfigPath(ResolvedConfigPath path) {
    resolvedPaths_.push_back(std::move(path));
  }
  // What the configuration item rules ask before writing a path; none: they
  // write every path as resolved.
  void setConfigPathMend(ConfigPathMend mend) { mend_ = std::move(mend); }
  const ConfigPathMend& configPathMend() const { return mend_; }

  const Text& sourceText() const { return sourceText_; }
  // The working lines as they stand.
  TextArray lines() const;
  int32_t extractCounter() const { return extractCounter_; }
  const Text& filePath() const { return filePath_; }

  virtual const RuleTable& rules() const = 0;

  // For the rules: the working lines, the split-array numbering and the log.
  size_t lineCount() const { return lines_.size(); }
  // Valid until line i is set again.
  std::string_view line(size_t i) const { return lines_[i].text(); }
  // True when any line may hold a keyword with one of these bits.
  bool anyMayHold(uint64_t bits) const { return (documentKeywords_ & bits) != 0; }
  // The lines that may hold the keyword with this bit, by ascending index, as
  // they stand now (a rule takes them once, when it starts).
  std::vector<size_t> linesWith(uint64_t bit);
  void setLine(size_t i, std::string_view text);
  // A buffer, emptied, to build a new line in before handing it to setLine()
  // or makeLine(); it is emptied again by the next call.
  Text& lineBuffer() {
    lineBuffer_.clear();
    return lineBuffer_;
  }
  // For rules that insert lines: take the lines out, build the new sequence
  // (keeping untouched lines, adding makeLine() ones) and put it back. A line
  // left out may be handed to dropLine(), which frees what it can of it. A
  // made line takes the end of the line it comes from.
  std::vector<Line> takeLines() { return std::move(lines_); }
  Line makeLine(std::string_view text, LineEnd end);
  void dropLine(const Line& line) { store_.release(line.stored()); }
  void putLines(std::vector<Line> lines) {
    lines_ = std::move(lines);
    indexLines();
  }
  int32_t nextExtractNumber() { return ++extractCounter_; }
  void emit(const Text& message) const {
    if (sink_) sink_(message);
  }

 protected:
  // A pass over the whole text before it is cut into lines; what it changes
  // does not count as a change. The default leaves the text as it is.
  virtual Text prepare(Text source) const { return source; }

 private:
  uint64_t keywordsIn(std::string_view text) const;
  void splitIntoLines();
  Text joinLines() const;

  MessageSink sink_;
  Text sourceText_;
  void indexLines();
  void noteKeywords(size_t i, uint64_t added);

  LineStore store_;
  Text lineBuffer_;
  std::vector<Line> lines_;
  uint64_t documentKeywords_ = 0;  // every bit any line ever held
  // For each keyword bit, the lines that may hold it; appended to when a
  // rewritten line gains the bit, so possibly out of order.
  std::vector<std::vector<size_t>> linesByKeyword_;
  uint64_t unsorted_ = 0;  // bits whose list is out of order
  int32_t extractCounter_ = 0;
  Text filePath_;
  std::vector<ResolvedConfigPath> resolvedPaths_;
  ConfigPathMend mend_;
};

}  // namespace qx

#endif  // QX_CONVERT_CONVERTER_H_
