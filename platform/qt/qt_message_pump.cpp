#include "platform/qt/qt_message_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace platform {

bool QtMessagePump::IsUiThread() const {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void QtMessagePump::ProcessPending() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtMessagePump::WaitProcessing(int64_t ms) {
    // A nested loop keeps every window alive; only the timer ends it.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    // QTimer takes an int; longer waits are chained.
    constexpr int64_t kMaxChunk = 24LL * 3600 * 1000;
    while (ms > 0) {
        const int64_t chunk = ms > kMaxChunk ? kMaxChunk : ms;
        timer.start(static_cast<int>(chunk));
        loop.exec();
        if (timer.isActive()) break;  // the application is quitting
        ms -= chunk;
    }
}

}  // namespace platform
