#include "cli/help.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx {
namespace {

// The columns UTF-8 text takes on a terminal: Chinese characters (and
// anything else beyond U+07FF, which the help does not otherwise hold) two,
// other characters one.
size_t columns(std::string_view utf8) {
  size_t width = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 || byte >= 0xE0)
      width += byte >= 0xE0 ? 2 : 1;
    else if (byte >= 0xC0)
      width += 1;
  }
  return width;
}

class ChineseFormatter : public CLI::Formatter {
 public:
  ChineseFormatter() {
    const std::pair<const char*, const char*> labels[] = {
        {"Usage", "用法"},
        {"OPTIONS", "选项"},
        {"Options", "选项"},
        {"Positionals", "参数"},
        {"SUBCOMMAND", "子命令"},
        {"SUBCOMMANDS", "子命令"},
        {"REQUIRED", "必需"},
        {"Needs", "需要"},
        {"Excludes", "互斥"},
        {"Env", "环境变量"},
        // Kinds of value CLI11 names by the type an option is stored in.
        {"TEXT", "文本"},
        {"INT", "整数"},
        {"UINT", "非负整数"},
        {"FLOAT", "数"},
        {"BOOLEAN", "是否"},
    };
    for (const auto& [key, chinese] : labels) label(key, chinese);
  }

  // As CLI11 lays out an option (name and kind of value, then its
  // description from column_width_ on, or on the next line when the name is
  // wider), measured in columns rather than bytes, so that Chinese kinds of
  // value keep the descriptions aligned.
  std::string make_option(const CLI::Option* option, bool isPositional) const override {
    const std::string name =
        "  " + make_option_name(option, isPositional) + make_option_opts(option);
    const std::string description = make_option_desc(option);
    const std::string indent(column_width_, ' ');
    std::string out = name;
    if (!description.empty()) {
      const size_t width = columns(name);
      out += width >= column_width_ ? "\n" + indent : std::string(column_width_ - width, ' ');
      for (const char c : description) {
        out += c;
        if (c == '\n') out += indent;
      }
    }
    return out + "\n";
  }

  // Groups are named "Options" unless an option says otherwise.
  std::string make_group(std::string group, bool isPositional,
                         std::vector<const CLI::Option*> options) const override {
    return CLI::Formatter::make_group(get_label(group), isPositional, std::move(options));
  }
};

}  // namespace

std::shared_ptr<CLI::Formatter> makeChineseFormatter() {
  return std::make_shared<ChineseFormatter>();
}

}  // namespace qx
