// The script document every dialect converter works on, and the driver.
//
// A converter holds one script while it is converted: the text, the text cut
// into CR LF lines, the working copy of those lines that the rules rewrite, the
// split-array counter and the script's path as the game server sees it. A
// converter serves one file: create it, call convert() once, drop it.
#ifndef QX_CONVERT_CONVERTER_H_
#define QX_CONVERT_CONVERTER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "text/text.h"

namespace qx {

// A line cut around a keyword: what stands before it, the arguments after it
// (split at spaces, empty pieces dropped) and the comment from the first ";"
// after it to the end of the line.
struct Command {
  Text prefix;
  TextArray args;
  Text comment;
};

// Position (1-based) of the first occurrence of keyword in line, found without
// regard to ASCII letter case, or -1 when there is none or a ";" stands before it.
int64_t findOutsideComment(std::string_view line, std::string_view keyword);

// Cuts line around the first occurrence of keyword outside a comment; nullopt
// when there is none. The keyword is cut by its own length whatever the letter
// case of the matched bytes; tabs are not separators.
std::optional<Command> parseCommand(std::string_view line, std::string_view keyword);

// Receives each message a rule writes for the user: one whole GBK line ending in CR LF.
using MessageSink = std::function<void(const Text&)>;

class Converter {
 public:
  explicit Converter(MessageSink sink = {}) : sink_(std::move(sink)) {}
  virtual ~Converter() = default;
  Converter(const Converter&) = default;
  Converter& operator=(const Converter&) = default;

  // Converts a whole script (GBK, CR LF lines) whose server-side path is `path`.
  // Returns every line followed by CR LF when any rule reported a change, and
  // the empty text when none did (the file is then left as it is).
  Text convert(const Text& script, const Text& path);

  // Turns a name beginning with ".\" or "..\" into a full path against the
  // folder of filePath(); any other name comes back unchanged. Empty only for
  // ".\" when filePath() holds no "\".
  Text resolvePath(const Text& name) const;

  const Text& sourceText() const { return sourceText_; }
  const TextArray& originalLines() const { return originalLines_; }
  const TextArray& lines() const { return lines_; }
  int32_t extractCounter() const { return extractCounter_; }
  const Text& filePath() const { return filePath_; }

  // One step of a dialect's driver: a rule, run once over the lines, that
  // returns true when it reports a change.
  struct Step {
    const char* name;
    std::function<bool(Converter&)> run;
  };

  // The steps in the order the driver runs them.
  virtual std::span<const Step> steps() const = 0;

  // For the rules: the working lines, the split-array numbering and the log.
  TextArray& mutableLines() { return lines_; }
  int32_t nextExtractNumber() { return ++extractCounter_; }
  void emit(const Text& message) const {
    if (sink_) sink_(message);
  }

 protected:
  // A pass over the whole text before it is cut into lines; what it changes
  // does not count as a change. The default leaves the text as it is.
  virtual Text prepare(Text source) const { return source; }

 private:
  MessageSink sink_;
  Text sourceText_;
  TextArray originalLines_;
  TextArray lines_;
  int32_t extractCounter_ = 0;
  Text filePath_;
};

}  // namespace qx

#endif  // QX_CONVERT_CONVERTER_H_
