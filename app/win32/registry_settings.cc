/*
 * Reads and writes settings as named values of a key below HKEY_CURRENT_USER. value() asks the
 * registry for the size first, reads into a buffer of that size, then returns binary data as
 * stored and turns a string's UTF-16 back into UTF-8. setValue() stores valid UTF-8 as a string
 * and any other bytes as binary data.
 */
#include "app/win32/registry_settings.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/encoding_windows.h"

namespace qx {

namespace {

std::wstring valueName(std::string_view key) {
  return utf8ToWide(key).value_or(std::wstring());
}

}  // namespace

std::optional<std::string> RegistrySettings::value(std::string_view key) const {
  const std::wstring name = valueName(key);
  DWORD type = 0;
  DWORD size = 0;
  const DWORD kinds = RRF_RT_REG_SZ | RRF_RT_REG_BINARY;
  // With a null buffer, this call only reports the type and the size in bytes.
  if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name.c_str(), kinds, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string data(size, '\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name.c_str(), kinds, &type, data.data(),
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The second read may report fewer bytes than the first, so the buffer is trimmed to that count.
  data.resize(size);
  if (type == REG_BINARY) return data;
  // A string: UTF-16 up to its terminating null.
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  // wcsnlen drops the terminating null and anything after it; an odd trailing byte was already
  // dropped by the division.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return wideToUtf8(text);
}

void RegistrySettings::setValue(std::string_view key, std::string_view value) {
  const std::wstring name = valueName(key);
  if (const std::optional<std::wstring> text = utf8ToWide(value)) {
    // The size counts the terminating null: "ab" gives (2 + 1) × 2 = 6 bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name.c_str(), REG_SZ, text->c_str(),
                    static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
  } else {
    RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name.c_str(), REG_BINARY, value.data(),
                    static_cast<DWORD>(value.size()));
  }
}

}  // namespace qx
