// The controller as the Qt window uses it: MainController, whose run reports
// reach the window's thread as queued calls, and whose changes are Qt signals.
#ifndef QX_APP_QT_QT_MAIN_CONTROLLER_H_
#define QX_APP_QT_QT_MAIN_CONTROLLER_H_

#include <QObject>
#include <QString>
#include <string>

#include "app/core/main_controller.h"

namespace qx {

// Lives on the thread that made it; the calls of a run are queued to that
// thread's event loop, and dropped when this object is gone.
class QtMainController : public QObject, public MainController, private MainControllerObserver {
  Q_OBJECT

 public:
  explicit QtMainController(FileOpener opener, QObject* parent = nullptr);

 Q_SIGNALS:
  void directoryChanged();
  void rowsCleared();
  void rowAppended(int index);
  // kind: the LogLineKind of the line, as a number.
  void logAppended(const QString& line, int kind);
  void statusChanged(const QString& status);
  void runningChanged(bool running);
  void progressChanged();
  void dialectCountsChanged();
  // The view asks it and answers through answerQuestionBeforeRun.
  void questionBeforeRun(const QString& question);

 private:
  void onDirectoryChanged() override { Q_EMIT directoryChanged(); }
  void onRowsCleared() override { Q_EMIT rowsCleared(); }
  void onRowAppended(int index) override { Q_EMIT rowAppended(index); }
  void onLogLine(const std::string& line, LogLineKind kind) override {
    Q_EMIT logAppended(QString::fromStdString(line), static_cast<int>(kind));
  }
  void onStatusChanged(const std::string& status) override {
    Q_EMIT statusChanged(QString::fromStdString(status));
  }
  void onRunningChanged(bool running) override { Q_EMIT runningChanged(running); }
  void onProgressChanged() override { Q_EMIT progressChanged(); }
  void onDialectCountsChanged() override { Q_EMIT dialectCountsChanged(); }
  void onQuestionBeforeRun(const std::string& question) override {
    Q_EMIT questionBeforeRun(QString::fromStdString(question));
  }
};

}  // namespace qx

#endif  // QX_APP_QT_QT_MAIN_CONTROLLER_H_
