#include "text/keyword_set.h"

#include <compare>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#define QX_KEYWORD_SET_X86 1
#include <immintrin.h>
// MinGW's compiler does not align its stack to the 32 bytes that AVX values
// spilled to it need, so the Windows build keeps to 16-byte vectors.
#ifndef _WIN32
#define QX_KEYWORD_SET_AVX2 1
#endif
#endif

namespace qx {
namespace {

using Masks = KeywordSet::Masks;
using Candidate = KeywordSet::Candidate;

// How rare each byte is in script text, as -log2 of its share (a letter
// counted with its capital), measured on a real server's script tree: digits,
// spaces, line ends and the bytes of common Chinese characters are common;
// "$", "@", "_" and letters such as "j" and "q" are rare. Only the choice of
// fingerprints depends on it, never what is found.
constexpr uint8_t kRarity[256] = {
    24, 24, 24, 24, 24, 24, 24, 24, 24, 9,  4,  24, 24, 4,  24, 24, 24, 23, 24, 24, 24, 24, 24, 24,
    24, 24, 24, 24, 24, 24, 24, 24, 4,  14, 20, 9,  9,  12, 13, 24, 10, 10, 13, 12, 12, 9,  10, 5,
    5,  3,  8,  8,  8,  8,  8,  9,  8,  8,  9,  11, 9,  6,  9,  15, 11, 6,  10, 7,  7,  6,  8,  9,
    10, 6,  17, 8,  8,  8,  7,  8,  10, 11, 8,  7,  6,  9,  10, 12, 9,  10, 12, 10, 9,  10, 14, 11,
    20, 6,  10, 7,  7,  6,  8,  9,  10, 6,  17, 8,  8,  8,  7,  8,  10, 11, 8,  7,  6,  9,  10, 12,
    9,  10, 12, 13, 6,  12, 20, 24, 21, 21, 13, 24, 13, 21, 20, 20, 15, 18, 24, 17, 18, 24, 19, 19,
    21, 18, 20, 20, 17, 18, 17, 19, 13, 20, 20, 19, 17, 19, 18, 18, 22, 7,  9,  8,  8,  8,  9,  8,
    10, 7,  8,  8,  9,  9,  7,  11, 8,  8,  8,  9,  8,  8,  8,  7,  8,  7,  8,  7,  7,  6,  7,  7,
    8,  6,  8,  7,  7,  8,  7,  8,  8,  7,  7,  7,  7,  7,  8,  7,  7,  7,  8,  7,  7,  8,  6,  7,
    8,  11, 9,  9,  12, 11, 9,  9,  11, 11, 9,  10, 8,  10, 10, 9,  10, 8,  9,  11, 7,  8,  8,  8,
    8,  7,  9,  11, 10, 10, 10, 9,  7,  9,  8,  9,  8,  9,  9,  24,
};

// Where in a folded keyword the rarest `width` bytes start.
size_t rarestWindow(const Text& folded, size_t width) {
  size_t best = 0;
  unsigned bestScore = 0;
  for (size_t at = 0; at + width <= folded.size(); ++at) {
    unsigned score = 0;
    for (size_t j = 0; j < width; ++j) score += kRarity[static_cast<unsigned char>(folded[at + j])];
    if (score > bestScore) {
      best = at;
      bestScore = score;
    }
  }
  return best;
}

// The byte at fingerprint position j, as the tables see it.
inline unsigned bucketsOf(const Masks& masks, size_t j, unsigned char c) {
  return masks.low[j][c & 15] & masks.high[j][c >> 4];
}

template <size_t kWidth>
size_t filterPortable(const Masks& masks, const unsigned char* text, size_t from, size_t count,
                      Candidate* out, size_t* written) {
  size_t n = *written;
  size_t q = from;
  for (; q < count && n < KeywordSet::kBatch; ++q) {
    unsigned buckets = bucketsOf(masks, 0, text[q]);
    for (size_t j = 1; j < kWidth && buckets != 0; ++j) buckets &= bucketsOf(masks, j, text[q + j]);
    if (buckets != 0) out[n++] = {q, buckets};
  }
  *written = n;
  return q;
}

#ifdef QX_KEYWORD_SET_X86

// Each block of 16 positions: for every fingerprint byte, the buckets its low
// and high halves allow, combined over the bytes. A block reads kWidth - 1
// bytes beyond its 16.
template <size_t kWidth>
__attribute__((target("ssse3"))) inline __m128i bucketsSsse3(const __m128i* low,
                                                             const __m128i* high,
                                                             const unsigned char* at) {
  const __m128i nibble = _mm_set1_epi8(0x0f);
  __m128i all = _mm_set1_epi8(-1);
  for (size_t j = 0; j < kWidth; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + j));
    const __m128i lo = _mm_shuffle_epi8(low[j], _mm_and_si128(v, nibble));
    const __m128i hi = _mm_shuffle_epi8(high[j], _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    all = _mm_and_si128(all, _mm_and_si128(lo, hi));
  }
  return all;
}

// Writes the candidates of a block at q, of the positions in `positions`.
__attribute__((target("ssse3"))) inline void emitSsse3(__m128i buckets, size_t q,
                                                       unsigned positions, Candidate* out,
                                                       size_t& n) {
  unsigned lanes =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(buckets, _mm_setzero_si128()))) &
      positions;
  if (lanes == 0) return;
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), buckets);
  for (; lanes != 0; lanes &= lanes - 1) {
    const unsigned lane = static_cast<unsigned>(__builtin_ctz(lanes));
    out[n++] = {q + lane, bytes[lane]};
  }
}

// The last positions (fewer than 16) are looked at in the block that ends
// with the text, or, in a text too short for one, in a copy padded with zeros:
// a single line is a block or two.
template <size_t kWidth>
__attribute__((target("ssse3"))) size_t filterSsse3(const Masks& masks, const unsigned char* text,
                                                    size_t from, size_t count, Candidate* out,
                                                    size_t* written) {
  __m128i low[kWidth];
  __m128i high[kWidth];
  for (size_t j = 0; j < kWidth; ++j) {
    low[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.low[j].data()));
    high[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.high[j].data()));
  }
  size_t n = *written;
  size_t q = from;
  for (; q + 16 <= count && n < KeywordSet::kBatch; q += 16) {
    emitSsse3(bucketsSsse3<kWidth>(low, high, text + q), q, 0xffffu, out, n);
  }
  if (q < count && n < KeywordSet::kBatch) {
    const size_t left = count - q;
    if (count >= 16) {
      // The last 16 positions, of which those before q were looked at already.
      const size_t last = count - 16;
      emitSsse3(bucketsSsse3<kWidth>(low, high, text + last), last,
                (0xffffu << (q - last)) & 0xffffu, out, n);
    } else {
      unsigned char padded[16 + kWidth] = {};
      std::memcpy(padded, text + q, left + kWidth - 1);
      emitSsse3(bucketsSsse3<kWidth>(low, high, padded), q, (1u << left) - 1, out, n);
    }
    q = count;
  }
  *written = n;
  return q;
}

#ifdef QX_KEYWORD_SET_AVX2
// The same by blocks of 32 (the shuffles look up within each 16-byte half,
// so the tables are repeated in both halves).
template <size_t kWidth>
__attribute__((target("avx2"))) size_t filterAvx2(const Masks& masks, const unsigned char* text,
                                                  size_t from, size_t count, Candidate* out,
                                                  size_t* written) {
  // A short text (a line, say) is not worth setting up the wide tables for.
  if (count - from < 32) return filterSsse3<kWidth>(masks, text, from, count, out, written);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  __m256i low[kWidth];
  __m256i high[kWidth];
  for (size_t j = 0; j < kWidth; ++j) {
    low[j] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.low[j].data())));
    high[j] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.high[j].data())));
  }
  size_t n = *written;
  size_t q = from;
  for (; q + 32 <= count && n < KeywordSet::kBatch; q += 32) {
    __m256i all = _mm256_set1_epi8(-1);
    for (size_t j = 0; j < kWidth; ++j) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + q + j));
      const __m256i lo = _mm256_shuffle_epi8(low[j], _mm256_and_si256(v, nibble));
      const __m256i hi =
          _mm256_shuffle_epi8(high[j], _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
      all = _mm256_and_si256(all, _mm256_and_si256(lo, hi));
    }
    unsigned lanes = ~static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(all, _mm256_setzero_si256())));
    if (lanes == 0) continue;
    alignas(32) uint8_t buckets[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(buckets), all);
    for (; lanes != 0; lanes &= lanes - 1) {
      const unsigned lane = static_cast<unsigned>(__builtin_ctz(lanes));
      out[n++] = {q + lane, buckets[lane]};
    }
  }
  *written = n;
  return n < KeywordSet::kBatch ? filterSsse3<kWidth>(masks, text, q, count, out, written) : q;
}

#endif  // QX_KEYWORD_SET_AVX2
#endif  // QX_KEYWORD_SET_X86

KeywordSet::FilterFunction filterFunction(KeywordSet::Filter filter, size_t width) {
  static constexpr KeywordSet::FilterFunction kPortable[] = {filterPortable<1>, filterPortable<2>,
                                                             filterPortable<3>, filterPortable<4>};
#ifdef QX_KEYWORD_SET_X86
  static constexpr KeywordSet::FilterFunction kSsse3[] = {filterSsse3<1>, filterSsse3<2>,
                                                          filterSsse3<3>, filterSsse3<4>};
  switch (filter) {
    case KeywordSet::Filter::kAvx2: {
#ifdef QX_KEYWORD_SET_AVX2
      static constexpr KeywordSet::FilterFunction kAvx2[] = {filterAvx2<1>, filterAvx2<2>,
                                                             filterAvx2<3>, filterAvx2<4>};
      return kAvx2[width - 1];
#else
      return kSsse3[width - 1];
#endif
    }
    case KeywordSet::Filter::kSsse3:
      return kSsse3[width - 1];
    case KeywordSet::Filter::kPortable:
      break;
  }
#else
  (void)filter;
#endif
  return kPortable[width - 1];
}

// Up to four bytes as a number, each with its 0x20 bit set: equal for bytes
// equal but for ASCII capitals (and for a few other pairs, so equal numbers
// only let the full comparison go ahead).
uint32_t looseWord(const unsigned char* bytes, size_t width) {
  uint32_t word = 0;
  if (width == 4) {
    std::memcpy(&word, bytes, 4);
  } else {
    for (size_t j = 0; j < width; ++j) word |= uint32_t{bytes[j]} << (8 * j);
  }
  const uint32_t set = width == 4 ? 0x20202020u : 0x20202020u & ((1u << (8 * width)) - 1);
  return word | set;
}

// Which of printBits_'s 4096 bits stands for a fingerprint.
inline unsigned printHash(uint32_t word) {
  return (word * 0x9E3779B1u) >> 20;
}

}  // namespace

bool KeywordSet::supports(Filter filter) {
  switch (filter) {
    case Filter::kPortable:
      return true;
#ifdef QX_KEYWORD_SET_X86
    case Filter::kSsse3:
      __builtin_cpu_init();
      return __builtin_cpu_supports("ssse3");
    case Filter::kAvx2:
#ifdef QX_KEYWORD_SET_AVX2
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
#else
    default:
      return false;
#endif
  }
  return false;
}

KeywordSet::Filter KeywordSet::bestFilter() {
  static const Filter best = supports(Filter::kAvx2)    ? Filter::kAvx2
                             : supports(Filter::kSsse3) ? Filter::kSsse3
                                                        : Filter::kPortable;
  return best;
}

const std::array<unsigned char, 256> KeywordSet::kFold = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  }
  return table;
}();

KeywordSet::KeywordSet(const std::vector<Text>& keywords, Filter filter) : keywords_(keywords) {
  if (keywords_.empty()) return;
  if (keywords_.size() > 64) throw std::invalid_argument("more than 64 keywords");
  if (!supports(filter)) filter = Filter::kPortable;
  minLength_ = SIZE_MAX;
  for (const Text& k : keywords_) {
    if (k.empty()) throw std::invalid_argument("empty keyword");
    Text f = k;
    for (char& c : f) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    Text letters(f.size(), '\0');
    for (size_t j = 0; j < f.size(); ++j) {
      if (f[j] >= 'a' && f[j] <= 'z') letters[j] = 0x20;
    }
    folded_.push_back(std::move(f));
    letters_.push_back(std::move(letters));
    minLength_ = std::min(minLength_, k.size());
  }
  masks_.width = std::min<size_t>(minLength_, 4);
  filter_ = filterFunction(filter, masks_.width);

  // Keywords with like fingerprints share a bucket, so that the tables of a
  // bucket allow few byte values besides their own.
  struct Print {
    std::string_view bytes;
    uint32_t index;
  };
  std::vector<Print> prints;
  for (size_t k = 0; k < folded_.size(); ++k) {
    offset_.push_back(rarestWindow(folded_[k], masks_.width));
    maxOffset_ = std::max(maxOffset_, offset_[k]);
    print_.push_back(looseWord(
        reinterpret_cast<const unsigned char*>(folded_[k].data()) + offset_[k], masks_.width));
    const unsigned hash = printHash(print_.back());
    printBits_[hash >> 6] |= uint64_t{1} << (hash & 63);
    prints.push_back(
        {std::string_view(folded_[k]).substr(offset_[k], masks_.width), static_cast<uint32_t>(k)});
  }
  std::sort(prints.begin(), prints.end(),
            [](const Print& a, const Print& b) { return a.bytes < b.bytes; });
  const size_t perBucket = (prints.size() + kBuckets - 1) / kBuckets;
  for (size_t p = 0; p < prints.size(); ++p) {
    const size_t bucket = p / perBucket;
    const auto bit = static_cast<uint8_t>(1u << bucket);
    buckets_[bucket].push_back(prints[p].index);
    bucketKeywords_[bucket] |= uint64_t{1} << prints[p].index;
    for (size_t j = 0; j < masks_.width; ++j) {
      const auto c = static_cast<unsigned char>(prints[p].bytes[j]);
      // A folded letter stands for its capital too: same low half, high half 2 less.
      const unsigned char capital =
          (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
      for (unsigned char b : {c, capital}) {
        masks_.low[j][b & 15] |= bit;
        masks_.high[j][b >> 4] |= bit;
      }
    }
  }
}

template <typename OnMatch>
void KeywordSet::forEachMatch(std::string_view text, const Candidate& candidate, uint64_t wanted,
                              OnMatch&& onMatch) const {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data()) + candidate.position;
  const uint32_t word = looseWord(at, masks_.width);
  const unsigned hash = printHash(word);
  if ((printBits_[hash >> 6] >> (hash & 63) & 1) == 0) return;
  for (unsigned buckets = candidate.buckets; buckets != 0; buckets &= buckets - 1) {
    const auto bucket = static_cast<size_t>(__builtin_ctz(buckets));
    if ((bucketKeywords_[bucket] & wanted) == 0) continue;
    for (uint32_t k : buckets_[bucket]) {
      if (print_[k] != word || offset_[k] > candidate.position) continue;
      if ((wanted >> k & 1) == 0) continue;
      const size_t start = candidate.position - offset_[k];
      if (matchesAt(text, start, k)) onMatch(start, k);
    }
  }
}

void KeywordSet::check(std::string_view text, const Candidate& candidate, uint64_t wanted,
                       std::vector<Hit>& hits) const {
  forEachMatch(text, candidate, wanted, [&hits](size_t start, size_t k) {
    hits.push_back({start, k});
  });
}

uint64_t KeywordSet::occurring(std::string_view text) const {
  if (keywords_.empty() || text.size() < minLength_) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t count = text.size() - masks_.width + 1;
  // A character start at or before every hit still to come, moved up as the
  // candidates go, so that no run of two-byte characters is walked twice.
  size_t floor = 0;
  const auto startsCharacter = [&](size_t position) {
    size_t first = position;
    while (first > floor && bytes[first - 1] >= 0x80) --first;
    return (position - first) % 2 == 0;
  };
  uint64_t found = 0;
  Candidate candidates[kBufferSize];
  for (size_t next = 0; next < count;) {
    size_t written = 0;
    next = filter_(masks_, bytes, next, count, candidates, &written);
    for (size_t c = 0; c < written; ++c) {
      const Candidate& candidate = candidates[c];
      const size_t lowest = candidate.position - std::min(candidate.position, maxOffset_);
      if (lowest > floor) floor = startsCharacter(lowest) ? lowest : lowest - 1;
      forEachMatch(text, candidate, ~uint64_t{0}, [&](size_t start, size_t k) {
        if (startsCharacter(start)) found |= uint64_t{1} << k;
      });
    }
  }
  return found;
}

bool KeywordSet::matchesAt(std::string_view text, size_t start, size_t index) const {
  const Text& f = folded_[index];
  if (start + f.size() > text.size()) return false;
  const char* t = text.data() + start;
  const char* letters = letters_[index].data();
  // Eight bytes at a time: a capital letter differs from its small letter in
  // the 0x20 bit only, and only letters may differ so.
  size_t j = 0;
  for (; j + 8 <= f.size(); j += 8) {
    uint64_t a, m, b;
    std::memcpy(&a, t + j, 8);
    std::memcpy(&m, letters + j, 8);
    std::memcpy(&b, f.data() + j, 8);
    if ((a | m) != b) return false;
  }
  for (; j < f.size(); ++j) {
    if (static_cast<char>(t[j] | letters[j]) != f[j]) return false;
  }
  return true;
}

}  // namespace qx
