/*
 * Each RestoreFailure indexes one table entry that holds its text and two flags; each public
 * function reads one field of that entry, so the table must keep the enum's order.
 */
#include "run/restore_failure.h"

#include <cstddef>
#include <iterator>

namespace qx {
namespace {

// No entry sets both flags: a reason is a failed copy, a kept change, or neither.
struct Entry {
  std::string_view text;
  bool copyFailure;
  bool keptChange;
};

// In the order of the enum.
constexpr Entry kEntries[] = {
    {" 恢复失败: 这次转换没有备份", true, false},
    {" 恢复失败: 文件已不存在", true, false},
    {" 恢复失败: 备份已不存在", true, false},
    {" 恢复失败: 无法把备份复制过去", true, false},
    {" 恢复失败: 备份不是这个文件的备份", false, false},
    {" 恢复失败: 是链接", false, false},
    {" 恢复失败: 不是 Envir 文件夹中的 .txt 脚本", false, false},
    {" 恢复失败: 不在这次转换的目录中", false, false},
    {" 在转换后被改动，未恢复", false, true},
    {" 备份已被改动，未恢复", false, true},
};
// Checks only the count of entries, not their order.
static_assert(std::size(kEntries) == static_cast<size_t>(RestoreFailure::kBackupChanged) + 1,
              "one entry for each reason");

// For example, kLink, the sixth reason, reads kEntries[5].
const Entry& entry(RestoreFailure reason) {
  return kEntries[static_cast<size_t>(reason)];
}

}  // namespace

std::string_view restoreFailureText(RestoreFailure reason) {
  return entry(reason).text;
}

bool isCopyFailure(RestoreFailure reason) {
  return entry(reason).copyFailure;
}

bool isKeptChange(RestoreFailure reason) {
  return entry(reason).keptChange;
}

}  // namespace qx
