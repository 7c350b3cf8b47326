#include "text/text.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/encoding.h"

namespace qx {
namespace {

TEST(TextCutTest, LeftRightMidAtTheirEdges) {
  EXPECT_EQ(textLeft("abc", -1), "");
  EXPECT_EQ(textLeft("abc", 0), "");
  EXPECT_EQ(textLeft("abc", 2), "ab");
  EXPECT_EQ(textLeft("abc", 9), "abc");
  EXPECT_EQ(textRight("abc", 0), "");
  EXPECT_EQ(textRight("abc", 2), "bc");
  EXPECT_EQ(textRight("abc", 9), "abc");
  EXPECT_EQ(textMid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(textMid("abcdef", 5, 9), "ef");
  EXPECT_EQ(textMid("abcdef", 0, 3), "");
  EXPECT_EQ(textMid("abcdef", 7, 1), "");
  EXPECT_EQ(textMid("abcdef", 1, 0), "");
  // Cuts count bytes and may split a two-byte character.
  EXPECT_EQ(textLeft(gbk("汉字"), 1), gbk("汉").substr(0, 1));
}

struct FindCase {
  const char* text;
  const char* key;
  int64_t start;
  Case letterCase;
  int64_t expected;
};

class FindTextTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTextTest, FindsFirstOccurrenceAtCharacterBoundary) {
  const FindCase& c = GetParam();
  EXPECT_EQ(findText(c.text, c.key, c.start, c.letterCase), c.expected)
      << "text=" << c.text << " key=" << c.key << " start=" << c.start;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextTest,
    ::testing::Values(FindCase{"D:\\Game\\ENVIR\\Npc.txt", "envir", 1, Case::kFold, 9},
                      FindCase{"D:\\Game\\ENVIR\\Npc.txt", "envir", 1, Case::kExact, -1},
                      FindCase{"", "a", 1, Case::kFold, -1},          // key in the empty text
                      FindCase{"abc", "", 1, Case::kFold, 1},         // empty key
                      FindCase{"", "", 1, Case::kFold, -1},           // empty key, empty span
                      FindCase{"abcabc", "abc", 0, Case::kFold, 1},   // start 0 behaves as 1
                      FindCase{"abcabc", "abc", -5, Case::kFold, 1},  // negative start too
                      FindCase{"abcabc", "abc", 2, Case::kFold, 4},   // result counts from byte 1
                      FindCase{"abc", "c", 4, Case::kFold, -1},       // start beyond the end
                      FindCase{"abc", "", 4, Case::kFold, -1},        // empty key beyond the end
                      FindCase{"abc", "abcd", 1, Case::kFold, -1},    // key longer than text
                      FindCase{"xYz", "XyZ", 1, Case::kFold, 1},      // ASCII folding
                      FindCase{"\xC4\xE3"
                               "a",
                               "a", 1, Case::kFold, 3}  // plain ASCII after a character
                      ));

TEST(FindTextTest, NeverMatchesOnTheSecondByteOfACharacter) {
  // 0x81 0x41: a two-byte character whose second byte is "A".
  EXPECT_EQ(findText("\x81"
                     "A",
                     "A", Case::kFold),
            -1);
  EXPECT_EQ(findText("\x81"
                     "AA",
                     "A", Case::kFold),
            3);
  // The search starts at the given byte itself, without moving back.
  EXPECT_EQ(findText("\x81"
                     "A",
                     "A", 2, Case::kFold),
            2);
  // A lead byte as the last byte ends the search.
  EXPECT_EQ(findText("a\x81", "\x81", Case::kFold), 2);
}

TEST(FindTextTest, LongRunOfCharactersWithMatchesOnSecondBytes) {
  // "\xa1\xb0" occurs at every odd byte of a run of "\xb0\xa1" and never at
  // a character start. Each occurrence is asked about in turn; a long run
  // must not be walked again for each (that would take seconds here).
  std::string run;
  for (int i = 0; i < 200000; ++i) run += "\xb0\xa1";
  EXPECT_EQ(findText(run, "\xa1\xb0", Case::kFold), -1);
  EXPECT_EQ(findTextReverse(run, "\xa1\xb0", Case::kExact), -1);
  EXPECT_EQ(findText(run + "\xa1\xb0", "\xa1\xb0", Case::kFold), 400001);
  EXPECT_EQ(findText("x" + run, "\xa1\xb0", 2, Case::kFold), -1);
}

TEST(FindTextTest, FoldsOnlyAsciiCapitalsByteByByte) {
  // Full-width letters are not folded: Ａ (A3 C1) vs ａ (A3 E1).
  EXPECT_EQ(findText(gbk("Ａ"), gbk("ａ"), Case::kFold), -1);
  // A second byte in A-Z is folded like any other byte of the compared span.
  EXPECT_EQ(findText("\x81"
                     "A",
                     "\x81"
                     "a",
                     Case::kFold),
            1);
  // Every pair of bytes, in keys short and long enough to be compared eight
  // bytes at a time, at each place of the key: equal when folded alike.
  const auto folded = [](int c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; };
  for (const size_t length : {5u, 8u, 11u, 16u}) {
    for (const size_t at : {size_t{1}, length / 2, length - 1}) {
      for (int b = 0; b < 256; ++b) {
        for (int c = 0; c < 256; ++c) {
          std::string text(length, 'q');
          std::string key(length, 'Q');
          text[at] = static_cast<char>(b);
          key[at] = static_cast<char>(c);
          ASSERT_EQ(findText(text, key, Case::kFold), folded(b) == folded(c) ? 1 : -1)
              << length << " " << at << " " << b << " " << c;
        }
      }
    }
  }
}

TEST(FindTextReverseTest, LastOccurrenceOverlapsAllowed) {
  EXPECT_EQ(findTextReverse("aaa", "aa", Case::kFold), 2);
  EXPECT_EQ(findTextReverse("D:\\a\\b.txt", "\\", Case::kFold), 5);
  EXPECT_EQ(findTextReverse("abc", "x", Case::kFold), -1);
  EXPECT_EQ(findTextReverse("abc", "", Case::kFold), 1);
  EXPECT_EQ(findTextReverse("", "", Case::kFold), -1);
  // A "\" that is the second byte of a character is not a separator.
  EXPECT_EQ(findTextReverse("a\\\x95\\", "\\", Case::kFold), 2);
}

TEST(ReplaceSubtextTest, RemovesMarkersLeftToRight) {
  EXPECT_EQ(replaceSubtext("<$STR(<$STR(a)>", "<$STR(", "", Case::kExact), "a)>");
  EXPECT_EQ(replaceSubtext("<$str(a)>", "<$STR(", "", Case::kExact), "<$str(a)>");
  EXPECT_EQ(replaceSubtext("<$str(a)>", "<$STR(", "", Case::kFold), "a)>");
  EXPECT_EQ(replaceSubtext("aaaa", "aa", "a", Case::kExact), "aa");  // never rescans the insert
  EXPECT_EQ(replaceSubtext("", "a", "b", Case::kExact), "");
  EXPECT_EQ(replaceSubtext("abc", "", "b", Case::kExact), "abc");
  EXPECT_EQ(replaceSubtext("\x81)>", ")>", "", Case::kExact),
            "\x81)>");  // ")" hides in a character
  EXPECT_EQ(replaceSubtext("ab\x81", "zz", "", Case::kExact), "ab\x81");  // dangling lead byte kept
}

TEST(ReplaceRangeTest, ClampsPosition) {
  EXPECT_EQ(replaceRange("abcdef", 2, 2, "XY"), "aXYdef");
  EXPECT_EQ(replaceRange("abcdef", 0, 1, "X"), "Xbcdef");
  EXPECT_EQ(replaceRange("abc", 9, 10, "X"), "abcX");
  EXPECT_EQ(replaceRange("abc", 2, 10, "X"), "aX");
  EXPECT_EQ(replaceRange("abc", 2, 0, "X"), "aXbc");
}

struct SplitCase {
  const char* text;
  const char* separator;
  TextArray expected;
};

class SplitTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextTest, KeepsMiddleEmptiesDropsEmptyLast) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(splitText(c.text, c.separator), c.expected) << "text=" << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitTextTest,
                         ::testing::Values(SplitCase{"a\r\nb", "\r\n", {"a", "b"}},
                                           SplitCase{"a\r\nb\r\n", "\r\n", {"a", "b"}},
                                           SplitCase{"a\r\n\r\nb", "\r\n", {"a", "", "b"}},
                                           SplitCase{"a\r\n\r\n", "\r\n", {"a", ""}},
                                           SplitCase{"\r\n", "\r\n", {""}},
                                           SplitCase{"", "\r\n", {}},
                                           SplitCase{"abc", "\r\n", {"abc"}},
                                           SplitCase{"1  2", " ", {"1", "", "2"}},
                                           SplitCase{"a\nb\n", "\r\n", {"a\nb\n"}},
                                           // " " as the second byte of a character is no separator
                                           SplitCase{"\x81 a b", " ", {"\x81 a", "b"}}));

TEST(NumberToTextTest, FixedFormats) {
  EXPECT_EQ(numberToText(int64_t{12}), "12");
  EXPECT_EQ(numberToText(int64_t{-3}), "-3");
  EXPECT_EQ(numberToText(int64_t{0}), "0");
  EXPECT_EQ(numberToText(3.0), "3");
  EXPECT_EQ(numberToText(0.1), "0.1");
  EXPECT_EQ(numberToText(1.0 / 3.0), "0.3333333333333");
}

TEST(BytesToTextTest, StopsAtFirstNul) {
  EXPECT_EQ(bytesToText(Bytes("A\0B", 3)), "A");
  EXPECT_EQ(bytesToText(Bytes("AB")), "AB");
}

}  // namespace
}  // namespace qx
