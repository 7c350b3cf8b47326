// Gathers the pieces of a file's content into blocks before they are
// written, so that a content made of many small pieces costs a system call
// per block, not per piece. Used by both systems' file writers.
#ifndef QX_PLATFORM_PIECE_BUFFER_H_
#define QX_PLATFORM_PIECE_BUFFER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace qx {

class PieceBuffer {
 public:
  // write puts bytes in the file, all of them or false.
  explicit PieceBuffer(std::function<bool(std::string_view)> write) : write_(std::move(write)) {
    buffer_.reserve(kBlock);
  }

  // Adds a piece; a piece as large as a block goes to the file at once.
  bool add(std::string_view piece) {
    if (buffer_.size() + piece.size() > kBlock && !flush()) return false;
    if (piece.size() >= kBlock) return write_(piece);
    buffer_.append(piece);
    return true;
  }

  // Writes what is gathered.
  bool flush() {
    if (buffer_.empty()) return true;
    const bool ok = write_(buffer_);
    buffer_.clear();
    return ok;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  std::function<bool(std::string_view)> write_;
  std::string buffer_;
};

}  // namespace qx

#endif  // QX_PLATFORM_PIECE_BUFFER_H_
