// qxconvert.exe as Windows starts it: arguments in UTF-16, standard streams
// that must carry a script's bytes unchanged.
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>

#include "platform/encoding.h"
#include "platform/encoding_windows.h"
#include "platform/paths.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

struct Outcome {
  DWORD code = 255;
  std::string out;
  std::string err;
};

// An inheritable handle of a file, for a child's standard stream.
HANDLE openForChild(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(gbkToWide(path)->c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ, &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs qxconvert.exe (beside this test) with a command line given in UTF-8,
// standard input from `input`, and collects its output.
Outcome qxconvert(const TempDir& dir, const std::string& arguments, const std::string& input = "") {
  writeBytes(dir / "stdin", input);
  HANDLE in = openForChild(dir / "stdin", false);
  HANDLE out = openForChild(dir / "stdout", true);
  HANDLE err = openForChild(dir / "stderr", true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring line = *utf8ToWide("qxconvert.exe " + arguments);
  PROCESS_INFORMATION process{};
  Outcome outcome;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &outcome.code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot start qxconvert.exe";
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  outcome.out = readBytes(dir / "stdout");
  outcome.err = readBytes(dir / "stderr");
  return outcome;
}

TEST(WindowsMainTest, ScriptBytesPassThroughStandardStreamsUnchanged) {
  TempDir dir;
  // Lone LF, CR LF and Ctrl-Z: what a text-mode stream would change or stop at.
  const std::string script = gbk("普通 文本\n第二行\r\n\x1A 后面\r\n");
  const Outcome piped = qxconvert(dir, "convert --dialect esp -", script);
  EXPECT_EQ(piped.code, 0u) << piped.err;
  EXPECT_EQ(piped.out, script);

  writeBytes(dir / "服务端 脚本/商人.txt", script);
  const Outcome named =
      qxconvert(dir, "convert --dialect esp \"" + displayPath(dir / "服务端 脚本/商人.txt") + "\"");
  EXPECT_EQ(named.code, 0u) << named.err;
  EXPECT_EQ(named.out, script);
}

TEST(WindowsMainTest, ChineseDirectoryFromTheCommandLine) {
  TempDir dir;
  writeBytes(dir / "服务端/Envir/商人.txt", "plain\r\n");
  const std::string server = displayPath(dir / "服务端");
  // Exit status 0: the walk found the directory and its Envir folder.
  const Outcome o = qxconvert(dir, "run --dialect esp --json \"" + server + "\"");
  EXPECT_EQ(o.code, 0u) << o.err;
  EXPECT_EQ(nlohmann::json::parse(o.out)["log"], nlohmann::json::array()) << o.out;

  const Outcome missing = qxconvert(dir, "run --dialect esp \"" + server + "\\无\"");
  EXPECT_EQ(missing.code, 2u);
  EXPECT_NE(missing.err.find("目录不存在: " + server + "\\无"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace qx
