#include "text/keyword_set.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qx {

const std::array<unsigned char, 256> KeywordSet::kFold = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  }
  return table;
}();

KeywordSet::KeywordSet(const std::vector<Text>& keywords) : keywords_(keywords) {
  constexpr size_t kBlocks = size_t{1} << kHashBits;
  if (keywords_.empty()) return;
  minLength_ = SIZE_MAX;
  size_t asciiBytes = 0;
  size_t allBytes = 0;
  for (const Text& k : keywords_) {
    if (k.empty()) throw std::invalid_argument("empty keyword");
    for (char c : k) asciiBytes += static_cast<unsigned char>(c) < 0x80;
    allBytes += k.size();
    Text f = k;
    for (char& c : f) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    folded_.push_back(std::move(f));
    minLength_ = std::min(minLength_, k.size());
  }
  // Measured on real script trees: three-byte blocks skip further when the
  // keywords are long and mostly ASCII; otherwise exact two-byte blocks win.
  block_ = (minLength_ >= 8 && asciiBytes * 2 > allBytes) ? 3 : 2;
  if (minLength_ < block_) return;  // scanned byte by byte

  const size_t m = minLength_;
  const uint16_t longest = static_cast<uint16_t>(std::min<size_t>(m - block_ + 1, UINT16_MAX));
  shift_.assign(kBlocks, longest);
  std::vector<std::vector<uint32_t>> lists(kBlocks);
  for (size_t k = 0; k < folded_.size(); ++k) {
    const char* p = folded_[k].data();
    // The block that ends at byte q of the first m bytes may move the window
    // by m - 1 - q and still not pass an occurrence of this keyword.
    for (size_t q = block_ - 1; q < m; ++q) {
      const size_t h = blockHash(p + q);
      shift_[h] = std::min<uint16_t>(shift_[h], static_cast<uint16_t>(m - 1 - q));
    }
    lists[blockHash(p + m - 1)].push_back(static_cast<uint32_t>(k));
  }
  candidateBegin_.resize(kBlocks + 1);
  for (size_t h = 0; h < kBlocks; ++h) {
    candidateBegin_[h] = static_cast<uint32_t>(candidates_.size());
    candidates_.insert(candidates_.end(), lists[h].begin(), lists[h].end());
  }
  candidateBegin_[kBlocks] = static_cast<uint32_t>(candidates_.size());
}

bool KeywordSet::matchesAt(std::string_view text, size_t start, size_t index) const {
  const Text& f = folded_[index];
  if (start + f.size() > text.size()) return false;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.data()) + start;
  for (size_t j = 0; j < f.size(); ++j) {
    if (fold(t[j]) != static_cast<unsigned char>(f[j])) return false;
  }
  return true;
}

}  // namespace qx
