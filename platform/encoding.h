// Code-page conversion between GBK (code page 936) and UTF-8.
//
// Scripts and every text compared with or written into them are GBK bytes; the
// sources of this program stay UTF-8. gbk() is the one way the program turns a
// UTF-8 literal into GBK: tables of keywords and replacements are built with it
// once, at first use.
#ifndef QX_PLATFORM_ENCODING_H_
#define QX_PLATFORM_ENCODING_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

// Exact conversion; nullopt when a character has no GBK form or the input is not UTF-8.
std::optional<std::string> utf8ToGbk(std::string_view utf8);
// Exact conversion; nullopt when the input is not valid GBK.
std::optional<std::string> gbkToUtf8(std::string_view gbk);

// For showing text to people: invalid sequences come out as "\xNN" escapes, so
// the result is always valid UTF-8 and nothing is dropped silently.
std::string gbkToUtf8Lossy(std::string_view gbk);
// Valid UTF-8 passes through unchanged; invalid bytes come out as "\xNN".
std::string sanitizeUtf8(std::string_view bytes);

// True when bytes are UTF-8 as both systems' converters take it: no overlong
// form, no surrogate, nothing above U+10FFFF, no sequence cut short. Lets
// the common case (a path or a message that is UTF-8 already) skip a
// conversion, which costs far more than this look.
bool isValidUtf8(std::string_view bytes);
// The length of the UTF-8 sequence (as isValidUtf8 takes it) that starts
// with the byte at `at`, which is not ASCII, its character in *c; 0 when no
// valid sequence starts there.
size_t utf8SequenceAt(std::string_view bytes, size_t at, char32_t* c);

// The character sets a script may come in besides GBK, and GB18030, the
// superset of GBK that has a form for every Unicode character: a script in
// another encoding is converted as GB18030 bytes, so its GBK characters are
// the very bytes its GBK twin holds.
enum class Charset { kGb18030, kUtf8, kUtf16Le, kUtf16Be };

// Exact conversion from one set to another; nullopt when the input is not
// valid in `from` (a broken sequence, an unpaired surrogate, a cut-off end)
// or a character has no form in `to`. No byte-order mark is added or taken.
// A system without GB18030 (Wine) uses GBK in its place: characters GBK
// lacks then have no form.
std::optional<std::string> transcode(std::string_view in, Charset from, Charset to);

// A UTF-8 literal of this program as GBK. Aborts when the literal has no GBK
// form, which is a programming error caught by the first test that uses it.
std::string gbk(std::string_view utf8Literal);

}  // namespace qx

#endif  // QX_PLATFORM_ENCODING_H_
