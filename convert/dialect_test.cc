/*
 * Checks each dialect's definition against the window's order, the command line, its own lists and
 * what the converter does. The first tests pin the enum values, ids and names, and check that
 * kNotesOrder lists each dialect once. The third ties every file keyword to a rule keyword and to
 * an entry in the command list. The last looks for known commandMappings entries, then converts
 * one line of each mapped command and expects the replacement in the output.
 */
#include "convert/dialect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>

#include "platform/encoding.h"
#include "text/keyword_set.h"
#include "text/text.h"

namespace qx {
namespace {

TEST(DialectTest, AllDialectsInTheWindowsOrderWithTheirNames) {
  struct Case {
    Dialect dialect;
    std::string_view id;
    std::string_view name;
  };
  const Case cases[] = {
      {Dialect::kEsp, "esp", "ESP脚本"},
      {Dialect::kJixian, "jixian", "极限"},
      {Dialect::kGt, "gt", "GT脚本"},
  };
  ASSERT_EQ(std::size(kAllDialects), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Dialect d = kAllDialects[i];
    EXPECT_EQ(d, cases[i].dialect);
    // The window's dialect box gives the place; the place is the value.
    EXPECT_EQ(static_cast<size_t>(d), i);
    const DialectInfo& info = dialectInfo(d);
    EXPECT_EQ(info.dialect, d);
    EXPECT_EQ(info.id, cases[i].id);
    EXPECT_EQ(info.name, cases[i].name);
    EXPECT_EQ(dialectFromId(info.id), d);
  }
  // Ids match exactly: no case folding, no trimming, and the display name is not an id.
  for (const std::string_view id : {"", "ESP", "esp ", "ESP脚本", "qx"}) {
    EXPECT_EQ(dialectFromId(id), std::nullopt) << id;
  }
}

TEST(DialectTest, NotesPageListsEveryDialectOnce) {
  ASSERT_EQ(std::size(kNotesOrder), std::size(kAllDialects));
  for (const Dialect d : kAllDialects) {
    EXPECT_EQ(std::count(std::begin(kNotesOrder), std::end(kNotesOrder), d), 1);
  }
}

// A file keyword that no rule's keyword holds would hand files to a converter
// that cannot change them; one missing from the help would hide why a file
// changed.
TEST(DialectTest, EveryFileKeywordHasARuleAndAHelpEntry) {
  for (const Dialect d : kAllDialects) {
    const DialectInfo& info = dialectInfo(d);
    ASSERT_FALSE(info.commands.empty()) << info.id;
    ASSERT_FALSE(info.commandsCaption.empty()) << info.id;
    const KeywordSet& rules = info.rules().keywords();
    // The UTF-8 keyword list is turned into GBK before it is split, since rule keywords are GBK
    // Text.
    const TextArray fileKeywords = splitText(gbk(info.fileKeywords), "|");
    ASSERT_FALSE(fileKeywords.empty()) << info.id;
    for (const Text& keyword : fileKeywords) {
      const std::string shown = *gbkToUtf8(keyword);
      ASSERT_FALSE(keyword.empty()) << info.id;
      const KeywordSet fileKeyword({keyword});
      bool ruled = false;
      // One rule keyword that passes containsAny is enough.
      for (size_t k = 0; k < rules.size(); ++k) ruled |= fileKeyword.containsAny(rules.keyword(k));
      EXPECT_TRUE(ruled) << info.id << " " << shown;
      // This is a substring search, so a keyword found inside a longer entry also passes.
      EXPECT_NE(info.commands.find(shown), std::string_view::npos) << info.id << " " << shown;
    }
  }
}

TEST(DialectTest, CommandMappingsNameWhatEachCommandBecomes) {
  struct Case {
    Dialect dialect;
    CommandMapping mapping;
  };
  // Mappings appear as commandMappings gives them. For ESP the rule keyword "AddHpPer " is shown
  // as "AddhpPer", the command list's spelling, and "AutoWear" becomes nothing.
  const Case known[] = {
      {Dialect::kEsp, {"DelMonHp", "QXDelMonHp"}},
      {Dialect::kEsp, {"[@宝宝物理攻击]", "[@QXSLAVEATTACK]"}},
      {Dialect::kEsp, {"AutoWear", ""}},
      {Dialect::kEsp, {"STOPPICKUP", "QXStartAutoPickItem 0"}},
      {Dialect::kJixian, {"<$GODBLESSITEM12>", "<$QXSNDAITEMBOX12>"}},
      // Spelt as the list of commands spells them; the match ignores case.
      {Dialect::kJixian, {"EXTRACTSTRING", "QXExtractString"}},
      {Dialect::kEsp, {"AddhpPer", "QXAddHpPer"}},
      {Dialect::kJixian, {"AddhpPer", "QXAddhpPer"}},
      {Dialect::kGt, {"文本_分割", "QXExtractString"}},
      {Dialect::kGt, {"文本_读配置项", "QXReadConfigFileItem"}},
  };
  for (const Case& c : known) {
    const auto mappings = commandMappings(c.dialect);
    EXPECT_NE(std::ranges::find(mappings, c.mapping), mappings.end())
        << c.mapping.command << " -> " << c.mapping.becomes;
  }

  // What the table says is what the converter does to a line of the command.
  for (const Dialect d : kAllDialects) {
    const auto mappings = commandMappings(d);
    ASSERT_GE(mappings.size(), 10u) << dialectInfo(d).id;
    const std::string_view list = dialectInfo(d).commands;
    for (const CommandMapping& m : mappings) {
      // One spelling on the page: a command the list also names is spelt as there.
      std::string upper = m.command;
      std::ranges::transform(upper, upper.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      });
      std::string listUpper(list);
      std::ranges::transform(listUpper, listUpper.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      });
      // Both sides are upper-cased and framed by CR LF, so only a whole entry matches, the first
      // and last included. The leading CR LF shifts the match by two, so at is the entry's offset
      // in list itself.
      const size_t at = ("\r\n" + listUpper + "\r\n").find("\r\n" + upper + "\r\n");
      if (at != std::string::npos) {
        EXPECT_EQ(list.substr(at, m.command.size()), m.command);
      }
      // One line with three arguments, in GBK; the second argument to convert is a file path.
      const Text line = gbk(m.command + " a 1 2\r\n");
      const std::string converted =
          gbkToUtf8Lossy(makeConverter(d)->convert(line, gbk("D:\\服务端\\Envir\\a.txt")));
      // Empty output means nothing changed, so each mapped command must change its line.
      EXPECT_NE(converted, "") << m.command;
      if (m.becomes.empty()) {
        // A removed command must leave no trace of its name.
        EXPECT_EQ(converted.find(m.command), std::string::npos) << m.command;
      } else {
        EXPECT_NE(converted.find(m.becomes), std::string::npos) << m.command << ": " << converted;
      }
    }
  }
}

}  // namespace
}  // namespace qx
