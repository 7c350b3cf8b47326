// Fuzz target of the command parser: parseCommand agrees with
// findOutsideComment, and the parts it cuts a line into are the line's own
// bytes in order: the prefix, the keyword, the arguments, the comment.
//
// Input: a keyword, a NUL, then the line. Without a NUL the keyword is one of
// the dialects' rule keywords, picked by the first byte.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "convert/converter.h"
#include "convert/dialect.h"

namespace {

using qx::Text;

void check(bool ok) {
  if (!ok) std::abort();
}

// Every keyword of the three dialects' rules.
const std::vector<Text>& ruleKeywords() {
  static const std::vector<Text> all = [] {
    std::vector<Text> out;
    for (const qx::Dialect d : qx::kAllDialects) {
      const qx::KeywordSet& set = qx::makeConverter(d)->rules().keywords();
      for (size_t k = 0; k < set.size(); ++k) out.push_back(set.keyword(k));
    }
    return out;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const size_t nul = input.find('\0');
  std::string_view keyword;
  std::string_view line;
  if (nul == std::string_view::npos) {
    const auto& all = ruleKeywords();
    keyword = all[static_cast<unsigned char>(input[0]) % all.size()];
    line = input.substr(1);
  } else {
    keyword = input.substr(0, nul);
    line = input.substr(nul + 1);
  }
  if (keyword.empty()) return 0;

  const int64_t p = qx::findOutsideComment(line, keyword);
  const auto command = qx::parseCommand(line, keyword);
  check(command.has_value() == (p != -1));
  if (!command) return 0;

  const size_t at = static_cast<size_t>(p - 1);
  check(at + keyword.size() <= line.size());
  check(command->prefix == line.substr(0, at));
  check(qx::findText(line.substr(0, at + 1), ";", qx::Case::kFold) == -1);
  const std::string_view comment = command->comment;
  check(comment.empty() || (comment[0] == ';' && line.ends_with(comment)));
  check(at + keyword.size() + comment.size() <= line.size());
  // The arguments come from between the keyword and the comment, in order,
  // none empty, none starting with the space that separates them.
  std::string_view middle = line.substr(at + keyword.size());
  middle.remove_suffix(comment.size());
  check(qx::findText(middle, ";", qx::Case::kFold) == -1);
  // Each a view into the middle of the line itself, after the one before it.
  const char* from = middle.data();
  command->args.forEach([&](size_t, std::string_view arg) {
    check(!arg.empty() && arg[0] != ' ');
    check(arg.data() >= from && arg.data() + arg.size() <= middle.data() + middle.size());
    from = arg.data() + arg.size();
  });
  return 0;
}
