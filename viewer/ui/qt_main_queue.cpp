#include "viewer/ui/qt_main_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace quandrel {

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {
  context_->moveToThread(QCoreApplication::instance()->thread());
}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(std::function<void()> fn) {
  QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
}

bool QtMainQueue::isCurrent() const { return QThread::currentThread() == context_->thread(); }

}  // namespace quandrel
