#include "ui/qt/qt_main_queue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <future>

namespace tovrane {

void QtMainQueue::post(Task task) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, task = std::move(task)] {
        detail::CurrentQueueScope scope(this);
        task();
      },
      Qt::QueuedConnection);
}

void QtMainQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
  // Qt timers only run on a thread with an event loop, so the timer is started on the GUI
  // thread itself; rounding up keeps a task from running before its delay.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay);
  post([this, milliseconds, task = std::move(task)]() mutable {
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, QCoreApplication::instance(),
                       [this, task = std::move(task)] {
                         detail::CurrentQueueScope scope(this);
                         task();
                       });
  });
}

void QtMainQueue::runSync(Task task) {
  if (isCurrent()) {
    task();
    return;
  }
  std::promise<void> done;
  post([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

bool QtMainQueue::isCurrent() const {
  // Widgets' own event handlers run on the GUI thread outside any posted task, and count too.
  const auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace tovrane
