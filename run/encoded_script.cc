#include "run/encoded_script.h"

#include <string_view>
#include <utility>

#include "run/keywords.h"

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
  if (script.encoding == ScriptEncoding::kGbk) script.text = std::move(bytes);
  return script;
}

std::optional<ScriptText> scriptToConvert(std::string_view bytes, Dialect dialect,
                                          EncodingChoice choice, Bytes* owner) {
  const ScriptEncoding found = detectScriptEncoding(bytes, choice);
  if (found == ScriptEncoding::kGbk) {
    if (!mentionsDialect(dialect, bytes)) return std::nullopt;
    ScriptText script;
    if (owner && owner->data() == bytes.data()) {
      owner->resize(bytes.size());
      script.text = std::move(*owner);
      owner->clear();
    } else {
      script.text = Bytes(bytes);
    }
    return script;
  }
  ScriptText script = decodedScript(Bytes(bytes), choice);
  if (!mentionsDialect(dialect, script.text)) return std::nullopt;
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
