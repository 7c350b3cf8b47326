// The window's remembered choices on Windows: values of a key below
// HKEY_CURRENT_USER, where a program keeps its user's settings.
#ifndef QX_APP_WIN32_REGISTRY_SETTINGS_H_
#define QX_APP_WIN32_REGISTRY_SETTINGS_H_

#include <optional>
#include <string>
#include <string_view>

#include "app/core/settings.h"

namespace qx {

// The program's own key below HKEY_CURRENT_USER.
inline constexpr wchar_t kSettingsKey[] = L"Software\\qxconvert";

// Each setting is a value of the key, named by its key (UTF-8 read as
// UTF-16). A value that is UTF-8 is kept as a string, readable in the
// registry editor; other bytes (a GBK path) as binary data, so that every
// value comes back exactly as it was set. A setting that cannot be written is
// lost for the next session only: the window goes on.
class RegistrySettings : public Settings {
 public:
  explicit RegistrySettings(std::wstring key = kSettingsKey) : key_(std::move(key)) {}

  std::optional<std::string> value(std::string_view key) const override;
  void setValue(std::string_view key, std::string_view value) override;

 private:
  std::wstring key_;
};

}  // namespace qx

#endif  // QX_APP_WIN32_REGISTRY_SETTINGS_H_
