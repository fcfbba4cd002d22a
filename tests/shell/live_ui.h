// For GUI tests of commands that wait: the UI thread's waits run nested event loops (the Qt pump),
// posts from other threads reach the UI thread, and the engine thread's waits last a few real
// milliseconds. Message boxes stay recorded. Everything is put back when the scope ends.
#pragma once

#include <QApplication>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/qt/qt_message_pump.h"
#include "platform/ui_post.h"

namespace vantorel::test_support {

class LiveUi {
public:
    // `on_wait` runs first in every wait of a thread other than the UI thread, on that thread.
    explicit LiveUi(std::function<void(int64_t ms)> on_wait = {}) {
        platform::ClearRecordedMessageBoxes();
        platform::SetMessagePump(&m_pump);
        platform::SetUiPoster([](std::function<void()> work) {
            QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        });
        platform::SetSleepHook([on_wait = std::move(on_wait)](int64_t ms, std::stop_token token) {
            if (on_wait) on_wait(ms);
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            cv.wait_for(lock, token, std::chrono::milliseconds(std::min<int64_t>(ms, 5)),
                        [] { return false; });
        });
    }
    ~LiveUi() {
        platform::SetSleepHook(nullptr);
        platform::SetUiPoster(nullptr);
        platform::SetMessagePump(nullptr);
    }
    LiveUi(const LiveUi&) = delete;
    LiveUi& operator=(const LiveUi&) = delete;

private:
    platform::QtMessagePump m_pump;
};

// Processes the UI thread's events until `done()`; false when `limit` passed first. The limit is
// for a loaded machine: passes come 3 s apart and an order waits for its state reads, so an idle
// machine takes seconds where a loaded CI one has taken more than ten.
inline bool ProcessUntil(const std::function<bool()>& done,
                         std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace vantorel::test_support
