// A script's bytes on their way to its converter and back, in the script's own
// encoding (text/script_encoding.h): the run and the convert command both go
// this way, so a script converts alike from either.
#ifndef QX_RUN_ENCODED_SCRIPT_H_
#define QX_RUN_ENCODED_SCRIPT_H_

#include <optional>
#include <string>
#include <string_view>

#include "text/script_encoding.h"
#include "text/text.h"

namespace qx {

struct ScriptText {
  // What the script is converted as and written back in.
  ScriptEncoding encoding = ScriptEncoding::kGbk;
  // The encoding its bytes claim (a byte-order mark, or UTF-8 asked for)
  // when they are broken in it: the script is then converted as GBK bytes.
  std::optional<ScriptEncoding> broken;
  // What the converter reads: GBK-compatible bytes (see decodeScript).
  Text text;
};

// The script's text for a converter: its encoding found as `choice` says, and
// the bytes decoded in it (see ScriptText).
ScriptText decodedScript(Bytes&& bytes, EncodingChoice choice);

// A script as read, on its way to the keyword test: a GBK script (most are)
// is looked at where its bytes lie, one in another encoding is decoded first,
// so that its Chinese keywords are found and its characters stepped as its
// GBK twin's would be.
class ScriptRead {
 public:
  // bytes must outlive the ScriptRead.
  ScriptRead(std::string_view bytes, EncodingChoice choice);
  // What the keyword test reads: GBK-compatible bytes.
  std::string_view text() const;
  // The script to convert, once; text() is no longer valid after. When the
  // bytes lie at the start of *owner (a read buffer), a GBK script takes the
  // owner's memory, which is left empty, instead of a copy of it, so that the
  // largest script is never held twice.
  ScriptText take(Bytes* owner = nullptr);

 private:
  std::string_view bytes_;
  std::optional<ScriptText> decoded_;
};

// The converter's result in the script's encoding; nullopt when the result
// cannot be written in it (the converter made bytes that are not GB18030).
std::optional<Bytes> convertedBytes(const ScriptText& script, Text&& converted);

// The line that tells of a script converted as bytes although they claim an
// encoding (UTF-8, without its line end), for the log.
std::string brokenEncodingLine(const std::string& displayName, ScriptEncoding claimed);

}  // namespace qx

#endif  // QX_RUN_ENCODED_SCRIPT_H_
