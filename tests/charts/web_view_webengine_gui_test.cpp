// WebView on Qt WebEngine (offscreen): nothing of WebEngine before the first view; scripts given
// before the page has loaded run after it, in order; a replaced adapter never runs and is released;
// after Close nothing runs; the real chart library draws the chart option as the window builds it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "client/charts/chart_library.h"
#include "client/charts/chart_options.h"
#include "client/charts/chart_page.h"
#include "client/charts/web_view.h"
#include "client/data/hash_calculator.h"
#include "platform/number_text.h"
#include "tests/charts/web_engine_wait.h"

namespace {

using charts::WebView;

using charts_test::Evaluate;
using charts_test::WaitFor;

// Child processes of this test named QtWebEngineProcess.
int WebEngineProcesses() {
    int count = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        if (fields.size() > 3 && fields[1].contains("QtWebEngine") && fields[3] == self.toUtf8()) ++count;
    }
    return count;
}

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(872, 344);
        host.show();
    }
    QWidget host;
};

TEST_F(WebViewTest, ScriptsGivenBeforeTheLoadRunAfterItInOrder) {
    // Nothing of WebEngine runs before the first view.
    EXPECT_FALSE(charts::WebEngineStarted());
    EXPECT_EQ(WebEngineProcesses(), 0);

    WebView view;
    ASSERT_TRUE(view.Create(&host, false));
    EXPECT_FALSE(view.Create(&host, false)) << "a second view on the same object";
    EXPECT_TRUE(charts::WebEngineStarted());
    view.LoadHtml("<html><body><script>window.log = ['page'];</script></body></html>");
    view.RunScript("window.log.push('one')");
    view.RunScript("window.log.push('two')");
    EXPECT_EQ(view.PendingScripts(), 2u);
    EXPECT_EQ(Evaluate(view, "window.log.join(',')").toString().toStdString(), "page,one,two");
    EXPECT_TRUE(view.IsLoadingSucceeded());
    EXPECT_EQ(view.PendingScripts(), 0u);
    EXPECT_GE(WebEngineProcesses(), 1);

    // A page asking for a new window: the create-view adapter decides while new windows are on
    // (the view it names shows the new page); with them off it is not asked and the page gets none.
    QWidget other_host;
    other_host.resize(200, 100);
    other_host.show();
    WebView other;
    ASSERT_TRUE(other.Create(&other_host, false));
    int asked = 0;
    view.OnCreateView([&](int) {
        ++asked;
        return &other;
    });
    view.SetNavigationToNewWindowEnable(true);
    Evaluate(view, "window.open('about:blank#opened'), 1");
    EXPECT_TRUE(WaitFor([&] { return asked == 1 && other.GetUrl() == "about:blank#opened"; }))
        << other.GetUrl();
    view.OnCreateView([&](int) {
        ++asked;
        return nullptr;
    });
    Evaluate(view, "window.open('about:blank'), 1");
    EXPECT_TRUE(WaitFor([&] { return asked == 2; }));
    view.SetNavigationToNewWindowEnable(false);
    Evaluate(view, "window.open('about:blank'), 1");
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(asked, 2);

    // The view follows its host.
    host.resize(400, 300);
    EXPECT_TRUE(WaitFor([&] { return view.GetWidth() == 400 && view.GetHeight() == 300; }));
}

TEST_F(WebViewTest, AReplacedAdapterNeverRunsAndCloseReleasesAll) {
    WebView view;
    ASSERT_TRUE(view.Create(&host, false));
    auto first_token = std::make_shared<int>(0);
    int first = 0, second = 0, console = 0;
    view.OnTitleChanged([&, first_token](const std::string&) { ++first; });
    view.OnTitleChanged([&](const std::string& title) { second += title == "chart" ? 1 : 0; });
    EXPECT_EQ(first_token.use_count(), 1) << "the first adapter is still held";
    auto console_token = std::make_shared<int>(0);
    view.OnConsole([&, console_token](int, const std::string&, const std::string&, int) { ++console; });
    view.LoadHtml(
        "<html><head><title>chart</title></head><body><script>console.log('x')</script></body></html>");
    ASSERT_TRUE(WaitFor([&] { return second > 0 && console > 0; }));
    EXPECT_EQ(first, 0);

    // After Close: adapters released, waiting scripts dropped, nothing runs.
    view.RunScript("console.log('late')");  // runs now (loaded): counted below only if it ran before Close
    view.Close();
    EXPECT_EQ(console_token.use_count(), 1);
    const int console_at_close = console;
    view.RunScript("console.log('after close')");
    EXPECT_EQ(view.PendingScripts(), 0u);
    EXPECT_EQ(view.GetViewHandle(), nullptr);
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(console, console_at_close);

    // A new view on the same object works again.
    ASSERT_TRUE(view.Create(&host, false));
    view.LoadHtml("<html><body>again</body></html>");
    EXPECT_EQ(Evaluate(view, "document.body.textContent").toString(), "again");
}

TEST_F(WebViewTest, TheChartLibraryDrawsTheOptionAndItsTooltip) {
    // The library built in is ECharts 4.1.0 as the lock file gives it.
    EXPECT_EQ(data::HashCalculator().Sha256Hex(data::AsBytes(charts::ChartLibraryScript())),
              charts::kChartLibrarySha256);

    WebView view;
    ASSERT_TRUE(view.Create(&host, false));
    view.LoadHtml(charts::BuildKlineChartPage(872, 344, charts::ChartLibraryScript()));
    const exchanges::KlineList candles = {{"2018-6-07 10:15:00", 6500.1, 6505.4, 6490.3, 6510.2},
                                          {"2018-6-07 10:30:00", 6505.4, 6499, 6495.5, 6512},
                                          {"2018-6-07 10:45:00", 6499, 6520.25, 6498, 6521}};
    view.RunScript("tu1_chart.clear()");
    view.RunScript("tu1_chart.setOption(" + charts::BuildKlineChartOption(candles, {"btc", "usdt"}) + ")");
    view.RunScript("tu1_chart.hideLoading()");
    const QJsonObject option =
        QJsonDocument::fromJson(Evaluate(view,
                                         "JSON.stringify({series: tu1_chart.getOption().series.length,"
                                         " legend: tu1_chart.getOption().legend[0].data,"
                                         " title: tu1_chart.getOption().title[0].text})")
                                    .toString()
                                    .toUtf8())
            .object();
    EXPECT_EQ(option["series"].toInt(), 3);
    EXPECT_EQ(option["legend"].toArray(), QJsonArray({"日K", "MA5", "MA10"}));
    EXPECT_EQ(option["title"].toString(), "btc");

    const std::string tooltip =
        "(function(){var d=document.querySelectorAll('#tu1_div div');"
        "for(var i=0;i<d.length;i++){if(d[i].innerHTML.indexOf('开盘')>=0)return d[i].innerHTML;}return "
        "'';})()";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        view.RunScript(
            "tu1_chart.dispatchAction({type:'showTip', seriesIndex:0, dataIndex:" + std::to_string(i) + "})");
        std::string html;
        const auto shows_candle = [&] {
            html = Evaluate(view, tooltip).toString().toStdString();
            return html.find(candles[i].date) != std::string::npos;
        };
        ASSERT_TRUE(WaitFor(shows_candle, 10000)) << html;
        for (const auto& [label, value] : {std::pair{"开盘：", candles[i].open},
                                           {"收盘：", candles[i].close},
                                           {"最低：", candles[i].low},
                                           {"最高：", candles[i].high}}) {
            const std::string text = std::string(label) + platform::FormatDouble(value) + "<br>";
            EXPECT_NE(html.find(text), std::string::npos) << text << " in " << html;
        }
    }
}

}  // namespace
