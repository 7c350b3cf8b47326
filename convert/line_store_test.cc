/*
 * Checks LineStore: stored texts stay readable until they are replaced, replacements move between
 * block spans and long buffers, a replacement may come from the text's own bytes, texts owned
 * elsewhere are never written, and a released long buffer's slot is handed out again.
 */
#include "convert/line_store.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(LineStoreTest, KeepsEveryStoredTextUntilItIsReplaced) {
  LineStore store;
  std::vector<StoredText> kept;
  std::vector<std::string> expected;
  // Enough texts, short and long, to fill several blocks.
  for (size_t i = 0; i < 3000; ++i) {
    // Every 97th text, starting at i = 0, is longer than kShortBytes and gets a long buffer. The
    // rest are up to 299 bytes and fill about seven 64 KiB blocks.
    const size_t length = i % 97 == 0 ? LineStore::kShortBytes + i : i % 300;
    expected.push_back(std::string(length, static_cast<char>('a' + i % 26)));
    kept.push_back(store.store(expected.back()));
  }
  // Checked only after all stores, so a later block or buffer must not move or overwrite any
  // earlier text.
  for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i].text, expected[i]) << i;
}

// Each case gets a fresh store with a neighbouring text stored first. This shows that growing,
// shrinking or switching between short and long leaves the neighbour's bytes alone.
TEST(LineStoreTest, ReplacesAcrossShortAndLongAndFromItsOwnBytes) {
  const std::string shortText = "DelMonHp 3 5";
  const std::string longText(LineStore::kShortBytes + 10, 'x');
  struct Case {
    std::string first;
    std::string second;
  } cases[] = {
      {shortText, "QX" + shortText},  // grows: a new span
      {"QX" + shortText, "ab"},       // shrinks: its own span again
      {shortText, longText},
      {longText, shortText},
      {longText, longText + "yy"},
      {shortText, ""},
      {"", shortText},
  };
  for (const auto& c : cases) {
    LineStore store;
    const StoredText neighbour = store.store("neighbour");
    StoredText text = store.store(c.first);
    text = store.replace(text, c.second);
    EXPECT_EQ(text.text, c.second) << c.first << " -> " << c.second.size();
    EXPECT_EQ(neighbour.text, "neighbour");
    // A part of the text itself, as a rule cuts a line and writes it back.
    const std::string_view tail = text.text.substr(text.text.size() / 2);
    // Copied first, because the view is invalid once the replace returns.
    const std::string expected(tail);
    text = store.replace(text, tail);
    EXPECT_EQ(text.text, expected);
  }
}

// An outside StoredText has room 0 and slot 0, so replace only copies into the store and release
// has nothing to free.
TEST(LineStoreTest, TakesTextsOwnedElsewhereWithoutTouchingThem) {
  LineStore store;
  const std::string source = "a line of the script";
  const StoredText outside{source};
  const StoredText copy = store.replace(outside, "rewritten");
  EXPECT_EQ(copy.text, "rewritten");
  EXPECT_EQ(source, "a line of the script");
  store.release(outside);  // nothing of its own to free
  EXPECT_EQ(source, "a line of the script");
}

// release puts the slot on the free list, and the next long store takes it back even though the
// text is longer.
TEST(LineStoreTest, AReleasedLongBufferIsReused) {
  LineStore store;
  const std::string longText(LineStore::kShortBytes * 2, 'z');
  const StoredText first = store.store(longText);
  store.release(first);
  const StoredText second = store.store(longText + "!");
  EXPECT_EQ(second.slot, first.slot);
  EXPECT_EQ(second.text, longText + "!");
}

}  // namespace
}  // namespace qx
