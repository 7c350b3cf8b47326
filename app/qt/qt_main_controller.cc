#include "app/qt/qt_main_controller.h"

#include <QMetaObject>
#include <functional>
#include <utility>

namespace qx {

QtMainController::QtMainController(FileOpener opener, QObject* parent)
    : QObject(parent), MainController(std::move(opener), [this](std::function<void()> call) {
        // Queued events of one sender to one receiver keep their order. The
        // MainController part is destroyed first, joining the run, while this
        // object can still take the run's last calls.
        QMetaObject::invokeMethod(static_cast<QObject*>(this), std::move(call),
                                  Qt::QueuedConnection);
      }) {
  setObserver(this);
}

}  // namespace qx
