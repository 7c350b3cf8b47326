#include "run/keyword_survey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "platform/encoding.h"
#include "run/keywords.h"

namespace qx {
namespace {

Text folded(std::string_view text) {
  Text out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// What a dialect's own keywords are by their definition, from every dialect's
// file keywords and rules.
TextArray ownByDefinition(Dialect d) {
  std::vector<Text> others;
  for (const Dialect other : kAllDialects) {
    if (other == d) continue;
    for (const Text& keyword : dialectKeywords(other)) others.push_back(folded(keyword));
    for (const Step& step : dialectInfo(other).rules().steps()) {
      for (const Text& keyword : step.keywords) others.push_back(folded(keyword));
    }
  }
  TextArray own;
  for (const Text& keyword : dialectKeywords(d)) {
    const Text mine = folded(keyword);
    const bool shared = std::ranges::any_of(others, [&](const Text& other) {
      return other.find(mine) != Text::npos || mine.find(other) != Text::npos;
    });
    if (!shared) own.push_back(keyword);
  }
  return own;
}

// The lists are written down with each dialect; a rule or file keyword added
// to any dialect must not leave them stale.
TEST(KeywordSurveyTest, OwnKeywordsAreWhatTheDefinitionGives) {
  for (const Dialect d : kAllDialects) {
    EXPECT_EQ(ownKeywords(d), ownByDefinition(d)) << dialectInfo(d).id;
  }
}

bool isOwn(Dialect dialect, const std::string& utf8) {
  for (const Text& keyword : ownKeywords(dialect)) {
    if (keyword == gbk(utf8)) return true;
  }
  return false;
}

// A keyword another dialect also looks for (or converts, as ESP converts
// AddmpPer and CheckHpPer) says nothing of which dialect a script is in.
TEST(KeywordSurveyTest, OwnKeywordsAreThoseNoOtherDialectKnows) {
  EXPECT_TRUE(isOwn(Dialect::kEsp, "DelMonHp"));
  EXPECT_TRUE(isOwn(Dialect::kEsp, "MoveMonsters"));
  EXPECT_TRUE(isOwn(Dialect::kEsp, "[@宝宝物理攻击]"));
  EXPECT_TRUE(isOwn(Dialect::kJixian, "DOTAUNT"));
  EXPECT_TRUE(isOwn(Dialect::kGt, "其他_嘲讽"));
  EXPECT_FALSE(isOwn(Dialect::kJixian, "RandomEx"));  // ESP's too
  EXPECT_FALSE(isOwn(Dialect::kJixian, "AddmpPer"));  // ESP converts it
  EXPECT_FALSE(isOwn(Dialect::kJixian, "CheckHpPer"));
  EXPECT_FALSE(isOwn(Dialect::kEsp, "ExtractString"));  // 极限's EXTRACTSTRING
  EXPECT_FALSE(isOwn(Dialect::kEsp, "ReadConfigFileItem"));
}

TEST(KeywordSurveyTest, FindsDialectTargetItemsAndOtherDialectsInOnePass) {
  struct Case {
    Dialect chosen;
    std::string text;
    bool mentions;
    bool target;
    std::vector<std::optional<std::string>> foreign;  // by dialect value
  };
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {Dialect::kEsp, "DelMonHp 1 2\r\n", true, false, {"DelMonHp", none, none}},
      // A keyword both know makes the script the chosen dialect's, and no one's own.
      {Dialect::kJixian, "RandomEx 3\r\n", true, false, {none, none, none}},
      {Dialect::kJixian,
       "DelMonHp 1 2\r\nMoveMonsters 3\r\n",
       false,
       false,
       {"DelMonHp", none, none}},
      {Dialect::kGt,
       "DOTAUNT 5\r\n[@宝宝物理攻击]\r\n",
       false,
       false,
       {"[@宝宝物理攻击]", "DOTAUNT", none}},
      {Dialect::kEsp, "其他_嘲讽 5\r\n", false, false, {none, none, "其他_嘲讽"}},
      // A converted line holds its old name right behind "QX".
      {Dialect::kJixian, "QXDelMonHp 1 2\r\n", false, false, {none, none, none}},
      {Dialect::kGt, "QXReadConfigFileItem D:\\a.ini 段\r\n", false, true, {none, none, none}},
      {Dialect::kEsp,
       "qxwriteconfigfileitem D:\\a.ini 段\r\nDOTAUNT\r\n",
       true,
       true,
       {none, "DOTAUNT", none}},
      {Dialect::kEsp, "nothing at all\r\n", false, false, {none, none, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const KeywordSurvey survey = surveyScript(c.chosen, gbk(c.text));
    EXPECT_EQ(survey.mentionsDialect, c.mentions);
    EXPECT_EQ(survey.namesTargetConfigItems, c.target);
    for (const Dialect d : kAllDialects) {
      const std::optional<size_t> found = survey.own[static_cast<size_t>(d)];
      const std::optional<std::string>& expected = c.foreign[static_cast<size_t>(d)];
      ASSERT_EQ(found.has_value(), expected.has_value()) << dialectInfo(d).id;
      if (found) {
        EXPECT_EQ(ownKeywords(d)[*found], gbk(*expected));
      }
    }
  }
}

TEST(KeywordSurveyTest, OnlyAsManyScriptsOrMoreInAnotherDialectPointElsewhere) {
  const DialectCount esp{Dialect::kEsp, 4, "StartElf"};
  EXPECT_FALSE(pointsElsewhere({Dialect::kJixian, 1, "PickUpItems"}, esp));
  EXPECT_TRUE(pointsElsewhere({Dialect::kJixian, 4, "PickUpItems"}, esp));
  EXPECT_TRUE(pointsElsewhere(esp, {Dialect::kGt, 0, ""}));
  EXPECT_FALSE(pointsElsewhere({Dialect::kJixian, 0, ""}, {Dialect::kGt, 0, ""}));
  EXPECT_FALSE(pointsElsewhere(esp, esp));
}

TEST(KeywordSurveyTest, HintNamesDialectCountAndExample) {
  EXPECT_EQ(dialectHintText({Dialect::kJixian, 51, "DOTAUNT"}),
            "有 51 个脚本含有 极限 独有的命令 (例如 DOTAUNT)，脚本类型选对了吗？");
}

}  // namespace
}  // namespace qx
