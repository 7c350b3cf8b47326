// Fuzz target of the text operations: the fast searches (findText,
// findTextReverse, KeywordSet, splitText, replaceSubtext) against a plain
// character-by-character reference, the cutting operations against each
// other, and the code-page conversions' promises.
//
// Input: keys, a NUL, then the text; keys are separated by "|" (the first is
// the key of the single-key operations). Without a NUL the first byte is the key.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/encoding.h"
#include "text/keyword_set.h"
#include "text/text.h"

namespace {

using qx::Text;

void check(bool ok) {
  if (!ok) std::abort();
}

unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}

bool equalAt(std::string_view text, size_t at, std::string_view key, qx::Case letterCase) {
  if (at + key.size() > text.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[at + i]);
    const auto b = static_cast<unsigned char>(key[i]);
    if (letterCase == qx::Case::kFold ? fold(a) != fold(b) : a != b) return false;
  }
  return true;
}

// The character starts of a scan from byte `from` (0-based): every byte below
// 0x80 is one character, every other byte starts a character of two.
std::vector<size_t> starts(std::string_view text, size_t from) {
  std::vector<size_t> out;
  for (size_t p = from; p < text.size(); p += qx::isLeadByte(text[p]) ? 2 : 1) out.push_back(p);
  return out;
}

// Every position (0-based) where key starts at a character start of a scan from `from`.
std::vector<size_t> matches(std::string_view text, std::string_view key, size_t from,
                            qx::Case letterCase) {
  std::vector<size_t> out;
  for (size_t p : starts(text, from)) {
    if (equalAt(text, p, key, letterCase)) out.push_back(p);
  }
  return out;
}

void checkFind(std::string_view text, std::string_view key) {
  for (const qx::Case letterCase : {qx::Case::kFold, qx::Case::kExact}) {
    for (const int64_t start : {int64_t{-1}, int64_t{1}, int64_t{2}, int64_t{3},
                                static_cast<int64_t>(text.size()) / 2 + 1}) {
      const size_t from = static_cast<size_t>(std::max<int64_t>(start, 1) - 1);
      const int64_t found = qx::findText(text, key, start, letterCase);
      if (key.empty()) {
        check(found == (from < text.size() ? 1 : -1));
        continue;
      }
      const auto all =
          from < text.size() ? matches(text, key, from, letterCase) : std::vector<size_t>{};
      check(found == (all.empty() ? -1 : static_cast<int64_t>(all.front()) + 1));
    }
    if (!key.empty()) {
      const auto all = matches(text, key, 0, letterCase);
      check(qx::findTextReverse(text, key, letterCase) ==
            (all.empty() ? -1 : static_cast<int64_t>(all.back()) + 1));
    }
  }
}

// Fixed keyword lists of every kind the set's two scanning paths meet: the
// dialects' keywords, short ones, ones with lead bytes. Building a set costs
// far more than a scan, so each is built once.
const std::vector<std::vector<Text>>& keywordLists() {
  static const std::vector<std::vector<Text>> lists = {
      {"DelMonHp ", "BDelMonHp ", "QueryBag", "changesp", "<$PKPOWER>", qx::gbk("[@宝宝物理攻击]")},
      {qx::gbk("文本_分割"), qx::gbk("其他_嘲讽 "), "<$TARGETCRET_X>",
       qx::gbk("[@触发_下属_物理攻击]")},
      {"<$GODBLESSITEM1>", "<$GODBLESSITEM12>", "<$SCRIPTPARAM1>", "DOTAUNT", "GiveEx"},
      {"a", "Ab", ";"},
      {"x", "\x81\x40", "DelMonHp "},
      {"\xB0\xA1", "\xA1", "\xA1\xA1\xA1"},
      {"\r\n", " ", "  "},
  };
  return lists;
}

// The set of a list of keys; those of recent inputs are kept, as mutations
// often keep the keys.
const qx::KeywordSet& keywordSet(const std::vector<Text>& keys, qx::KeywordSet::Filter filter) {
  static std::map<std::pair<std::vector<Text>, qx::KeywordSet::Filter>,
                  std::unique_ptr<qx::KeywordSet>>
      cache;
  if (cache.size() > 256) cache.clear();
  auto& set = cache[{keys, filter}];
  if (!set) set = std::make_unique<qx::KeywordSet>(keys, filter);
  return *set;
}

void checkKeywordSet(std::string_view text, const std::vector<Text>& keys,
                     qx::KeywordSet::Filter filter) {
  if (keys.empty() || keys.size() > 64 || !qx::KeywordSet::supports(filter)) return;
  const qx::KeywordSet& set = keywordSet(keys, filter);
  std::vector<std::pair<size_t, size_t>> hits;
  set.scan(text, [&](size_t at, size_t index) {
    hits.emplace_back(at, index);
    return true;
  });
  check(std::is_sorted(hits.begin(), hits.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; }));
  std::sort(hits.begin(), hits.end());
  std::vector<std::pair<size_t, size_t>> expected;
  for (size_t k = 0; k < keys.size(); ++k) {
    for (size_t at : matches(text, keys[k], 0, qx::Case::kFold)) expected.emplace_back(at, k);
  }
  std::sort(expected.begin(), expected.end());
  check(hits == expected);
  check(set.containsAny(text) == !expected.empty());
  uint64_t bits = 0;
  for (const auto& hit : expected) bits |= uint64_t{1} << hit.second;
  check(set.occurring(text) == bits);
}

void checkSplitAndReplace(std::string_view text, std::string_view key) {
  if (key.empty()) return;
  const qx::TextArray pieces = qx::splitText(text, key);
  std::vector<std::string_view> views;
  qx::forEachPiece(text, key, [&views](std::string_view piece) { views.push_back(piece); });
  check(pieces.size() == views.size());
  // The pieces are the text between the separators found at character starts;
  // an empty last piece is dropped, an empty text has none.
  const auto cuts = [&] {
    std::vector<size_t> out;
    size_t p = 0;
    while (p < text.size()) {
      if (equalAt(text, p, key, qx::Case::kExact)) {
        out.push_back(p);
        p += key.size();
      } else {
        p += qx::isLeadByte(text[p]) ? 2 : 1;
      }
    }
    return out;
  }();
  std::vector<std::string_view> expected;
  size_t begin = 0;
  for (size_t cut : cuts) {
    expected.push_back(text.substr(begin, cut - begin));
    begin = cut + key.size();
  }
  if (begin < text.size()) expected.push_back(text.substr(begin));
  check(views == expected);
  for (size_t i = 0; i < pieces.size(); ++i) check(pieces[i] == views[i]);

  // Non-overlapping occurrences, as replaceSubtext sees them: the same cuts.
  check(qx::replaceSubtext(text, key, key, qx::Case::kExact) == text);
  check(qx::replaceSubtext(text, key, "", qx::Case::kExact).size() ==
        text.size() - cuts.size() * key.size());
  if (!text.empty())
    check(qx::replaceSubtext(text, key, "", qx::Case::kFold).size() <= text.size());
}

void checkCuts(std::string_view text, std::string_view insert) {
  const auto length = static_cast<int64_t>(text.size());
  for (int64_t n = -1; n <= length + 1; n += std::max<int64_t>(1, length / 7)) {
    check(qx::textLeft(text, n) + qx::textRight(text, length - std::clamp<int64_t>(n, 0, length)) ==
          text);
    const Text replaced = qx::replaceRange(text, n, 3, insert);
    const int64_t q = std::clamp<int64_t>(n, 1, length + 1);
    check(replaced == qx::textLeft(text, q - 1) + Text(insert) + qx::textMid(text, q + 3, length));
  }
}

void checkEncoding(std::string_view text) {
  const std::string shown = qx::gbkToUtf8Lossy(text);
  check(qx::sanitizeUtf8(shown) == shown);  // always valid UTF-8
  if (const auto utf8 = qx::gbkToUtf8(text)) {
    check(shown == *utf8);
    check(qx::utf8ToGbk(*utf8) == std::optional<std::string>(text));
  }
  const std::string sane = qx::sanitizeUtf8(text);
  check(qx::sanitizeUtf8(sane) == sane);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view keyPart =
      nul == std::string_view::npos ? input.substr(0, 1) : input.substr(0, nul);
  const std::string_view text = nul == std::string_view::npos
                                    ? input.substr(std::min<size_t>(1, size))
                                    : input.substr(nul + 1);
  std::vector<Text> keys;
  qx::forEachPiece(keyPart, "|", [&keys](std::string_view key) {
    if (!key.empty()) keys.emplace_back(key);
  });
  const std::string_view key = keys.empty() ? std::string_view() : std::string_view(keys[0]);

  checkFind(text, key);
  // A set of the input's own keys, and a fixed list picked by their hash,
  // with every way of filtering the processor has.
  const size_t pick = std::hash<std::string_view>()(keyPart);
  for (auto filter : {qx::KeywordSet::Filter::kPortable, qx::KeywordSet::Filter::kSsse3,
                      qx::KeywordSet::Filter::kAvx2}) {
    if (nul != std::string_view::npos) checkKeywordSet(text, keys, filter);
    checkKeywordSet(text, keywordLists()[pick % keywordLists().size()], filter);
  }
  checkSplitAndReplace(text, key);
  checkSplitAndReplace(text, "\r\n");
  checkCuts(text, key);
  checkEncoding(text);
  return 0;
}
