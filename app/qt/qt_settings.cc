#include "app/qt/qt_settings.h"

#include <QByteArray>
#include <QVariant>

namespace qx {
namespace {

QString keyOf(std::string_view key) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

QtSettings::QtSettings()
    : settings_(QStringLiteral("qxconvert"), QStringLiteral("qxconvert-gui")) {}

QtSettings::QtSettings(const QString& path) : settings_(path, QSettings::IniFormat) {}

std::optional<std::string> QtSettings::value(std::string_view key) const {
  const QVariant stored = settings_.value(keyOf(key));
  if (!stored.isValid()) return std::nullopt;
  return stored.toByteArray().toStdString();
}

// As bytes: a native path that is not UTF-8 comes back as it was.
void QtSettings::setValue(std::string_view key, std::string_view value) {
  settings_.setValue(keyOf(key), QByteArray(value.data(), static_cast<qsizetype>(value.size())));
}

}  // namespace qx
