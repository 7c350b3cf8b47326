// The three source dialects and the converter of each.
#ifndef QX_CONVERT_DIALECT_H_
#define QX_CONVERT_DIALECT_H_

#include <memory>
#include <optional>
#include <string_view>

#include "convert/converter.h"

namespace qx {

// In the order of the dialect box of the window.
enum class Dialect { kEsp = 0, kJixian = 1, kGt = 2 };

// "esp", "jixian" or "gt", as the command line names them.
std::string_view dialectId(Dialect dialect);
std::optional<Dialect> dialectFromId(std::string_view id);
// The name people see (UTF-8): "ESP脚本", "极限", "GT脚本".
std::string_view dialectName(Dialect dialect);

// A fresh converter of the dialect; messages of its rules go to sink.
std::unique_ptr<Converter> makeConverter(Dialect dialect, MessageSink sink = {});

}  // namespace qx

#endif  // QX_CONVERT_DIALECT_H_
