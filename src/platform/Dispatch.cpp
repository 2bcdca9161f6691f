// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace lumi::platform {

// Runs closures on the main thread, after a delay or on a thread pool. Main-thread work is queued
// on the application object, so it waits for the event loop; without that object the closure is
// dropped.
bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void dispatchMain(std::function<void()> closure) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [c = std::move(closure)]() { c(); }, Qt::QueuedConnection);
}

void dispatchAfter(double seconds, std::function<void()> closure) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    // Rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5, cut to 13.
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    auto arm = [app, ms, c = std::move(closure)]() mutable { QTimer::singleShot(ms, app, std::move(c)); };
    // A timer needs an event loop in its thread, which a worker may lack, so arming moves to the
    // main thread.
    if (isMainThread())
        arm();
    else
        QMetaObject::invokeMethod(app, std::move(arm), Qt::QueuedConnection);
}

QThreadPool& globalPool(QueuePriority priority) {
    if (priority == QueuePriority::Background) {
        static QThreadPool* background = [] {
            auto* p = new QThreadPool();
            p->setThreadPriority(QThread::LowPriority);
            return p;
        }();
        return *background;
    }
    return *QThreadPool::globalInstance();
}

void dispatchGlobal(std::function<void()> closure, QueuePriority priority) {
    globalPool(priority).start(std::move(closure));
}

} // namespace lumi::platform
