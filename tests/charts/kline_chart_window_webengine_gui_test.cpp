// The chart window against the fake Binance, with Qt WebEngine: opening draws 145 quarter-hour
// candles of the selected task's pair under a busy cursor, with the period shown checked; the
// period buttons, the refresh toggle and resizing work; a timer tick and a click during a slow
// fetch make exactly one more fetch; closing while the candles are on their way is clean. A
// refresh that fails in any way (an answer without candles too) keeps the candles and says from
// when they are, or that there are none; a slow one says it is pending; a timer refresh keeps the
// user's zoom, a period change starts unzoomed. The web engine starts with nothing set in the
// environment, as root (without its sandbox, said once on stderr) and as another user, also where
// user namespaces are refused as in a container; where it cannot start, a box says why and nothing
// ends.
// With VANTOREL_SCREENSHOT_DIR set (run it under xvfb-run), the window is also saved as
// kline_chart_window.png for a look by eye.
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "client/charts/kline_chart_window.h"
#include "client/charts/web_engine_start.h"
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

// The close of the newest candle drawn (0 before the first refresh has drawn).
double NewestClose(charts::ChartWebView& view) {
    return Evaluate(view,
                    "(function(){var o=tu1_chart.getOption();"
                    "if(!(o.series&&o.series.length===3))return 0;var d=o.series[0].data;return "
                    "d[d.length-1][1];})()")
        .toDouble();
}

// Start and end (percent) of zoom control `i`.
QString Zoom(charts::ChartWebView& view, int i) {
    const std::string z = "tu1_chart.getOption().dataZoom[" + std::to_string(i) + "]";
    return Evaluate(view, z + ".start + '-' + " + z + ".end").toString();
}

// 200 quarter-hour candles rising and falling in a wave, so both colours and both lines show;
// `lift` moves every price.
std::vector<fakes::FakeCandle> Candles(double lift = 0) {
    std::vector<fakes::FakeCandle> list;
    double price = 6500 + lift;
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
    // The period buttons that are checked.
    QStringList Checked(KlineChartWindow& w) {
        QStringList names;
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->isChecked()) names << b->objectName();
        return names;
    }
    // Shows the window until its first candles are drawn; the close of the newest (0 when none).
    double ShowUntilDrawn(KlineChartWindow& w) {
        w.show();
        EXPECT_TRUE(WaitFor([&] { return DrawnCandles(w.KlineWebView()) == 145; }));
        return NewestClose(w.KlineWebView());
    }
    QString Notice(KlineChartWindow& w) {
        auto* label = w.findChild<QLabel*>(QString::fromUtf8("标签_刷新状态"));
        EXPECT_NE(label, nullptr);
        return label != nullptr ? label->text() : QString();
    }

    fakes::FakeBinance binance;
    fakes::FakeExchangeScope scope{0};
    fakes::LinkedAccount link{vantorel::kBinanceName, "K", "S"};
    std::unique_ptr<charts::ChartWebView> chart_view;
};

TEST_F(KlineChartWindowTest, OpensOnFifteenMinutesAndFollowsButtonsToggleAndSize) {
    KlineChartWindow window(std::move(chart_view));
    // Busy from the start; the fetch does not wait for the web engine.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    window.show();
    EXPECT_EQ(Checked(window), QStringList{"按钮_15min"});
    EXPECT_EQ(window.focusWidget(), Button(window, "按钮_15min"));
    charts::ChartWebView& view = window.KlineWebView();
    ASSERT_TRUE(WaitFor([&] { return DrawnCandles(view) == 145; }));
    EXPECT_TRUE(WaitFor([&] { return QApplication::overrideCursor() == nullptr; }));
    EXPECT_EQ(Notice(window), "");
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

    // One click, one fetch; the button checked is that of the candles shown.
    Button(window, "按钮_1week")->click();
    EXPECT_EQ(Checked(window), QStringList{"按钮_15min"});
    ASSERT_TRUE(WaitFor(
        [&] { return binance.request_count("B3") == 2 && Checked(window) == QStringList{"按钮_1week"}; }));
    EXPECT_EQ(DrawnCandles(view), 145);
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(binance.request_count("B3"), 2u);
    EXPECT_TRUE(LastTarget().ends_with("interval=1w&limit=145")) << LastTarget();
    // A period whose candles do not come leaves the week checked.
    binance.QueueFault("B3", fakes::FaultStep::HtmlPage(502));
    Button(window, "按钮_1min")->click();
    ASSERT_TRUE(WaitFor([&] { return Notice(window).startsWith(QString::fromUtf8("刷新失败")); }));
    EXPECT_EQ(Checked(window), QStringList{"按钮_1week"});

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

    // Escape closes the chart also when the web view has the focus (its surface takes the keys).
    QWidget* surface =
        view.GetViewHandle()->focusProxy() ? view.GetViewHandle()->focusProxy() : view.GetViewHandle();
    surface->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(window.focusWidget(), surface);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(surface, &other);
    EXPECT_TRUE(window.isVisible()) << "only Escape closes";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(surface, &escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

TEST_F(KlineChartWindowTest, AFailedRefreshKeepsTheCandlesAndSaysFromWhenASlowOneSaysItIsPending) {
    // Opening on an answer without candles: the empty chart, and the line says there are none.
    binance.SetCandles("BTCUSDT", {});
    KlineChartWindow window(std::move(chart_view));
    charts::ChartWebView& view = window.KlineWebView();
    window.show();
    ASSERT_TRUE(WaitFor([&] { return Notice(window) == QString::fromUtf8("刷新失败，没有可显示的K线数据"); }))
        << Notice(window).toStdString();
    EXPECT_TRUE(WaitFor([&] {
        return Evaluate(view,
                        "(function(){var o=tu1_chart.getOption();return o.title?o.title[0].text:'';})()")
                   .toString() == "btc";
    }));
    EXPECT_EQ(DrawnCandles(view), 0);
    EXPECT_TRUE(WaitFor([&] { return QApplication::overrideCursor() == nullptr; }));

    binance.SetCandles("BTCUSDT", Candles());
    window.HandleChartTimer();
    ASSERT_TRUE(WaitFor([&] { return DrawnCandles(view) == 145; }));
    const double shown_close = NewestClose(view);
    ASSERT_NE(shown_close, 0);
    EXPECT_EQ(Notice(window), "");
    const QRegularExpression failed(QString::fromUtf8("^刷新失败，显示的是\\d\\d:\\d\\d:\\d\\d的数据$"));

    struct Failure {
        const char* what;
        std::function<void()> start, end;
    };
    const Failure failures[] = {
        {"error page", [&] { binance.QueueFault("B3", fakes::FaultStep::HtmlPage(502)); }, [] {}},
        {"5xx",
         [&] { binance.QueueFault("B3", fakes::FaultStep::HttpError(503, R"({"code":-1001,"msg":"x"})")); },
         [] {}},
        {"empty", [&] { binance.SetAnswer("B3", ""); }, [&] { binance.SetAnswer("B3", std::nullopt); }},
        {"no candles", [&] { binance.SetCandles("BTCUSDT", {}); },
         [&] { binance.SetCandles("BTCUSDT", Candles()); }},
        {"cut answer", [&] { binance.QueueFault("B3", fakes::FaultStep::Custom(R"([[1528337700000,"65)")); },
         [] {}},
        {"no answer", [&] { binance.SetNoAnswer("B3", true); }, [&] { binance.SetNoAnswer("B3", false); }},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        f.start();
        const size_t asked = binance.request_count("B3");
        window.HandleChartTimer();
        ASSERT_TRUE(WaitFor([&] { return failed.match(Notice(window)).hasMatch(); }))
            << Notice(window).toStdString();
        EXPECT_GT(binance.request_count("B3"), asked);
        EXPECT_EQ(DrawnCandles(view), 145);
        EXPECT_EQ(NewestClose(view), shown_close);
        f.end();
        // A good refresh clears the line.
        window.HandleChartTimer();
        ASSERT_TRUE(WaitFor([&] { return Notice(window).isEmpty(); }));
    }

    // A fetch out longer than the pending time is said to be pending until its candles come.
    auto* pending = window.findChild<QTimer*>(QString::fromUtf8("时钟_刷新等待"));
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->interval(), 3000);
    pending->setInterval(100);
    binance.QueueFault("B3", fakes::FaultStep::Delay(1500));
    binance.SetCandles("BTCUSDT", Candles(100));
    window.HandleChartTimer();
    ASSERT_TRUE(WaitFor([&] { return Notice(window) == QString::fromUtf8("正在刷新K线数据，请稍候…"); }));
    ASSERT_TRUE(WaitFor([&] { return NewestClose(view) == shown_close + 100; }));
    EXPECT_EQ(Notice(window), "");
}

TEST_F(KlineChartWindowTest, ATimerRefreshKeepsTheZoomAPeriodChangeStartsUnzoomed) {
    KlineChartWindow window(std::move(chart_view));
    charts::ChartWebView& view = window.KlineWebView();
    const double shown_close = ShowUntilDrawn(window);
    ASSERT_NE(shown_close, 0);
    // As a drag of the slider does; the mouse zoom inside the chart follows it.
    Evaluate(view,
             "tu1_chart.dispatchAction({type: 'dataZoom', dataZoomIndex: 0, start: 21.7, end: 78.2}); 0");
    ASSERT_EQ(Zoom(view, 0), "21.7-78.2");
    ASSERT_EQ(Zoom(view, 1), "21.7-78.2");

    binance.SetCandles("BTCUSDT", Candles(100));
    window.HandleChartTimer();
    ASSERT_TRUE(WaitFor([&] { return NewestClose(view) == shown_close + 100; }));
    EXPECT_EQ(Zoom(view, 0), "21.7-78.2");
    EXPECT_EQ(Zoom(view, 1), "21.7-78.2");
    EXPECT_EQ(Zoom(view, 2), "0-100");

    binance.SetCandles("BTCUSDT", Candles(200));
    Button(window, "按钮_1day")->click();
    ASSERT_TRUE(WaitFor([&] { return NewestClose(view) == shown_close + 200; }));
    EXPECT_EQ(Zoom(view, 0), "0-100");
    EXPECT_EQ(Zoom(view, 1), "0-100");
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

// --- Starting the web engine ---------------------------------------------------------------------

constexpr char kRootLine[] =
    "vantorel: running as root: the chart's web engine (Chromium) starts without its sandbox";
// Read by the child-only test below: what its box must give as the reason.
constexpr char kExpectedReasonVariable[] = "VANTOREL_TEST_EXPECTED_REASON";

// What a user namespace is refused by, as in a container's default system-call filter: unshare
// and clone asking for one get EPERM, clone3 (whose flags a filter cannot read) ENOSYS, so that the
// C library falls back to clone. Installed in the child between fork and exec; x86-64 only.
bool RefuseUserNamespaces() {
#if defined(__x86_64__)
    static sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),  // the flags' low word
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWUSER, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    static sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

// Exit codes of the child before its program runs: it could not become the user asked for, or
// could not install the system-call filter.
constexpr int kCannotChangeUser = 126;
constexpr int kCannotFilter = 125;

struct ChildRun {
    bool started = false;
    int exitCode = -1;
    QString output;  // stdout and stderr
    // The child never ran this program: this machine lets it not start as asked.
    bool Unavailable() const {
        return !started || ((exitCode == kCannotChangeUser || exitCode == kCannotFilter) && output.isEmpty());
    }
};

// This test program run again for the tests `filter` (disabled ones too), as the user `user` when
// given, without the right to make user namespaces when `refuseUserNamespaces`, with `env`.
ChildRun RunThisProgram(const QString& filter, std::optional<passwd> user, bool refuseUserNamespaces,
                        const QProcessEnvironment& env) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setProcessEnvironment(env);
    const uid_t uid = user ? user->pw_uid : 0;
    const gid_t gid = user ? user->pw_gid : 0;
    const bool change_user = user.has_value();
    child.setChildProcessModifier([=] {
        if (change_user && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(kCannotChangeUser);
        if (refuseUserNamespaces && !RefuseUserNamespaces()) _exit(kCannotFilter);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"});
    ChildRun run;
    run.started = child.waitForStarted(20000);
    if (!run.started) return run;
    child.waitForFinished(100000);
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromUtf8(child.readAll());
    return run;
}

std::optional<passwd> Nobody() {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return std::nullopt;
    return *nobody;
}

TEST(WebEngineStart, TheChartOpensAsRootAndAsAnotherUserWithNothingSetInTheEnvironment) {
    // What the program must do by itself is not done for it here, whatever the outer environment
    // holds: the child runs without either way of switching the sandbox off.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(charts::kDisableSandboxVariable);
    env.remove(charts::kChromiumFlagsVariable);
    const bool root = geteuid() == 0;
    struct Row {
        std::string who;
        std::optional<passwd> user;  // nullopt: as this process
        bool refuse_user_namespaces;
        int root_lines;
    };
    std::vector<Row> rows = {{root ? "root" : "this user", std::nullopt, false, root ? 1 : 0}};
    std::optional<passwd> other;  // the user that is not root
    if (root) {
        other = Nobody();
        if (other) rows.push_back({"nobody", other, false, 0});
    }
#if defined(__x86_64__)
    if (!root || other)
        rows.push_back(
            {std::string(root ? "nobody" : "this user") + " without user namespaces", other, true, 0});
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.who);
        const ChildRun run =
            RunThisProgram("KlineChartWindowTest.OpensOnFifteenMinutesAndFollowsButtonsToggleAndSize",
                           row.user, row.refuse_user_namespaces, env);
        if (run.Unavailable() && (row.user || row.refuse_user_namespaces))
            GTEST_SKIP() << "this machine does not let this program start as " << row.who;
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
        EXPECT_EQ(run.output.count(QString::fromUtf8(kRootLine)), row.root_lines) << run.output.toStdString();
    }
}

TEST(WebEngineStart, WithoutItsHelperProgramABoxSaysWhyAndTheProgramGoesOn) {
    // A broken installation, as Qt finds its helper: Qt itself would end the process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
    env.insert(kExpectedReasonVariable, "no web engine helper program at /nonexistent/QtWebEngineProcess");
    const ChildRun run = RunThisProgram("ChildOnly.DISABLED_OpenKlineWindowSaysWhyTheWebEngineCannotStart",
                                        std::nullopt, false, env);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
}

// Run only by the test above, in a child process where the web engine cannot start.
TEST(ChildOnly, DISABLED_OpenKlineWindowSaysWhyTheWebEngineCannotStart) {
    const QString expected = qEnvironmentVariable(kExpectedReasonVariable);
    ASSERT_FALSE(expected.isEmpty());
    QString modal_class, text;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        modal_class = modal->metaObject()->className();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    charts::OpenKlineWindow(nullptr);
    QApplication::processEvents();
    EXPECT_EQ(modal_class, "QMessageBox");
    EXPECT_EQ(text, QString::fromUtf8("无法加载K线图组件，不能显示K线图：") + expected);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
