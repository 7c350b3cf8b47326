// Storage for the texts of rewritten lines.
//
// A dense script rewrites most of its lines; an allocation and a free for each
// would cost more than the rewrite itself. A LineStore copies short texts into
// large blocks, and gives a long text a buffer of its own that a later
// replacement reuses or frees. A text put in place of another may take the
// other's bytes: a view of a stored text stays valid until that text is
// replaced or the store ends. Memory stays bounded by a few times the texts in
// use, however often a line is rewritten.
#ifndef QX_CONVERT_LINE_STORE_H_
#define QX_CONVERT_LINE_STORE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace qx {

// Where a text lives: in a span of a block (room > 0), in a long buffer
// (slot > 0), or elsewhere (neither), owned by someone else.
struct StoredText {
  std::string_view text;
  uint32_t room = 0;  // the span's length, at least text's
  uint32_t slot = 0;  // 1 + the long buffer's index
};

class LineStore {
 public:
  LineStore() = default;
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  // Stores a copy of text in place of old, which this store handed out or
  // which lives elsewhere, and returns where the copy lives. Old's bytes may
  // be reused: views into them are invalid afterwards. text may be a view
  // into old.
  StoredText replace(const StoredText& old, std::string_view text);
  StoredText store(std::string_view text) { return replace({}, text); }
  // Frees what old holds, if it can; views into it are invalid afterwards.
  void release(const StoredText& old);

  // A text longer than this gets a buffer of its own.
  static constexpr size_t kShortBytes = 4 << 10;

 private:
  static constexpr size_t kBlockBytes = 64 << 10;

  char* span(size_t room);
  StoredText storeLong(uint32_t slot, std::string_view text);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;   // the unused tail of the newest block
  size_t left_ = 0;        // its length
  std::deque<Text> long_;  // a deque: a buffer's bytes never move when another is added
  std::vector<uint32_t> freeSlots_;
};

}  // namespace qx

#endif  // QX_CONVERT_LINE_STORE_H_
