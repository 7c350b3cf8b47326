#include "app/win32/view_text.h"

#include "run/failure_reason.h"

namespace qx::win32 {

namespace {

bool isSlash(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

std::wstring relativePath(std::wstring_view base, std::wstring_view path) {
  if (base.empty() || !path.starts_with(base)) return std::wstring(path);
  std::wstring_view rest = path.substr(base.size());
  // "D:\" ends in its slash; "D:\服务端" leaves one at the start of the rest.
  if (!isSlash(base.back())) {
    if (rest.empty() || !isSlash(rest.front())) return std::wstring(path);
    rest.remove_prefix(1);
  }
  return rest.empty() ? std::wstring(path) : std::wstring(rest);
}

bool isFailureLine(std::string_view line) {
  for (int r = 0; r <= static_cast<int>(FailureReason::kLeftoverNotRemoved); ++r) {
    if (line.find(failureText(static_cast<FailureReason>(r))) != std::string_view::npos) {
      return true;
    }
  }
  return line.find(" 恢复失败") != std::string_view::npos || line.starts_with("替换中断：") ||
         line == "没有找到 Envir 文件夹";
}

}  // namespace qx::win32
