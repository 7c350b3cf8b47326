#include "convert/line_store.h"

#include <algorithm>
#include <cstring>

namespace qx {

char* LineStore::span(size_t room) {
  if (room > left_) {
    // The old block's tail is at most a short text's length: lost, but small.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    free_ = blocks_.back().get();
    left_ = kBlockBytes;
  }
  char* out = free_;
  free_ += room;
  left_ -= room;
  return out;
}

StoredText LineStore::storeLong(uint32_t slot, std::string_view text) {
  if (slot == 0) {
    if (!freeSlots_.empty()) {
      slot = freeSlots_.back();
      freeSlots_.pop_back();
    } else {
      long_.emplace_back();
      slot = static_cast<uint32_t>(long_.size());
    }
  }
  Text& buffer = long_[slot - 1];
  buffer.assign(text.data(), text.size());  // copes with text inside buffer
  return {buffer, 0, slot};
}

StoredText LineStore::replace(const StoredText& old, std::string_view text) {
  if (text.size() > kShortBytes) return storeLong(old.slot, text);
  StoredText out;  // an empty text needs no room of its own
  if (old.room != 0 && old.room >= text.size()) {
    // The span is this store's own block memory, handed out as a view.
    char* at = const_cast<char*>(old.text.data());
    std::memmove(at, text.data(), text.size());
    out = {{at, text.size()}, old.room, 0};
  } else if (!text.empty()) {
    // A line that keeps growing gets twice its room each time, so that its
    // abandoned spans add up to less than what it finally uses.
    const size_t room = std::min(kShortBytes, std::max<size_t>(text.size(), size_t{2} * old.room));
    char* at = span(room);
    std::memcpy(at, text.data(), text.size());
    out = {{at, text.size()}, static_cast<uint32_t>(room), 0};
  }
  release(old);  // only now: text may lie in old's long buffer
  return out;
}

void LineStore::release(const StoredText& old) {
  if (old.slot == 0) return;
  Text().swap(long_[old.slot - 1]);
  freeSlots_.push_back(old.slot);
}

}  // namespace qx
