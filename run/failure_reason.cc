/*
 * Maps each FailureReason to its log text by indexing a table kept in enum order.
 */
#include "run/failure_reason.h"

#include <cstddef>
#include <iterator>

namespace qx {
namespace {

// In the order of the enum.
constexpr std::string_view kTexts[] = {
    " 无法访问，已跳过",
    " 无法打开目录",
    " 路径无法用 GBK 表示，未进入",
    " 路径无法用 GBK 表示，未转换",
    " 太大，内存不足，未转换",
    " 读取失败",
    " 含有空字节，未转换",
    " 备份失败",
    " 写入失败",
    " 在转换期间被改动或删除，未写入",
    " 是中断的转换留下的临时文件，无法删除",
    " 无法记入报告，未写入",
    " 是链接，未转换",
    " 的转换结果无法写回它的编码，未转换",
    " 不是普通文件，未转换",
};
// This catches a count mismatch only while kNotRegular stays the last enumerator.
static_assert(std::size(kTexts) == static_cast<size_t>(FailureReason::kNotRegular) + 1,
              "one text for each reason");

}  // namespace

std::string_view failureText(FailureReason reason) {
  return kTexts[static_cast<size_t>(reason)];
}

}  // namespace qx
