// What the command-line program's standard output comes to, the same on every
// system: the C library's errno values have the same names on all of them.
#include <errno.h>

#include <cstdio>
#include <optional>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/process.h"

namespace qx {
namespace {

// Closes the descriptor of the standard output; 0 or -1 with errno, as close does.
int closeOutputDescriptor() {
#ifdef _WIN32
  return _close(1);
#else
  return ::close(STDOUT_FILENO);
#endif
}

}  // namespace

std::string streamErrorText(int error) {
  switch (error) {
    case ENOSPC:
      return "磁盘已满";
    case EFBIG:
      return "文件太大";
    case EIO:
      return "输入输出错误";
    case EPIPE:
      return "管道已关闭";
    case EBADF:
      return "标准输出没有打开";
#ifdef EDQUOT
    case EDQUOT:
      return "超出磁盘配额";
#endif
    default:
      return error > 0 ? "写入失败 (错误 " + std::to_string(error) + ")" : "写入失败";
  }
}

std::optional<std::string> closeStandardOutput(int writeError) {
  const bool flushed = std::fflush(stdout) == 0;
  const int flushError = errno;
  // A descriptor that was never open is no failure when nothing was written.
  const int closed = closeOutputDescriptor();
  const int closeError = closed == 0 || errno == EBADF ? 0 : errno;
  if (writeError != 0) return streamErrorText(writeError);
  if (!flushed) return streamErrorText(flushError);
  if (closeError != 0) return streamErrorText(closeError);
  return std::nullopt;
}

}  // namespace qx
