#include <cerrno>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/process.h"

namespace {

// Standard output's buffer, noting the error of the first write that failed:
// a stream that failed once writes nothing more, so the error seen at the end
// would be none, and the cause (a full disk) would go unsaid.
class ErrorNotingBuffer : public std::streambuf {
 public:
  explicit ErrorNotingBuffer(std::streambuf* target) : target_(target) {}
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? 0 : c;
    errno = 0;
    const int_type put = target_->sputc(traits_type::to_char_type(c));
    if (traits_type::eq_int_type(put, traits_type::eof())) note();
    return put;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    errno = 0;
    const std::streamsize put = target_->sputn(bytes, count);
    if (put != count) note();
    return put;
  }
  int sync() override {
    errno = 0;
    const int result = target_->pubsync();
    if (result != 0) note();
    return result;
  }

 private:
  void note() {
    if (error_ == 0) error_ = errno != 0 ? errno : -1;
  }

  std::streambuf* target_;
  int error_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  qx::prepareStandardStreams();
  qx::tuneAllocatorForRuns();
  ErrorNotingBuffer out(std::cout.rdbuf());
  std::streambuf* const original = std::cout.rdbuf(&out);
  const std::vector<std::string> args = qx::commandLineArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  const int code = qx::runCli(static_cast<int>(pointers.size()), pointers.data(), std::cin,
                              std::cout, std::cerr, qx::detectConsole());
  // Output cut short (a full disk, a closed pipe) is a failure, whatever the
  // command did: its result did not arrive. Its reason is the first write's
  // that failed, every time the same for the same cause.
  std::cout.flush();
  std::cout.rdbuf(original);
  const int writeError = out.error() != 0 ? out.error() : (std::cout ? 0 : -1);
  if (const auto reason = qx::closeStandardOutput(writeError)) {
    std::cerr << "qxconvert: 无法写出结果: " << *reason << '\n';
    return 1;
  }
  return code;
}
