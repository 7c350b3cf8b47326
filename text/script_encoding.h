// The encoding a script is written in, found from its bytes, and the way
// between a script's own bytes and the GBK-compatible bytes the converters
// read.
//
// Most scripts are GBK, and they are handed to the converters as they are. A
// script in UTF-8 or UTF-16 is decoded to GB18030: its GBK characters become
// the very bytes its GBK twin holds, so every rule treats both alike, and a
// character GBK lacks (an emoji) gets a four-byte GB18030 form that no rule's
// keyword matches and that comes back unchanged. What the converter gives is
// encoded back in the script's encoding, byte-order mark kept as it was; line
// ends are bytes like any other, so they stay as they were.
#ifndef QX_TEXT_SCRIPT_ENCODING_H_
#define QX_TEXT_SCRIPT_ENCODING_H_

#include <optional>
#include <string>
#include <string_view>

namespace qx {

enum class ScriptEncoding { kGbk, kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be };

// How a run finds each script's encoding: from its bytes; every script GBK
// bytes (as before scripts in other encodings were known); or every script
// without a byte-order mark UTF-8. A byte-order mark decides over kUtf8.
enum class EncodingChoice { kAuto, kGbk, kUtf8 };

// "gbk", "utf-8", "utf-8-bom", "utf-16le", "utf-16be": the names reports use.
std::string_view encodingName(ScriptEncoding encoding);
// "auto", "gbk", "utf-8" (as typed, any letter case; "utf8" too); nullopt otherwise.
std::optional<EncodingChoice> encodingChoiceFromName(std::string_view name);

// The encoding of a script's bytes. A byte-order mark names UTF-8, UTF-16 LE
// or UTF-16 BE. Without one, bytes that are valid UTF-8 and hold multi-byte
// characters are UTF-8 when what they decode to looks like text: Chinese
// characters and punctuation, symbols, full-width forms, emoji. GBK text is
// often valid UTF-8 by chance ("中文" in GBK is two letters of the Hebrew and
// Greek blocks), but then it decodes to the Latin, Greek, Cyrillic, Hebrew and
// Arabic letters of two-byte UTF-8, and to rare blocks: those count against.
// Anything else is GBK, ASCII included (the bytes are the same).
// The common case costs little: ASCII is passed over 16 bytes at a time, and
// a GBK text is known at its first sequence that UTF-8 does not allow.
ScriptEncoding detectScriptEncoding(std::string_view bytes,
                                    EncodingChoice choice = EncodingChoice::kAuto);

// The script's text as the converters read it: a GBK script as it is, any
// other without its byte-order mark in GB18030. Nullopt when the bytes are
// broken in their encoding (an invalid or cut-off sequence, an unpaired
// surrogate) or would not come back the same: such a script is converted as
// GBK bytes, which is what its bytes were before encodings were told apart.
std::optional<std::string> decodeScript(std::string_view bytes, ScriptEncoding encoding);

// The converters' text in the script's encoding, with the byte-order mark
// the encoding has; nullopt when the text is not valid GB18030.
std::optional<std::string> encodeScript(std::string_view text, ScriptEncoding encoding);

// The script's bytes as UTF-8 for people to read, without a byte-order mark;
// what is broken comes out as "\xNN" escapes.
std::string scriptToUtf8Lossy(std::string_view bytes, ScriptEncoding encoding);

}  // namespace qx

#endif  // QX_TEXT_SCRIPT_ENCODING_H_
