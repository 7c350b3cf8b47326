#include "run/encoded_script.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/dialect.h"
#include "platform/encoding.h"
#include "run/keyword_survey.h"
#include "text/script_encoding.h"

namespace qx {
namespace {

// What a run does with a script it read: its text found in its encoding,
// the keyword test on that text, the script taken for the converter.
std::optional<ScriptText> scriptToConvert(std::string_view bytes, Dialect dialect,
                                          EncodingChoice choice, Bytes* owner = nullptr) {
  ScriptRead read(bytes, choice);
  if (!surveyScript(dialect, read.text()).mentionsDialect) return std::nullopt;
  return read.take(owner);
}

// A script in every encoding converts to what its GBK twin converts to: the
// twin's result, decoded, is each one's result decoded, and each is written
// back in its own encoding.
struct TwinCase {
  const char* what;
  Dialect dialect;
  std::string script;  // UTF-8 here; each case is tried in every encoding
};

// Wine has no GB18030: characters GBK lacks cannot be kept there.
bool haveGb18030() {
  return transcode("\xF0\x9F\x98\x80", Charset::kUtf8, Charset::kGb18030).has_value();
}

const ScriptEncoding kEncodings[] = {ScriptEncoding::kGbk, ScriptEncoding::kUtf8,
                                     ScriptEncoding::kUtf8Bom, ScriptEncoding::kUtf16Le,
                                     ScriptEncoding::kUtf16Be};

// The script as bytes of an encoding; characters GBK lacks go through GB18030.
std::string inEncoding(const std::string& utf8, ScriptEncoding encoding) {
  const auto text = decodeScript(utf8, ScriptEncoding::kUtf8);
  return encodeScript(text.value(), encoding).value();
}

struct Converted {
  std::string utf8;  // the result decoded; the input decoded when nothing changed
  std::string bytes;
  std::vector<std::string> messages;
  bool changed = false;
};

Converted convertIn(const TwinCase& c, ScriptEncoding encoding) {
  Converted result;
  const std::string input = inEncoding(c.script, encoding);
  ScriptText script = decodedScript(std::string(input), EncodingChoice::kAuto);
  EXPECT_EQ(script.encoding, encoding);
  MessageSink sink = [&](const Text& m) { result.messages.push_back(gbkToUtf8Lossy(m)); };
  auto converter = makeConverter(c.dialect, sink);
  Text text = converter->convert(script.text, gbk("D:\\服务端\\Envir\\QuestDiary\\测试.txt"));
  result.changed = !text.empty();
  result.bytes = result.changed ? convertedBytes(script, std::move(text)).value() : input;
  // A "GBK" twin with an emoji is GB18030, and read as such.
  const auto gb18030 = encoding == ScriptEncoding::kGbk
                           ? transcode(result.bytes, Charset::kGb18030, Charset::kUtf8)
                           : std::nullopt;
  result.utf8 = gb18030 ? *gb18030 : scriptToUtf8Lossy(result.bytes, encoding);
  return result;
}

TEST(EncodedScriptTest, EveryEncodingConvertsAsItsGbkTwin) {
  const TwinCase cases[] = {
      {"an inserted argument after a Chinese name", Dialect::kEsp,
       "[@main]\r\n#ACT\r\nDelMonHp 1 2 怪 4 5\r\n"},
      {"the first line's command", Dialect::kEsp, "DelMonHp 1 2 怪 4 5\r\nbreak\r\n"},
      {"LF line ends stay", Dialect::kEsp, "[@main]\n#ACT\nDelMonHp 3 5 怪物名 1 0\n"},
      {"a configuration path written in", Dialect::kEsp,
       "[@main]\r\n#ACT\r\nReadConfigFileItem ..\\数据\\仲裁者.txt 段 键 S$值\r\n"},
      {"an emoji survives", Dialect::kEsp, "[@main]\r\n#ACT\r\nDelMonHp 1 2 怪😀 4 5 ;好😀\r\n"},
      {"the split pass", Dialect::kJixian,
       "[@exitGuild]\r\n#ACT\r\nEXTRACTSTRING <$STR(S$原文)> , S$甲\r\nbreak\r\n"},
      {"Chinese keywords and labels", Dialect::kGt,
       "[@触发_下属_物理攻击]\r\n#ACT\r\n文本_分割 <$STR(S$原文)> | ;拆分\r\n"
       "文本_读配置项 ..\\数据\\数据.txt 段 键 S$值\r\n"},
      {"nothing to convert", Dialect::kGt, "[@main]\r\n#SAY\r\n欢迎光临\r\n"},
  };
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!utf8ToGbk(c.script) && !haveGb18030()) continue;
    const Converted twin = convertIn(c, ScriptEncoding::kGbk);
    for (const ScriptEncoding encoding : kEncodings) {
      SCOPED_TRACE(encodingName(encoding));
      const Converted converted = convertIn(c, encoding);
      EXPECT_EQ(converted.changed, twin.changed);
      EXPECT_EQ(converted.utf8, twin.utf8);
      EXPECT_EQ(converted.messages, twin.messages);
      EXPECT_EQ(converted.bytes, inEncoding(twin.utf8, encoding));
    }
  }
}

// The GBK twins' results, spelled out once: the twins above are compared
// with these, so a fault shared by every encoding shows too.
TEST(EncodedScriptTest, TwinsConvertAsExpected) {
  const auto utf8Result = [](Dialect dialect, const std::string& script) {
    return convertIn({"", dialect, script}, ScriptEncoding::kUtf8).utf8;
  };
  EXPECT_EQ(utf8Result(Dialect::kEsp, "DelMonHp 1 2 怪 4 5\r\n"), "QXDelMonHp 1 2 怪 4 0 5 \r\n");
  if (haveGb18030()) {
    EXPECT_EQ(utf8Result(Dialect::kEsp, "DelMonHp 1 2 怪😀 4 5\n"), "QXDelMonHp 1 2 怪😀 4 0 5 \n");
  }
  EXPECT_NE(utf8Result(Dialect::kEsp, "ReadConfigFileItem ..\\数据\\仲裁者.txt 段 键 S$值\r\n")
                .find("D:\\服务端\\Envir\\数据\\仲裁者.txt"),
            std::string::npos);
}

TEST(EncodedScriptTest, BrokenBytesConvertAsBytesAndTheKeywordTestSeesDecodedText) {
  // A byte-order mark followed by bytes that are no UTF-8: converted as bytes.
  std::string broken =
      "\xEF\xBB\xBF"
      "DelMonHp 1 2 " +
      gbk("怪") + " 4 5\r\n";
  ScriptText script = decodedScript(std::string(broken), EncodingChoice::kAuto);
  EXPECT_EQ(script.encoding, ScriptEncoding::kGbk);
  EXPECT_EQ(script.broken, ScriptEncoding::kUtf8Bom);
  EXPECT_EQ(script.text, broken);
  // Asked to take everything for UTF-8, GBK bytes are still converted as bytes.
  script = decodedScript(gbk("怪 4 5"), EncodingChoice::kUtf8);
  EXPECT_EQ(script.encoding, ScriptEncoding::kGbk);
  EXPECT_EQ(script.broken, ScriptEncoding::kUtf8);
  // A Chinese keyword in UTF-16 is found; in GBK mode it is not looked for in UTF-8.
  const std::string utf16 = inEncoding("文本_分割 a | b\r\n", ScriptEncoding::kUtf16Le);
  EXPECT_TRUE(scriptToConvert(std::string(utf16), Dialect::kGt, EncodingChoice::kAuto));
  EXPECT_TRUE(scriptToConvert("文本_分割 a | b\r\n", Dialect::kGt, EncodingChoice::kAuto));
  EXPECT_FALSE(scriptToConvert("文本_分割 a | b\r\n", Dialect::kGt, EncodingChoice::kGbk));
  EXPECT_FALSE(scriptToConvert("nothing 怪\r\n", Dialect::kGt, EncodingChoice::kAuto));
  // An ASCII keyword right after one Chinese character: an odd count of
  // bytes above 0x80 in UTF-8, which the GBK stepping of the raw bytes misses.
  EXPECT_TRUE(scriptToConvert("怪DelMonHp 1\r\n", Dialect::kEsp, EncodingChoice::kAuto));
}

// A read buffer holds the script at its start and bytes of earlier, longer
// scripts after it: only the script is converted, in GBK or not.
TEST(ScriptToConvertTest, TakesOnlyTheScriptFromAReadBuffer) {
  const std::string gbkScript = gbk("DelMonHp 怪 1\r\n");
  const std::string utf8Script = "DelMonHp 怪 1\r\n";
  for (const std::string& script : {gbkScript, utf8Script}) {
    std::string buffer = script + "DelMonHp left over\r\n";
    const std::string_view bytes(buffer.data(), script.size());
    const auto converted = scriptToConvert(bytes, Dialect::kEsp, EncodingChoice::kAuto, &buffer);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->text, gbkScript);
  }
  std::string buffer = "nothing\r\nDelMonHp\r\n";
  EXPECT_FALSE(scriptToConvert(std::string_view(buffer).substr(0, 9), Dialect::kEsp,
                               EncodingChoice::kAuto, &buffer));
}

}  // namespace
}  // namespace qx
