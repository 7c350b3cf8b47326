// What the run's tests share: a converter that stands in for a dialect's
// rules, and a fixture that runs it over a temporary tree.
#ifndef QX_RUN_RUN_TEST_FIXTURE_H_
#define QX_RUN_RUN_TEST_FIXTURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/converter.h"
#include "convert/rules.h"
#include "platform/encoding.h"
#include "run/run.h"
#include "testing/test_support.h"
#include "text/text.h"

namespace qx::test {

// Stands in for a dialect's rules: renames "DelMonHp " (an ESP keyword) with
// the QX guard, logs a message for a line "MSG", and records each file's path.
class FakeConverter : public Converter {
 public:
  FakeConverter(MessageSink sink, std::vector<Text>* paths,
                const std::function<void()>* read = nullptr)
      : Converter(std::move(sink)), paths_(paths), read_(read) {}
  const RuleTable& rules() const override {
    static const RuleTable kRules({renameStep("rename", "DelMonHp ", "QXDelMonHp ", kQxGuard),
                                   {"message", {}, [](Converter& c) {
                                      for (const Text& line : c.lines()) {
                                        if (line == "MSG")
                                          c.emit(gbk("错误: 文件") + c.filePath() + "\r\n");
                                      }
                                      return false;
                                    }}});
    return kRules;
  }

 protected:
  Text prepare(Text source) const override {
    paths_->push_back(filePath());
    if (read_ != nullptr && *read_) (*read_)();
    return source;
  }

 private:
  std::vector<Text>* paths_;
  const std::function<void()>* read_;
};

// How a test runs: the run's own options, and who listens.
struct How {
  bool backup = false;
  std::optional<std::string> serverDir = std::nullopt;
  bool dryRun = false;
  RunListener* listener = nullptr;
  const std::atomic<bool>* stop = nullptr;
  std::function<void(const std::string& path)> beforeOpen = nullptr;
};

class RunTest : public ::testing::Test {
 protected:
  RunResult run(How how = {}) {
    RunOptions options(Dialect::kEsp);
    options.directory = root.empty() ? dir.path() : root;
    options.backup = how.backup;
    options.dryRun = how.dryRun;
    options.serverDir = std::move(how.serverDir);
    options.stop = how.stop;
    options.beforeOpen = std::move(how.beforeOpen);
    options.converterFactory = [this](Dialect, MessageSink sink) {
      return std::make_unique<FakeConverter>(std::move(sink), &paths, &afterRead);
    };
    return runConversion(options, how.listener);
  }
  void file(const std::string& relative, const std::string& utf8) {
    writeBytes(dir / relative, gbk(utf8));
  }
  std::string content(const std::string& relative) { return *gbkToUtf8(readBytes(dir / relative)); }

  TempDir dir;
  std::string root;  // the chosen directory when not dir itself
  std::vector<Text> paths;
  // Called once a script was read, before it is written.
  std::function<void()> afterRead;
};

}  // namespace qx::test

namespace qx {

// The names the run's tests write without "test::".
using test::FakeConverter;
using test::How;
using test::isLink;
using test::makeDirectory;
using test::makeReadOnly;
using test::readBytes;
using test::removeAll;
using test::RunTest;
using test::TempDir;
using test::treeSnapshot;
using test::writeBytes;
using ::testing::ElementsAre;

}  // namespace qx

#endif  // QX_RUN_RUN_TEST_FIXTURE_H_
