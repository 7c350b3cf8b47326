// What a file holds, told in a few bytes: its size and a checksum of its
// content (XXH3, 64 bits). A report keeps one for what a run wrote and one
// for what a backup saved, so that a restore can tell whether either changed
// since.
#ifndef QX_RUN_CONTENT_SUM_H_
#define QX_RUN_CONTENT_SUM_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

struct ContentSum {
  uint64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const ContentSum&) const = default;
};

ContentSum contentSum(std::string_view bytes);

// The checksum as 16 lower-case hex digits, and back (nullopt for any other text).
std::string hashText(uint64_t hash);
std::optional<uint64_t> hashFromText(std::string_view text);

}  // namespace qx

#endif  // QX_RUN_CONTENT_SUM_H_
