// The C library's reasons for a failed write to a stream, shared by every
// system: its errno values are the same names on all of them.
#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace qx {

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

}  // namespace qx
