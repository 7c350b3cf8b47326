/*
 * Runs the shell's folder browser for the Win32 window and turns the pick into a GBK path.
 * askForFolder puts the wide title and start folder in a DialogState and passes its address
 * through the dialog's lParam. browseCallback uses it to set the caption and preselect the start
 * once the dialog is ready, and to warn about a typed path that names no folder. The picked item
 * becomes a path through pathOf, is freed, and is converted back to GBK, with a message when that
 * fails.
 */
#include "app/win32/folder_dialog.h"

#include <shlobj.h>

#include "app/form.h"
#include "platform/encoding.h"
#include "platform/encoding_windows.h"

namespace qx {
namespace {

// Lives on askForFolder's stack for the whole modal dialog, so the pointer the callback gets stays
// valid.
struct DialogState {
  std::wstring title;
  std::wstring start;
};

int CALLBACK browseCallback(HWND dialog, UINT message, LPARAM param, LPARAM data) {
  const auto* state = reinterpret_cast<const DialogState*>(data);
  if (message == BFFM_INITIALIZED) {
    SetWindowTextW(dialog, state->title.c_str());
    if (!state->start.empty()) {
      SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE,
                   reinterpret_cast<LPARAM>(state->start.c_str()));
    }
  } else if (message == BFFM_VALIDATEFAILEDW) {
    // A typed path that names no folder: say so and keep the dialog open.
    const std::wstring text =
        L"找不到这个文件夹：\r\n" + std::wstring(reinterpret_cast<const wchar_t*>(param));
    MessageBoxW(dialog, text.c_str(), state->title.c_str(), MB_OK | MB_ICONWARNING);
    return 1;
  }
  return 0;
}

// The file-system path of a picked item, however long; empty when it has none.
std::wstring pathOf(PCIDLIST_ABSOLUTE item) {
  // 32768 wide characters covers the longest extended-length Windows path; the call writes a
  // NUL-terminated string, and the resize to wcslen drops the unused tail.
  std::wstring path(32768, L'\0');
  if (!SHGetPathFromIDListEx(item, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT)) {
    return {};
  }
  path.resize(wcslen(path.c_str()));
  return path;
}

}  // namespace

std::optional<std::string> askForFolder(HWND owner, const std::string& start) {
  DialogState state;
  state.title = *utf8ToWide(form::kFolderDialogTitle);
  state.start = gbkToWide(start).value_or(std::wstring());

  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = state.title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_VALIDATE;
  info.lpfn = browseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&state);
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (item == nullptr) return std::nullopt;
  const std::wstring path = pathOf(item);
  CoTaskMemFree(item);
  if (path.empty()) return std::nullopt;

  auto native = wideToGbk(path);
  if (!native) {
    const std::wstring text = L"这个文件夹的路径含有 GBK 无法表示的字符，不能替换：\r\n" + path;
    MessageBoxW(owner, text.c_str(), state.title.c_str(), MB_OK | MB_ICONWARNING);
  }
  return native;
}

}  // namespace qx
