// Waiting on Qt WebEngine in the chart's GUI tests: process events until a condition holds, and
// the value of a script run in a view's page.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>

#include "client/charts/chart_web_view.h"

namespace charts_test {

// Processes events until `done` holds; false after `ms`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The value of a script expression in the view's page (once the page has loaded).
inline QVariant Evaluate(charts::ChartWebView& view, const std::string& script) {
    std::optional<QVariant> value;
    view.RunScript(script, [&](const QVariant& v) { value = v; });
    EXPECT_TRUE(WaitFor([&] { return value.has_value(); })) << script;
    return value.value_or(QVariant());
}

}  // namespace charts_test
