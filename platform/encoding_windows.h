// UTF-16 conversions for the Windows side of the platform layer, which talks
// to the system's wide-character functions.
#ifndef QX_PLATFORM_ENCODING_WINDOWS_H_
#define QX_PLATFORM_ENCODING_WINDOWS_H_

#include <optional>
#include <string>
#include <string_view>

namespace qx {

// Exact conversions; nullopt when the input is invalid or a character has no
// form in the target.
std::optional<std::wstring> gbkToWide(std::string_view gbk);
std::optional<std::string> wideToGbk(std::wstring_view wide);
std::optional<std::wstring> utf8ToWide(std::string_view utf8);
// UTF-16 as UTF-8; an unpaired surrogate (which Windows allows in names)
// becomes U+FFFD.
std::string wideToUtf8(std::wstring_view wide);

}  // namespace qx

#endif  // QX_PLATFORM_ENCODING_WINDOWS_H_
