#include "app/main_controller.h"

#include <QMetaObject>
#include <exception>
#include <utility>

#include "run/restore.h"

namespace qx {

// Hands what a run reports on the worker thread to the controller's thread.
// Every call is queued on the same receiver, so they are delivered in the
// order they were made.
class MainController::Relay : public RunListener {
 public:
  explicit Relay(MainController* controller) : controller_(controller) {}

  void onRow(const RunRow& row) override {
    post([c = controller_, row] { c->appendRow(row); });
  }
  void onLog(const std::string& line) override {
    post([c = controller_, line] { c->appendLog(line); });
  }
  void onProgress(const RunProgress& progress) override {
    post([c = controller_, progress] { c->updateProgress(progress); });
  }
  void finished(const std::string& status) {
    post([c = controller_, status] { c->finishRun(status); });
  }

 private:
  template <typename F>
  void post(F call) {
    QMetaObject::invokeMethod(controller_, std::move(call), Qt::QueuedConnection);
  }

  MainController* controller_;
};

MainController::MainController(FileOpener opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener)) {}

MainController::~MainController() {
  // The calls the worker still queues are dropped with this object.
  if (worker_.joinable()) worker_.join();
}

void MainController::chooseDirectory(const std::optional<std::string>& picked) {
  setStatus({});
  if (!picked) return;
  directory_ = *picked;
  Q_EMIT directoryChanged();
}

bool MainController::startRun() {
  if (running()) return false;
  setStatus({});
  rows_.clear();
  Q_EMIT rowsCleared();
  progress_ = {};
  Q_EMIT progressChanged();

  RunOptions options;
  options.directory = directory_;
  options.dialect = dialect_;
  options.backup = backup_;
  options.converterFactory = converterFactory_;
  worker_ = std::thread([this, options = std::move(options)] {
    Relay relay(this);
    std::string status;
    try {
      status = runConversion(options, &relay).status;
    } catch (const std::exception& e) {
      // The files already written stay listed; say that the walk did not finish.
      relay.onLog(std::string("替换中断：") + e.what());
    }
    relay.finished(status);
  });
  Q_EMIT runningChanged(true);
  return true;
}

void MainController::openFile(int row) {
  const RunRow* target = rowAt(row);
  if (!target) return;
  // Nothing is reported when the program cannot be started.
  if (opener_) opener_(target->file);
  setStatus({});
}

void MainController::restoreSelected(int row) {
  const RunRow* target = rowAt(row);
  if (!target) return;
  for (const std::string& line : restoreOne(*target).log) appendLog(line);
  setStatus({});
}

void MainController::restoreAll() {
  const RestoreResult result = qx::restoreAll(rows_);
  setStatus({});
  for (const std::string& line : result.log) appendLog(line);
}

void MainController::clearStatus() {
  setStatus({});
}

const RunRow* MainController::rowAt(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  return &rows_[static_cast<size_t>(row)];
}

void MainController::setStatus(std::string status) {
  status_ = std::move(status);
  Q_EMIT statusChanged(QString::fromStdString(status_));
}

void MainController::appendLog(const std::string& line) {
  log_.push_back(line);
  Q_EMIT logAppended(QString::fromStdString(line));
}

void MainController::appendRow(const RunRow& row) {
  rows_.push_back(row);
  Q_EMIT rowAppended(static_cast<int>(rows_.size() - 1));
}

void MainController::updateProgress(const RunProgress& progress) {
  progress_ = progress;
  Q_EMIT progressChanged();
}

void MainController::finishRun(const std::string& status) {
  worker_.join();
  setStatus(status);
  Q_EMIT runningChanged(false);
}

}  // namespace qx
