// Why a call of the platform layer failed, as the system told it, and the
// words people read for it. Nothing in the layer logs; each operation reports
// failure through its result and the caller decides what to tell the user.
#ifndef QX_PLATFORM_SYSTEM_ERROR_H_
#define QX_PLATFORM_SYSTEM_ERROR_H_

#include <string>

namespace qx {

// Why a call of this layer failed, as the system told it: an errno value on
// POSIX, a GetLastError code on Windows. 0 when the system told nothing.
struct SystemError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
  bool operator==(const SystemError&) const = default;
};

// The reason the system gave for the failure of the call of this layer just
// made on the calling thread; read it before any other call. It is known for
// readFile, writeFile, stageFile, StagedFile::place, copyFile, flushWritten,
// fileStatus and removeFile: a failure one of them decides itself (a target
// that is read-only, or no regular file) gives the code the system would
// (no permission, is a directory). Else 0 when the system told nothing.
SystemError lastSystemError();

// The error the system gives for a write to a read-only file.
SystemError accessDeniedError();

// The reason in a few words of Chinese (UTF-8), for a message after the path
// it concerns: "权限不够", "磁盘已满", "文件不存在", ...; "系统错误 <n>" for
// any other code; empty for none.
std::string systemErrorText(SystemError error);

}  // namespace qx

#endif  // QX_PLATFORM_SYSTEM_ERROR_H_
