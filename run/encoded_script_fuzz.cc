// Fuzz target of the encoding test and of scripts in other encodings than GBK.
// Beyond "no crash, no undefined behaviour", it checks:
//
// - A script found to be UTF-8 without being asked is valid UTF-8; whatever
//   decodes in an encoding encodes back to the very same bytes.
// - The input taken as a UTF-8 script (when it is valid UTF-8 that GBK can
//   hold) converts, in UTF-8, UTF-8 with a byte-order mark and UTF-16, to what
//   its GBK twin converts to, decoded; the result of each is valid in its
//   encoding.
//
// Input: the script's bytes; the first byte's low bits pick the dialect.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/dialect.h"
#include "platform/encoding.h"
#include "run/encoded_script.h"
#include "text/script_encoding.h"

namespace {

using namespace qx;

void check(bool ok) {
  if (!ok) std::abort();
}

void checkDetection(std::string_view bytes) {
  for (const EncodingChoice choice :
       {EncodingChoice::kAuto, EncodingChoice::kGbk, EncodingChoice::kUtf8}) {
    const ScriptEncoding encoding = detectScriptEncoding(bytes, choice);
    if (choice == EncodingChoice::kAuto && encoding == ScriptEncoding::kUtf8) {
      check(transcode(bytes, Charset::kUtf8, Charset::kUtf8).has_value());
    }
    if (const auto text = decodeScript(bytes, encoding)) {
      check(encodeScript(*text, encoding) == bytes);
    }
  }
}

// The script converted by the dialect, decoded to UTF-8; the input decoded
// when nothing changed.
std::string convertedText(Dialect dialect, const std::string& bytes, EncodingChoice choice) {
  ScriptText script = decodedScript(std::string(bytes), choice);
  auto converter = makeConverter(dialect);
  Text text = converter->convert(script.text, "D:\\s\\Envir\\a.txt");
  if (text.empty()) return scriptToUtf8Lossy(bytes, script.encoding);
  const auto converted = convertedBytes(script, std::move(text));
  if (!converted) return "(none)";
  if (script.encoding != ScriptEncoding::kGbk)
    check(decodeScript(*converted, script.encoding).has_value());
  return scriptToUtf8Lossy(*converted, script.encoding);
}

void checkTwins(Dialect dialect, std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return;
  const auto twin = utf8ToGbk(utf8);
  // GBK's one-byte euro sign (0x80) is stepped as the lead of a pair, which
  // its two-byte GB18030 form is not: such a twin is no twin.
  if (!twin || twin->find('\x80') != std::string::npos) return;
  const std::string expected = convertedText(dialect, *twin, EncodingChoice::kGbk);
  const std::string text = *decodeScript(utf8, ScriptEncoding::kUtf8);
  for (const ScriptEncoding encoding :
       {ScriptEncoding::kUtf8, ScriptEncoding::kUtf8Bom, ScriptEncoding::kUtf16Le}) {
    const std::string bytes = *encodeScript(text, encoding);
    check(convertedText(dialect, bytes, EncodingChoice::kUtf8) == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkDetection(input);
  if (size == 0) return 0;
  const Dialect dialect = kAllDialects[data[0] % std::size(kAllDialects)];
  const std::string_view script = input.substr(1);
  if (decodeScript(script, ScriptEncoding::kUtf8)) checkTwins(dialect, script);
  // GBK seeds become UTF-8 scripts too.
  if (const auto utf8 = gbkToUtf8(script)) checkTwins(dialect, *utf8);
  return 0;
}
