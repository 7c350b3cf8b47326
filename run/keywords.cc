#include "run/keywords.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "text/keyword_set.h"

namespace qx {
namespace {

// make(d) for every dialect, at the index of d's value.
template <typename Make>
auto perDialect(Make make) {
  std::vector<decltype(make(Dialect::kEsp))> out;
  for (size_t i = 0; i < std::size(kAllDialects); ++i) out.push_back(make(static_cast<Dialect>(i)));
  return out;
}

}  // namespace

const TextArray& dialectKeywords(Dialect dialect) {
  static const auto kKeywords =
      perDialect([](Dialect d) { return splitText(gbk(dialectInfo(d).fileKeywords), "|"); });
  return kKeywords[static_cast<size_t>(dialect)];
}

bool mentionsDialect(Dialect dialect, std::string_view text) {
  // One pass for all keywords: most files of a server hold none of them.
  static const auto kSets = perDialect([](Dialect d) { return KeywordSet(dialectKeywords(d)); });
  return kSets[static_cast<size_t>(dialect)].containsAny(text);
}

}  // namespace qx
