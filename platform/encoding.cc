// What the encoding layer offers on every system, built on its conversions.
#include "platform/encoding.h"

#include <cstdio>
#include <cstdlib>

namespace qx {

std::string gbk(std::string_view utf8Literal) {
  auto converted = utf8ToGbk(utf8Literal);
  if (!converted) {
    std::fprintf(stderr, "internal error: literal without GBK form: %.*s\n",
                 static_cast<int>(utf8Literal.size()), utf8Literal.data());
    std::abort();
  }
  return *converted;
}

}  // namespace qx
