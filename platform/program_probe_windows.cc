// A stand-in for Notepad in the tests of runProgram: like Notepad it takes
// everything after the first space of its command line as one file name. It
// writes its whole command line there, in UTF-8, replacing the file at once.
#include <windows.h>

#include <string>

int main() {
  const std::wstring line = GetCommandLineW();
  const size_t space = line.find(L' ');
  if (space == std::wstring::npos) return 2;
  const std::wstring target = line.substr(space + 1);
  const std::wstring temp = target + L".probe";

  const int size = static_cast<int>(line.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), size, utf8.data(), n, nullptr, nullptr);

  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(h);
  if (!ok || !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
  return 0;
}
