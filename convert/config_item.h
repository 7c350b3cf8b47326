// The commands that read and write one item of a configuration file whose path
// is their first argument.
#ifndef QX_CONVERT_CONFIG_ITEM_H_
#define QX_CONVERT_CONFIG_ITEM_H_

#include <string_view>

#include "convert/converter.h"
#include "convert/rules.h"

namespace qx {

// One configuration item command of a dialect, in GBK.
struct ConfigItemRule {
  Text keyword;
  Text replacement;
  unsigned guards = kNoGuard;  // kQxGuard or none
  // The message for a path that cannot be resolved: head + filePath + tail.
  Text messageHead;
  Text messageTail;
  // Strip "<$STR(" and ")>" from the fourth argument.
  bool unwrapFourth = false;
  ConfigAccess access = ConfigAccess::kRead;
};

// Each matched line becomes prefix + replacement + the arguments (the first
// resolved by resolvePath, the fourth unwrapped when asked), each followed by
// one space, + comment. When the first argument cannot be resolved the line
// stays, the message is logged, and the change is still reported. A command
// without arguments becomes prefix + replacement + comment. True when any line
// matched. A path written for a relative name that holds no variable ("<$")
// is noted on the converter (resolvedConfigPaths), for the run to check.
bool convertConfigItem(Converter& converter, const ConfigItemRule& rule);

// A configuration item command as a dialect's table gives it, in UTF-8;
// written with designated initializers.
struct ConfigItemCommand {
  const char* name;
  std::string_view keyword;
  std::string_view replacement;
  unsigned guards = kNoGuard;  // kQxGuard or none
  // The message for a path that cannot be resolved: head + filePath + tail.
  std::string_view messageHead = {};
  std::string_view messageTail = {};
  // Strip "<$STR(" and ")>" from the fourth argument.
  bool unwrapFourth = false;
  ConfigAccess access = ConfigAccess::kRead;
};

// The driver step of a configuration item command.
Step configItemStep(const ConfigItemCommand& command);

// ReadConfigFileItem and WriteConfigFileItem as ESP and 极限 both write them:
// guarded against lines already converted, the fourth argument unwrapped, and
// each with its own message (the read one with a space after "错误:").
Step readConfigFileItemStep();
Step writeConfigFileItemStep();

}  // namespace qx

#endif  // QX_CONVERT_CONFIG_ITEM_H_
