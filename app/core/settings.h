// The choices a window remembers between sessions: a store of short texts by
// key. Each view keeps them where its system keeps a program's settings (Qt:
// QSettings); the controller reads them at start and writes each change.
#ifndef QX_APP_CORE_SETTINGS_H_
#define QX_APP_CORE_SETTINGS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

class Settings {
 public:
  virtual ~Settings() = default;
  // The value stored under key, or nullopt when there is none. Values are
  // bytes: a native path is kept exactly.
  virtual std::optional<std::string> value(std::string_view key) const = 0;
  virtual void setValue(std::string_view key, std::string_view value) = 0;
};

// Settings that last as long as the object: for tests, and for a view that
// has nowhere to keep them.
class MemorySettings : public Settings {
 public:
  std::optional<std::string> value(std::string_view key) const override {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  void setValue(std::string_view key, std::string_view value) override {
    values_.insert_or_assign(std::string(key), std::string(value));
  }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace qx

#endif  // QX_APP_CORE_SETTINGS_H_
