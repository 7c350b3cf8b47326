#include "run/keyword_survey.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "run/keywords.h"
#include "text/keyword_set.h"

namespace qx {
namespace {

constexpr size_t kDialects = std::size(kAllDialects);

// The keywords of one search: the chosen dialect's file keywords first, then
// the target's configuration item commands, then each other dialect's own.
// The chosen dialect's own keywords are among its file keywords.
struct SurveySet {
  explicit SurveySet(Dialect chosen) {
    std::vector<Text> all = dialectKeywords(chosen);
    dialectCount = all.size();
    owner.resize(all.size());
    const TextArray& chosenOwn = ownKeywords(chosen);
    for (size_t k = 0; k < all.size(); ++k) {
      for (size_t o = 0; o < chosenOwn.size(); ++o) {
        if (chosenOwn[o] == all[k]) owner[k] = {static_cast<size_t>(chosen), o};
      }
    }
    all.push_back("QXReadConfigFileItem ");
    all.push_back("QXWriteConfigFileItem ");
    owner.resize(all.size());
    for (const Dialect other : kAllDialects) {
      if (other == chosen) continue;
      const TextArray& own = ownKeywords(other);
      for (size_t o = 0; o < own.size(); ++o) {
        all.push_back(own[o]);
        owner.push_back({static_cast<size_t>(other), o});
      }
    }
    set = std::make_unique<KeywordSet>(all);
    for (size_t k = 0; k < all.size(); ++k) {
      const uint64_t bit = uint64_t{1} << k;
      if (k < dialectCount) dialectBits |= bit;
      if (k >= dialectCount && k < dialectCount + 2) configBits |= bit;
      if (owner[k].dialect != kDialects) ownBits[owner[k].dialect] |= bit;
    }
  }
  struct Owner {
    size_t dialect = kDialects;  // kDialects: no dialect's own keyword
    size_t index = 0;            // in ownKeywords of that dialect
  };
  size_t dialectCount = 0;
  std::vector<Owner> owner;  // by keyword index
  // The keywords of each question, a bit each by index.
  uint64_t dialectBits = 0;
  uint64_t configBits = 0;
  std::array<uint64_t, kDialects> ownBits{};
  std::unique_ptr<KeywordSet> set;
};

}  // namespace

const TextArray& ownKeywords(Dialect dialect) {
  static const std::array<TextArray, kDialects> kOwn = [] {
    std::array<TextArray, kDialects> own;
    for (const Dialect d : kAllDialects) {
      own[static_cast<size_t>(d)] = splitText(gbk(dialectInfo(d).ownKeywords), "|");
    }
    return own;
  }();
  return kOwn[static_cast<size_t>(dialect)];
}

KeywordSurvey surveyScript(Dialect chosen, std::string_view text) {
  // Made at the first survey for each dialect: a run needs one of them.
  static std::array<std::once_flag, kDialects> made;
  static std::array<std::unique_ptr<SurveySet>, kDialects> sets;
  const auto at = static_cast<size_t>(chosen);
  std::call_once(made[at], [&] { sets[at] = std::make_unique<SurveySet>(chosen); });
  const SurveySet& survey = *sets[at];
  KeywordSurvey found;
  // Once a question is answered its keywords are no longer looked for: a
  // script full of one dialect's commands costs no more than one without.
  const auto wantedNow = [&] {
    uint64_t wanted = 0;
    if (!found.mentionsDialect) wanted |= survey.dialectBits;
    if (!found.namesTargetConfigItems) wanted |= survey.configBits;
    for (size_t d = 0; d < kDialects; ++d) {
      if (!found.own[d]) wanted |= survey.ownBits[d];
    }
    return wanted;
  };
  uint64_t wanted = wantedNow();
  survey.set->scanWanted(text, wanted, [&](size_t position, size_t index) {
    if (index < survey.dialectCount) {
      found.mentionsDialect = true;
    } else if (index < survey.dialectCount + 2) {
      found.namesTargetConfigItems = true;
    }
    const SurveySet::Owner& owner = survey.owner[index];
    if (owner.dialect != kDialects && !(position >= 2 && text.substr(position - 2, 2) == "QX")) {
      std::optional<size_t>& first = found.own[owner.dialect];
      if (!first) first = owner.index;
    }
    wanted = wantedNow();
    return true;
  });
  return found;
}

bool pointsElsewhere(const DialectCount& other, const DialectCount& chosen) {
  return other.dialect != chosen.dialect && other.scripts > 0 && other.scripts >= chosen.scripts;
}

std::string dialectHintText(const DialectCount& count) {
  return "有 " + std::to_string(count.scripts) + " 个脚本含有 " +
         std::string(dialectInfo(count.dialect).name) + " 独有的命令 (例如 " + count.example +
         ")，脚本类型选对了吗？";
}

}  // namespace qx
