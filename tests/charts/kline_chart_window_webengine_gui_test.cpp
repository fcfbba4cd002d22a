// The chart window against the fake Binance, with Qt WebEngine: opening draws 145 quarter-hour
// candles of the selected task's pair; the period buttons, the refresh toggle and resizing work;
// a timer tick and a click during a slow fetch make exactly one more fetch; closing while the
// candles are on their way is clean. With VANTOREL_SCREENSHOT_DIR set (run it under xvfb-run),
// the window is also saved as kline_chart_window.png for a look by eye.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "client/charts/kline_chart_window.h"
#include "client/store/program_state.h"
#include "tests/charts/web_engine_wait.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace {

using charts::KlineChartWindow;

using charts_test::Evaluate;
using charts_test::WaitFor;

// Candles in the chart's first series (0 before the first refresh has drawn).
int DrawnCandles(charts::ChartWebView& view) {
    return Evaluate(view,
                    "(function(){var o=tu1_chart.getOption();"
                    "return o.series&&o.series.length===3?o.series[0].data.length:0;})()")
        .toInt();
}

// 200 quarter-hour candles rising and falling in a wave, so both colours and both lines show.
std::vector<fakes::FakeCandle> Candles() {
    std::vector<fakes::FakeCandle> list;
    double price = 6500;
    for (int i = 0; i < 200; ++i) {
        const double step = ((i / 7) % 2 == 0 ? 9.0 : -8.0) + (i % 3) - 1;
        const double open = price, close = price + step;
        const auto text = [](double v) { return std::to_string(v); };
        list.push_back({1528337700 + 900 * i, text(open), text(std::max(open, close) + 4),
                        text(std::min(open, close) - 4), text(close), "1"});
        price = close;
    }
    return list;
}

class KlineChartWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        binance.AddKey("K", "S");
        binance.SetCandles("BTCUSDT", Candles());
        scope.Use(binance);
        vantorel::TaskRecord task;
        task.bz = {"btc", "usdt"};
        link.state().SetSelectedTask(task);
        // The view comes from the web view part, as in the client.
        std::string error;
        chart_view = charts::NewChartWebView(&error);
        ASSERT_NE(chart_view, nullptr) << error;
    }
    std::string LastTarget() { return binance.requests_of("B3").back().target; }
    QPushButton* Button(KlineChartWindow& w, const char* name) {
        auto* b = w.findChild<QPushButton*>(QString::fromUtf8(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }

    fakes::FakeBinance binance;
    fakes::FakeExchangeScope scope{0};
    fakes::LinkedAccount link{vantorel::kBinanceName, "K", "S"};
    std::unique_ptr<charts::ChartWebView> chart_view;
};

TEST_F(KlineChartWindowTest, OpensOnFifteenMinutesAndFollowsButtonsToggleAndSize) {
    KlineChartWindow window(std::move(chart_view));
    window.show();
    charts::ChartWebView& view = window.KlineWebView();
    ASSERT_TRUE(WaitFor([&] { return DrawnCandles(view) == 145; }));
    ASSERT_EQ(binance.request_count("B3"), 1u);
    EXPECT_TRUE(LastTarget().ends_with("/klines?symbol=BTCUSDT&interval=15m&limit=145")) << LastTarget();
    EXPECT_EQ(
        Evaluate(view, "tu1_chart.getOption().title[0].text + '/' + tu1_chart.getOption().title[0].subtext")
            .toString(),
        "btc/usdt");
    EXPECT_EQ(Evaluate(view, "document.getElementById('welcome').style.display").toString(), "none");
    EXPECT_EQ(view.GetViewHandle()->contextMenuPolicy(), Qt::NoContextMenu);

    // Binance has no year interval; the month is "1M".
    EXPECT_FALSE(Button(window, "按钮_1year")->isEnabled());
    EXPECT_TRUE(Button(window, "按钮_1mon")->isEnabled());

    // One click, one fetch.
    Button(window, "按钮_1week")->click();
    ASSERT_TRUE(WaitFor([&] { return binance.request_count("B3") == 2 && DrawnCandles(view) == 145; }));
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(binance.request_count("B3"), 2u);
    EXPECT_TRUE(LastTarget().ends_with("interval=1w&limit=145")) << LastTarget();

    // Automatic refresh off and on again.
    auto* timer = window.findChild<QTimer*>(QString::fromUtf8("时钟1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 30000);
    QPushButton* toggle = Button(window, "按钮_刷新");
    EXPECT_EQ(toggle->text(), "停止刷新");
    toggle->click();
    EXPECT_EQ(toggle->text(), "自动刷新");
    EXPECT_FALSE(timer->isActive());
    toggle->click();
    EXPECT_EQ(toggle->text(), "停止刷新");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 30000);

    // The label and the chart follow the window.
    window.resize(1000, 600);
    auto* label = window.findChild<QLabel*>(QString::fromUtf8("标签1"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->size(), QSize(1000, 500));
    EXPECT_TRUE(WaitFor([&] {
        return Evaluate(view,
                        "var d=document.getElementById('tu1_div'); d.style.width + 'x' + d.style.height")
                   .toString() == "1000pxx500px";
    }));

    if (const QByteArray dir = qgetenv("VANTOREL_SCREENSHOT_DIR"); !dir.isEmpty()) {
        window.resize(885, 421);
        WaitFor([] { return false; }, 1500);  // the chart's own animation settles
        window.grab().save(QDir(QString::fromUtf8(dir)).filePath("kline_chart_window.png"));
    }
}

TEST_F(KlineChartWindowTest, TicksAndClicksDuringASlowFetchMakeOneMoreFetchAndClosingIsClean) {
    binance.QueueFault("B3", fakes::FaultStep::Delay(1500));
    {
        KlineChartWindow window(std::move(chart_view));
        window.show();
        ASSERT_TRUE(WaitFor([&] { return binance.request_count("B3") == 1; }));
        // While the first candles are on their way: two timer ticks and a click.
        window.HandleChartTimer();
        Button(window, "按钮_1min")->click();
        window.HandleChartTimer();
        ASSERT_TRUE(WaitFor([&] { return binance.request_count("B3") == 2; }));
        ASSERT_TRUE(WaitFor([&] { return DrawnCandles(window.KlineWebView()) == 145; }));
        WaitFor([] { return false; }, 500);
        EXPECT_EQ(binance.request_count("B3"), 2u);
        EXPECT_TRUE(LastTarget().ends_with("interval=1m&limit=145")) << LastTarget();

        // Closing while the next candles are held at the exchange.
        binance.QueueFault("B3", fakes::FaultStep::Delay(4000));
        Button(window, "按钮_5min")->click();
        ASSERT_TRUE(WaitFor([&] { return binance.request_count("B3") == 3; }));
        QElapsedTimer closing;
        closing.start();
        window.reject();
        EXPECT_LT(closing.elapsed(), 3000) << "the fetch in flight was cut";
        EXPECT_EQ(window.KlineWebView().GetViewHandle(), nullptr);
    }
    WaitFor([] { return false; }, 300);  // late posts from the fetch reach nothing
    EXPECT_EQ(binance.request_count("B3"), 3u);
}

}  // namespace
