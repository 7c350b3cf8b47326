// The remembered choices kept by QSettings: the user's settings of the
// program, where the desktop keeps them (an INI file below ~/.config).
#ifndef QX_APP_QT_QT_SETTINGS_H_
#define QX_APP_QT_QT_SETTINGS_H_

#include <QSettings>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/settings.h"

namespace qx {

class QtSettings : public Settings {
 public:
  // The program's own settings.
  QtSettings();
  // The settings in the INI file at path (tests).
  explicit QtSettings(const QString& path);

  std::optional<std::string> value(std::string_view key) const override;
  void setValue(std::string_view key, std::string_view value) override;

 private:
  QSettings settings_;
};

}  // namespace qx

#endif  // QX_APP_QT_QT_SETTINGS_H_
