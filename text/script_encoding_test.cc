/*
 * Tests how scripts' encodings are detected, decoded and encoded back. Detection is checked
 * against a table of byte strings, against explicit choices, and over a real tree of scripts when
 * one can be found. Every encoding decodes to the same GBK twin, encodes back to the original
 * bytes and converts lossily to the original UTF-8. The tests also cover characters that GBK
 * lacks, bytes that cannot be decoded, and searching and splitting on text that holds four-byte
 * characters.
 */
#include "text/script_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/encoding.h"
#include "text/text.h"

namespace qx {
namespace {

// Gives the bytes without a byte-order mark; the cases prepend one where they need it.
std::string utf16(std::string_view utf8, bool bigEndian) {
  return transcode(utf8, Charset::kUtf8, bigEndian ? Charset::kUtf16Be : Charset::kUtf16Le).value();
}

TEST(ScriptEncodingTest, TellsEncodingsApartByWhatTheBytesDecodeTo) {
  // Two hundred copies of one line make a long input that holds many Chinese characters.
  const std::string repeated = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "SENDMSG 6 欢迎来到本服\r\n";
    return s;
  }();
  struct Case {
    const char* what;
    std::string bytes;
    ScriptEncoding expected;
  };
  // Empty, ASCII-only and invalid or truncated UTF-8 all fall back to GBK. So does UTF-8 whose
  // only non-ASCII characters are Latin letters. A byte-order mark decides the encoding even when
  // GBK bytes follow it.
  const Case cases[] = {
      {"empty", "", ScriptEncoding::kGbk},
      {"ASCII only", "[@main]\r\n#IF\r\n#ACT\r\nDelMonHp 1 2 3\r\n", ScriptEncoding::kGbk},
      {"GBK 中文, valid UTF-8 by chance", gbk("中文"), ScriptEncoding::kGbk},
      {"GBK line that is valid UTF-8 by chance", "SENDMSG 6 " + gbk("中文") + " ok\r\n",
       ScriptEncoding::kGbk},
      {"GBK bytes valid as UTF-8, one sequence a CJK code point",
       // E6 B0 B4 is 水 in UTF-8; in GBK it is 鏊 and the lead of the next.
       gbk("中文") + "\xE6\xB0\xB4\xC6\xA4" + gbk("中文"), ScriptEncoding::kGbk},
      {"GBK script", "[@main]\r\n#SAY\r\n" + gbk("你好，勇士！欢迎来到玛法大陆。") + "\r\n",
       ScriptEncoding::kGbk},
      {"GB18030 four-byte character in GBK text", gbk("怪物") + "\x81\x30\x81\x30",
       ScriptEncoding::kGbk},
      {"UTF-8 with a few Chinese words", "[@main]\r\n#ACT\r\nMAPMOVE 3 333 333 ; 回城\r\n",
       ScriptEncoding::kUtf8},
      {"UTF-8, one ideograph", "DelMonHp 1 2 怪 4 5\n", ScriptEncoding::kUtf8},
      {"UTF-8, long", repeated, ScriptEncoding::kUtf8},
      {"UTF-8 full-width punctuation and an emoji", "你好！😀", ScriptEncoding::kUtf8},
      {"UTF-8 with a few Latin letters among Chinese", "café 中文字 naïve 你好啊",
       ScriptEncoding::kUtf8},
      {"UTF-8 of Latin letters only reads as GBK", "caf\xC3\xA9", ScriptEncoding::kGbk},
      {"UTF-8 BOM only", "\xEF\xBB\xBF", ScriptEncoding::kUtf8Bom},
      {"UTF-8 BOM with text",
       "\xEF\xBB\xBF"
       "DelMonHp 1 2 怪 4 5\r\n",
       ScriptEncoding::kUtf8Bom},
      {"UTF-8 BOM, then GBK bytes", "\xEF\xBB\xBF" + gbk("中文"), ScriptEncoding::kUtf8Bom},
      {"UTF-16 LE BOM only", "\xFF\xFE", ScriptEncoding::kUtf16Le},
      {"UTF-16 LE", "\xFF\xFE" + utf16("怪物 1\r\n", false), ScriptEncoding::kUtf16Le},
      {"UTF-16 BE", "\xFE\xFF" + utf16("怪物 1\r\n", true), ScriptEncoding::kUtf16Be},
      {"mixed garbage", "\xC3\xA9\xFF\x80\xE4\xB8", ScriptEncoding::kGbk},
      {"UTF-8 cut short at the end", std::string("中文字").substr(0, 8), ScriptEncoding::kGbk},
      {"UTF-8 then a GBK word", "中文字 " + gbk("你好"), ScriptEncoding::kGbk},
      {"encoded surrogate", "\xED\xA0\x80", ScriptEncoding::kGbk},
      {"overlong slash", "\xC0\xAF", ScriptEncoding::kGbk},
  };
  // The names are compared rather than the enum values, so a failure prints readable encodings
  // next to the case's label.
  for (const Case& c : cases) {
    EXPECT_EQ(encodingName(detectScriptEncoding(c.bytes)), encodingName(c.expected)) << c.what;
  }
}

TEST(ScriptEncodingTest, ChoiceOverridesTheGuessButNotAByteOrderMark) {
  const std::string utf8 = "怪 4 5";
  // An explicit GBK choice wins even over a UTF-8 byte-order mark, while a UTF-16 mark still wins
  // over a UTF-8 choice.
  EXPECT_EQ(detectScriptEncoding(utf8, EncodingChoice::kGbk), ScriptEncoding::kGbk);
  EXPECT_EQ(detectScriptEncoding("\xEF\xBB\xBF" + utf8, EncodingChoice::kGbk),
            ScriptEncoding::kGbk);
  EXPECT_EQ(detectScriptEncoding(gbk("中文"), EncodingChoice::kUtf8), ScriptEncoding::kUtf8);
  EXPECT_EQ(detectScriptEncoding("ascii", EncodingChoice::kUtf8), ScriptEncoding::kUtf8);
  EXPECT_EQ(detectScriptEncoding("\xFF\xFE", EncodingChoice::kUtf8), ScriptEncoding::kUtf16Le);
  EXPECT_EQ(encodingChoiceFromName("AUTO"), EncodingChoice::kAuto);
  EXPECT_EQ(encodingChoiceFromName("utf8"), EncodingChoice::kUtf8);
  EXPECT_EQ(encodingChoiceFromName("GBK"), EncodingChoice::kGbk);
  // utf-16 is not a name that can be chosen, so the lookup yields nothing.
  EXPECT_EQ(encodingChoiceFromName("utf-16"), std::nullopt);
}

// Decoding gives the GBK twin's bytes, and encoding gives back the script's
// own bytes, byte-order mark and line ends included.
TEST(ScriptEncodingTest, DecodesToTheGbkTwinAndBack) {
  // The text mixes CRLF and LF line ends, so each round trip must keep both kinds as they are.
  const std::string utf8 = "[@main]\r\n#ACT\nDelMonHp 1 2 怪 4 5 ; 回城\r\n";
  const std::string twin = gbk(utf8);
  struct Case {
    ScriptEncoding encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {ScriptEncoding::kGbk, twin},
      {ScriptEncoding::kUtf8, utf8},
      {ScriptEncoding::kUtf8Bom, "\xEF\xBB\xBF" + utf8},
      {ScriptEncoding::kUtf16Le, "\xFF\xFE" + utf16(utf8, false)},
      {ScriptEncoding::kUtf16Be, "\xFE\xFF" + utf16(utf8, true)},
  };
  // For each encoding, detection, decoding to the twin, encoding back and the lossy UTF-8 view
  // must all agree with the one source string.
  for (const Case& c : cases) {
    SCOPED_TRACE(encodingName(c.encoding));
    EXPECT_EQ(detectScriptEncoding(c.bytes), c.encoding);
    const auto text = decodeScript(c.bytes, c.encoding);
    // This is fatal, so the checks below never dereference an empty result.
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, twin);
    EXPECT_EQ(encodeScript(*text, c.encoding), c.bytes);
    EXPECT_EQ(scriptToUtf8Lossy(c.bytes, c.encoding), utf8);
  }
}

// Decoding succeeds even though plain GBK conversion fails, and encoding gives back the original
// UTF-8. So the decoded text carries these characters in a form the encoder can restore.
TEST(ScriptEncodingTest, KeepsCharactersGbkLacks) {
  // Checks whether the platform's converter can produce GB18030; without it these characters
  // cannot be represented.
  if (!transcode("\xF0\x9F\x98\x80", Charset::kUtf8, Charset::kGb18030)) {
    GTEST_SKIP() << "this system has no GB18030 (Wine): characters GBK lacks cannot be kept";
  }
  const std::string utf8 = "SENDMSG 6 好😀 \xE2\x82\xAC\r\n";  // an emoji and the euro sign
  const auto text = decodeScript(utf8, ScriptEncoding::kUtf8);
  ASSERT_TRUE(text);
  EXPECT_EQ(utf8ToGbk(utf8), std::nullopt);
  EXPECT_EQ(encodeScript(*text, ScriptEncoding::kUtf8), utf8);
  // Decoded text and plain GBK bytes mix freely: the appended GBK character comes out as UTF-16
  // alongside the rest, after the LE mark.
  EXPECT_EQ(encodeScript(*text + gbk("怪"), ScriptEncoding::kUtf16Le),
            utf16(utf8 + "怪", false).insert(0, "\xFF\xFE"));
}

TEST(ScriptEncodingTest, BrokenBytesAreNotDecoded) {
  // A UTF-8 sequence cut off at the end makes the whole decode fail, not just that character.
  EXPECT_EQ(decodeScript("ok \xE4\xB8", ScriptEncoding::kUtf8), std::nullopt);
  EXPECT_EQ(decodeScript("\xEF\xBB\xBF"
                         "\xFF",
                         ScriptEncoding::kUtf8Bom),
            std::nullopt);
  // kUtf8Bom requires the mark to be present.
  EXPECT_EQ(decodeScript("no mark", ScriptEncoding::kUtf8Bom), std::nullopt);
  EXPECT_EQ(decodeScript("\xFF\xFE"
                         "a",
                         ScriptEncoding::kUtf16Le),
            std::nullopt);  // odd length
  // The explicit length of 6 keeps the embedded NUL bytes, which would otherwise end the string
  // early.
  EXPECT_EQ(decodeScript(std::string("\xFF\xFE\x00\xD8"
                                     "a\x00",
                                     6),
                         ScriptEncoding::kUtf16Le),
            std::nullopt);  // lone surrogate
  // The lossy conversion never fails: each undecodable byte is shown as a \xHH escape.
  EXPECT_EQ(scriptToUtf8Lossy("ok \xE4\xB8", ScriptEncoding::kUtf8), "ok \\xE4\\xB8");
}

// GB18030's four-byte characters (lead, digit, lead, digit) step as two GBK
// pairs: their digits are second bytes, never matched or split at, and the
// character after one starts where it should.
TEST(ScriptEncodingTest, GbkSteppingKeepsFourByteCharactersWhole) {
  if (!transcode("\xF0\x9F\x98\x80", Charset::kUtf8, Charset::kGb18030)) {
    GTEST_SKIP() << "this system has no GB18030 (Wine): characters GBK lacks cannot be kept";
  }
  const std::string emoji = decodeScript("😀", ScriptEncoding::kUtf8).value();
  // The checks below rely on this shape: four bytes, with the second a digit.
  ASSERT_EQ(emoji.size(), 4u);
  ASSERT_GE(static_cast<unsigned char>(emoji[1]), '0');
  ASSERT_LE(static_cast<unsigned char>(emoji[1]), '9');
  // Traced 1-based: "DelMonHp 1 " takes bytes 1 to 11 and the first emoji 12 to 15. " 3" takes 16
  // and 17, the second emoji 18 to 21, and the first free "0" is byte 22.
  const std::string text = "DelMonHp 1 " + emoji + " 3" + emoji + "0 " + gbk("怪") + "0";
  // The digit is a second byte, so it is never matched on its own.
  EXPECT_EQ(findText(text, std::string(1, emoji[1]), Case::kExact), -1);
  EXPECT_EQ(findText(text, std::string(1, emoji[3]), Case::kExact), -1);
  EXPECT_EQ(findText(text, "0", Case::kExact), 22);
  EXPECT_EQ(findText(text, emoji + "0", Case::kExact), 18);
  EXPECT_EQ(splitText(text, " "),
            (TextArray{"DelMonHp", "1", emoji, "3" + emoji + "0", gbk("怪") + "0"}));
  // The middle two bytes straddle the emoji's two pairs, so they never match and the text comes
  // back unchanged.
  EXPECT_EQ(replaceSubtext(text, emoji.substr(1, 2), "X", Case::kExact), text);
}

// Every script of the real tree is classified as its bytes say: a byte-order
// mark, or UTF-8 with characters beyond ASCII that is no valid GBK, or GBK.
TEST(ScriptEncodingTest, ClassifiesEveryScriptOfTheRealTree) {
  namespace fs = std::filesystem;
  const char* env = std::getenv("QX_CORPUS");
  // QX_CORPUS overrides the default path, which is relative to QX_SOURCE_DIR.
  const fs::path corpus =
      env != nullptr ? fs::path(env) : fs::path(QX_SOURCE_DIR) / ".." / "shared/corpus/Envir";
  std::error_code error;
  // The error_code overload keeps a missing or unreadable path from throwing, so the test is
  // skipped instead.
  if (!fs::is_directory(corpus, error)) {
    GTEST_SKIP() << "no real tree at " << corpus.string()
                 << " (set QX_CORPUS to a copy of shared/corpus/Envir)";
  }
  int scripts = 0;
  int utf8 = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // This is a reference rule that works independently of the detector. A byte-order mark decides
    // first. Otherwise the script counts as UTF-8 only if it has non-ASCII bytes, transcodes as
    // valid UTF-8 and does not decode as GBK.
    ScriptEncoding expected = ScriptEncoding::kGbk;
    const bool ascii = std::ranges::all_of(bytes, [](char c) { return (c & 0x80) == 0; });
    if (bytes.starts_with("\xEF\xBB\xBF")) {
      expected = ScriptEncoding::kUtf8Bom;
    } else if (bytes.starts_with("\xFF\xFE")) {
      expected = ScriptEncoding::kUtf16Le;
    } else if (bytes.starts_with("\xFE\xFF")) {
      expected = ScriptEncoding::kUtf16Be;
    } else if (!ascii && transcode(bytes, Charset::kUtf8, Charset::kUtf8) && !gbkToUtf8(bytes)) {
      expected = ScriptEncoding::kUtf8;
    }
    ++scripts;
    if (expected == ScriptEncoding::kUtf8) ++utf8;
    EXPECT_EQ(encodingName(detectScriptEncoding(bytes)), encodingName(expected))
        << entry.path().string();
  }
  // An empty tree must not pass silently.
  EXPECT_GT(scripts, 0);
  std::printf("classified %d scripts, %d of them UTF-8 without a mark\n", scripts, utf8);
}

}  // namespace
}  // namespace qx
