#include "text/keyword_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/encoding.h"

namespace qx {
namespace {

using Hits = std::set<std::pair<size_t, size_t>>;

Hits scanAll(const KeywordSet& set, std::string_view text) {
  Hits hits;
  set.scan(text, [&](size_t position, size_t index) {
    hits.insert({position, index});
    return true;
  });
  return hits;
}

// What findText reports, keyword by keyword: every start at a character boundary.
Hits findAll(const std::vector<Text>& keywords, std::string_view text) {
  Hits hits;
  for (size_t k = 0; k < keywords.size(); ++k) {
    for (int64_t p = findText(text, keywords[k], 1, Case::kFold); p != -1;) {
      hits.insert({static_cast<size_t>(p - 1), k});
      // Continue at the next character after the match's first character.
      const int64_t next = p + (static_cast<unsigned char>(text[p - 1]) >= 0x80 ? 2 : 1);
      p = findText(text, keywords[k], next, Case::kFold);
    }
  }
  return hits;
}

// Every way of filtering this processor has; each must find the same.
std::vector<KeywordSet::Filter> filters() {
  std::vector<KeywordSet::Filter> out;
  for (auto f :
       {KeywordSet::Filter::kPortable, KeywordSet::Filter::kSsse3, KeywordSet::Filter::kAvx2}) {
    if (KeywordSet::supports(f)) out.push_back(f);
  }
  return out;
}

class KeywordSetTest : public testing::TestWithParam<KeywordSet::Filter> {};

INSTANTIATE_TEST_SUITE_P(Filters, KeywordSetTest, testing::ValuesIn(filters()),
                         [](const auto& filter) {
                           switch (filter.param) {
                             case KeywordSet::Filter::kSsse3:
                               return std::string("Ssse3");
                             case KeywordSet::Filter::kAvx2:
                               return std::string("Avx2");
                             default:
                               return std::string("Portable");
                           }
                         });

TEST_P(KeywordSetTest, FindsWhatFindTextFinds) {
  const std::vector<Text> keywords = {"DelMonHp",       "BDelMonHp ",           "<$PKPOWER>",
                                      gbk("文本_分割"), gbk("[@宝宝物理攻击]"), "aa"};
  const KeywordSet set(keywords, GetParam());
  const struct {
    std::string text;
    Hits hits;
  } cases[] = {
      {"delmonhp", {{0, 0}}},
      {"xBDELMONHP y", {{1, 1}, {2, 0}}},
      {"aaa", {{0, 5}, {1, 5}}},
      {"\x81"
       "aa",
       {}},  // "\x81a" is one character: no "aa" starts at byte 1
      {"\x81\x81"
       "aa",
       {{2, 5}}},
      {"\x81"
       "a",
       {}},
      {"", {}},
      {"a", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(scanAll(set, c.text), c.hits) << c.text;
  EXPECT_EQ(scanAll(set, gbk("啊文本_分割")), (Hits{{2, 3}}));
  EXPECT_TRUE(set.containsAny(gbk("x[@宝宝物理攻击]")));
  EXPECT_FALSE(set.containsAny(gbk("宝宝物理攻击")));
}

TEST_P(KeywordSetTest, AgreesWithFindTextOnRandomText) {
  // Short keywords (fingerprints of fewer than four bytes), long ASCII ones, long mixed ones.
  const std::vector<std::vector<Text>> sets = {
      {"ab", "Bca",
       "\x81"
       "A",
       "a\x81", "cab\x81\x82"},
      {"abcabcab", "BCABCAB a", "ccccbbbba",
       "a\x81"
       "bcabca"},
      {"\x81\x82"
       "ab\x81\x82",
       "\x82\x81"
       "A\x81\x82\x81",
       "abab\x82\x82\x82\x82"},
  };
  const char alphabet[] = {'a', 'b', 'c', 'A', 'B', '\x81', '\x82', ' '};
  std::mt19937 random(7);
  for (const auto& keywords : sets) {
    const KeywordSet set(keywords, GetParam());
    for (int round = 0; round < 3000; ++round) {
      // Short texts end inside the first block; long ones cross several
      // blocks and batches of candidates.
      std::string text(round % 3 == 0 ? random() % 400 : random() % 40, ' ');
      for (char& ch : text) ch = alphabet[random() % sizeof alphabet];
      // Plant keywords so that hits are common.
      for (size_t plant = 0; plant < text.size() / 20 + (round % 2); ++plant) {
        const Text& k = keywords[random() % keywords.size()];
        text.insert(text.empty() ? 0 : random() % text.size(), k);
      }
      const Hits expected = findAll(keywords, text);
      ASSERT_EQ(scanAll(set, text), expected) << round;
      uint64_t bits = 0;
      for (const auto& hit : expected) bits |= uint64_t{1} << hit.second;
      ASSERT_EQ(set.occurring(text), bits) << round;
    }
  }
}

TEST_P(KeywordSetTest, HitsComeInOrderAcrossFingerprintsAtDifferentOffsets) {
  // "eeejj" is known by its rare "jj" three bytes in, "ee" by its first
  // bytes: a filter meets "ee" at 1 before the "jj" of "eeejj" at 3, though
  // "eeejj" starts first. Many hits fill several batches of candidates.
  const std::vector<Text> keywords = {"eeejj", "ee", "ej"};
  const KeywordSet set(keywords, GetParam());
  std::string text;
  for (int i = 0; i < 300; ++i) text += "eeejj eej ";
  std::vector<std::pair<size_t, size_t>> order;
  set.scan(text, [&](size_t position, size_t index) {
    order.emplace_back(position, index);
    return true;
  });
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  const Hits hits(order.begin(), order.end());
  EXPECT_EQ(hits.size(), order.size());
  EXPECT_EQ(hits, findAll(keywords, text));
}

TEST_P(KeywordSetTest, SingleByteKeywordsAndStopping) {
  const KeywordSet set({"x", "yz"}, GetParam());
  EXPECT_EQ(scanAll(set, "xyzx"), (Hits{{0, 0}, {1, 1}, {3, 0}}));
  size_t calls = 0;
  set.scan("xxxx", [&](size_t, size_t) { return ++calls < 2; });
  EXPECT_EQ(calls, 2u);
  // Stopping inside a long run of hits, beyond the first batch.
  calls = 0;
  set.scan(std::string(1000, 'x'), [&](size_t position, size_t) {
    EXPECT_EQ(position, calls);
    return ++calls < 500;
  });
  EXPECT_EQ(calls, 500u);
  EXPECT_THROW(KeywordSet({""}), std::invalid_argument);
  EXPECT_THROW(KeywordSet(std::vector<Text>(65, "k")), std::invalid_argument);
  EXPECT_FALSE(KeywordSet({}).containsAny("anything"));
}

// A caller that learned what it needed of a keyword drops it; the others are
// still found, in order, across batches of candidates.
TEST_P(KeywordSetTest, KeywordsNoLongerWantedAreNotReported) {
  const KeywordSet set({"alpha", "beta", "gamma"}, GetParam());
  std::string text;
  for (int i = 0; i < 200; ++i) text += "alpha beta ";
  text += "gamma";
  uint64_t wanted = 0b111;
  std::vector<std::pair<size_t, size_t>> order;
  set.scanWanted(text, wanted, [&](size_t position, size_t index) {
    order.emplace_back(position, index);
    wanted &= ~(uint64_t{1} << index);  // each keyword's first place is enough
    return true;
  });
  EXPECT_EQ(order, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {6, 1}, {text.size() - 5, 2}}));
  // Nothing wanted from the start, or a keyword never wanted: not looked for.
  wanted = 0;
  set.scanWanted(text, wanted, [](size_t, size_t) { return ADD_FAILURE(), false; });
  wanted = 0b100;
  size_t calls = 0;
  set.scanWanted(text, wanted, [&](size_t, size_t index) {
    EXPECT_EQ(index, 2u);
    return ++calls > 0;
  });
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace qx
