/*
 * Turns a script's raw bytes into the GBK-compatible text a converter reads, and the converter's
 * output back into the script's encoding. GBK bytes are kept as they are; other encodings are
 * decoded, and bytes that fail to decode fall back to GBK with `broken` set. ScriptRead views GBK
 * bytes in place and copies nothing until take.
 */
#include "run/encoded_script.h"

#include <string_view>
#include <utility>

namespace qx {

ScriptText decodedScript(Bytes&& bytes, EncodingChoice choice) {
  ScriptText script;
  const ScriptEncoding found = detectScriptEncoding(bytes, choice);
  if (found != ScriptEncoding::kGbk) {
    if (auto decoded = decodeScript(bytes, found)) {
      script.encoding = found;
      script.text = std::move(*decoded);
    } else {
      script.broken = found;
    }
  }
  // A failed decode leaves encoding at kGbk, so this moves the original bytes in; `bytes` was not
  // moved earlier on that path.
  if (script.encoding == ScriptEncoding::kGbk) script.text = std::move(bytes);
  return script;
}

ScriptRead::ScriptRead(std::string_view bytes, EncodingChoice choice) : bytes_(bytes) {
  if (detectScriptEncoding(bytes, choice) != ScriptEncoding::kGbk) {
    decoded_ = decodedScript(Bytes(bytes), choice);
  }
}

std::string_view ScriptRead::text() const {
  return decoded_ ? std::string_view(decoded_->text) : bytes_;
}

ScriptText ScriptRead::take(Bytes* owner) {
  if (decoded_) return std::move(*decoded_);
  ScriptText script;
  // The owner's memory is used only when bytes_ starts at its data; the resize drops the leftover
  // bytes of earlier, longer scripts past bytes_.size() before the move.
  if (owner && owner->data() == bytes_.data()) {
    owner->resize(bytes_.size());
    script.text = std::move(*owner);
    owner->clear();
  } else {
    script.text = Bytes(bytes_);
  }
  return script;
}

std::optional<Bytes> convertedBytes(const ScriptText& script, Text&& converted) {
  if (script.encoding == ScriptEncoding::kGbk) return std::move(converted);
  return encodeScript(converted, script.encoding);
}

std::string brokenEncodingLine(const std::string& displayName, ScriptEncoding claimed) {
  return displayName + " 不是有效的 " + std::string(encodingName(claimed)) +
         " 文本，按 GBK 字节转换";
}

}  // namespace qx
