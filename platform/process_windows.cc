// Windows side of the process: programs started through the shell's API, the
// console written in UTF-16.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/encoding_windows.h"
#include "platform/process.h"

namespace qx {

bool runProgram(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  std::string line = argv[0];
  for (size_t i = 1; i < argv.size(); ++i) line += " " + argv[i];
  auto commandLine = gbkToWide(line);
  if (!commandLine) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  // Returns at once for a program without windows; the result does not matter.
  WaitForInputIdle(process.hProcess, 1000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(wideToUtf8(wide[i]));
  LocalFree(wide);
  return out;
}

namespace {

// Writes to a console in UTF-16, a line at a time, so that Chinese text shows
// whatever code page the console uses. Each line is read as UTF-8, or as GBK
// when it is no valid UTF-8 (a converted script written to the console).
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    if (c == '\n') flushPending();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    if (pending_.find('\n') != std::string::npos) flushPending();
    return n;
  }
  int sync() override {
    flushPending();
    return 0;
  }

 private:
  void flushPending() {
    // Only whole lines, unless asked to flush, so that no character is cut.
    if (pending_.empty()) return;
    std::wstring wide;
    if (auto utf8 = utf8ToWide(pending_)) {
      wide = std::move(*utf8);
    } else if (auto gbk = gbkToWide(pending_)) {
      wide = std::move(*gbk);
    } else {
      wide = *utf8ToWide(sanitizeUtf8(pending_));
    }
    pending_.clear();
    const wchar_t* data = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
      if (!WriteConsoleW(console_, data, chunk, &written, nullptr) || written == 0) return;
      data += written;
      left -= written;
    }
  }

  HANDLE console_;
  std::string pending_;
};

void useConsoleIfAny(DWORD handleId, std::ostream& stream) {
  HANDLE handle = GetStdHandle(handleId);
  DWORD mode;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return;
  stream.flush();
  // Never freed: the standard streams are flushed at exit, after static objects are gone.
  stream.rdbuf(new ConsoleBuffer(handle));
}

}  // namespace

void prepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  useConsoleIfAny(STD_OUTPUT_HANDLE, std::cout);
  useConsoleIfAny(STD_ERROR_HANDLE, std::cerr);
}

void tuneAllocatorForRuns() {
  // The Windows heap keeps freed memory for reuse by itself.
}

}  // namespace qx
