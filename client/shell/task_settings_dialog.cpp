/*
 * Builds and runs the modal task settings window. The constructor places every control at a fixed
 * position and gives most of them an object name, and all later code finds controls again by those
 * names. When the pair box loses the focus, a queued SuggestRangeFromPrice starts a background
 * price read, and ApplyPriceRead fills only the range boxes the user left alone. OK runs
 * SaveTaskSettings: modify mode goes straight to FinishModify, while create mode first starts a
 * position read that ends in FinishCreate. Each read has a single-shot deadline timer that cancels
 * it and feeds an unreadable result into the same completion path. done() marks the dialog closed
 * and cancels both reads, so any result that comes later is dropped.
 */
#include "client/shell/task_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/shell/task_settings_save.h"
#include "client/store/data_file.h"
#include "client/store/program_state.h"
#include "client/store/wait_with_messages.h"
#include "platform/message_box.h"
#include "platform/number_text.h"
#include "platform/settings.h"

namespace vantorel {
namespace {

// Q reads its argument as UTF-8, so the Chinese caption literals in this file must be UTF-8 to
// show correctly; S converts back for comparisons against std::string constants.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string S(const QString& text) { return text.toStdString(); }

// Labels get no object name here; callers that must find a label later (the unit labels, the
// status label) set one on the returned pointer.
QLabel* AddLabel(QWidget* parent, const char* text, int x, int y, int w, int h = 16) {
    auto* label = new QLabel(Q(text), parent);
    label->setGeometry(x, y, w, h);
    return label;
}

// The object name is what Edit(name) later looks up; every edit box is 22 px tall, and labels on
// the same row sit 3 px lower to line up with it.
QLineEdit* AddEdit(QWidget* parent, const char* name, const char* start, int x, int y, int w) {
    auto* edit = new QLineEdit(Q(start), parent);
    edit->setObjectName(Q(name));
    edit->setGeometry(x, y, w, 22);
    return edit;
}

QCheckBox* AddCheck(QWidget* parent, const char* name, const char* caption, bool ticked, int x, int y,
                    int w) {
    auto* box = new QCheckBox(Q(caption), parent);
    box->setObjectName(Q(name));
    box->setChecked(ticked);
    box->setGeometry(x, y, w, 22);
    return box;
}

QComboBox* AddCombo(QWidget* parent, const char* name, std::initializer_list<const char*> items,
                    const char* start, int x, int y, int w) {
    auto* box = new QComboBox(parent);
    box->setObjectName(Q(name));
    for (const char* item : items) box->addItem(Q(item));
    // A `start` that is not among `items` makes findText return -1, and setCurrentIndex(-1) leaves
    // the box with no item selected.
    box->setCurrentIndex(box->findText(Q(start), Qt::MatchExactly | Qt::MatchCaseSensitive));
    box->setGeometry(x, y, w, 22);
    return box;
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
    auto* button = new QPushButton(Q(caption), parent);
    button->setObjectName(Q(name));
    button->setGeometry(x, y, w, h);
    // Enter in an edit box must not press a toggle or store the task.
    button->setAutoDefault(false);
    return button;
}

// Unlike the other controls, a group is named by its own title rather than by a separate name
// constant.
QGroupBox* AddGroup(QWidget* parent, const char* title, int x, int y, int w, int h) {
    auto* group = new QGroupBox(Q(title), parent);
    group->setObjectName(Q(title));
    group->setGeometry(x, y, w, h);
    return group;
}

// A whole-number or number field as its box shows it: numbers in "%.13g", whole numbers in decimal.
template <typename Field>
QString FieldText(Field value) {
    // The branch is chosen at compile time, so an int32_t count such as 5 shows as "5", and only
    // double fields go through FormatDouble.
    if constexpr (std::is_floating_point_v<Field>)
        return Q(platform::FormatDouble(value));
    else
        return QString::number(value);
}

// Selects the first item whose text equals `text` exactly; no match keeps the selection.
void SelectItem(QComboBox* box, const std::string& text) {
    for (int i = 0; i < box->count(); ++i) {
        if (S(box->itemText(i)) == text) {
            box->setCurrentIndex(i);
            return;
        }
    }
}

// Check boxes are staged as 1 or 0; FillTaskSettingsControls treats any nonzero stored value as
// ticked.
int32_t Flag(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }

// The main window's grid is refreshed directly when it exists; otherwise, and only if the program
// globals exist, the program state is asked to refresh it later; with neither, nothing happens.
void RefreshTaskGrid() {
    if (MainWindow* window = TheMainWindow(); window && window->grid()) {
        window->grid()->RefreshTaskGrid();
    } else if (HaveGlobals()) {
        Globals().RequestGridRefresh();
    }
}

}  // namespace

// New task ids come from DrawRandomTaskId until SetTaskIdSource replaces the source.
TaskSettingsDialog::TaskSettingsDialog(std::string mode, QWidget* parent)
    : QDialog(parent), m_mode(std::move(mode)), m_draw_id(DrawRandomTaskId) {
    setObjectName("TaskSettingsDialog");
    setWindowTitle(Q("设置"));
    setGeometry(50, 50, 618, 429);
    // The size is fixed because every control uses absolute geometry; resizing would not move
    // anything.
    setFixedSize(618, 429);

    // The top row: the pair and the precondition on an index.
    AddLabel(this, "币种：", 12, 17, 40);
    // The pair box is kept so the event filter can be installed on it once everything is built.
    QLineEdit* pair = AddEdit(this, kPairBoxName, "btc_usdt", 52, 14, 96);
    AddCheck(this, kPreconditionBoxName, "前置条件", false, 160, 14, 76);
    AddCombo(this, kIndexBoxName, {"BTC指数", "ETH指数", "LTC指数", "BCH指数", "ETC指数"}, "ETH指数", 238, 14,
             84);
    AddLabel(this, "涨幅：", 328, 17, 36);
    AddCombo(this, kPreconditionCompareBoxName, {"大于", "小于"}, "小于", 364, 14, 56);
    AddEdit(this, kChangeValueBoxName, "2", 424, 14, 48);
    AddLabel(this, "%", 474, 17, 14);
    AddCheck(this, kByPriceBoxName, "按价格", false, 500, 14, 80);

    // "策略参数": the range and the amounts.
    QGroupBox* strategy = AddGroup(this, "策略参数", 12, 48, 256, 296);
    // The y of the i-th row in "策略参数": for example, row(3) = 22 + 3 * 24 = 94.
    auto row = [](int i) { return 22 + i * 24; };
    AddLabel(strategy, "区间上限（元）：", 8, row(0) + 3, 128);
    AddEdit(strategy, kUpperBoundBoxName, "10", 138, row(0), 80);
    // The button is 46 px high, spanning rows 0 and 1 (22 px of edit plus the 24 px row step), and
    // its caption is the state ReadTaskSettingsControls reads back.
    AddButton(strategy, kOutOfRangeButtonName, kClearCaption, 222, row(0), 26, 46);
    AddLabel(strategy, "区间下限（元）：", 8, row(1) + 3, 128);
    AddEdit(strategy, kLowerBoundBoxName, "2", 138, row(1), 80);
    // The unit labels get names so SetUnitCaptions can find and rewrite them; they start with the
    // fixed start captions.
    AddLabel(strategy, kBuyUnitStartCaption, 8, row(2) + 3, 128)->setObjectName(Q(kBuyUnitLabelName));
    AddEdit(strategy, kBuyAmountBoxName, "1", 138, row(2), 80);
    AddLabel(strategy, kSellUnitStartCaption, 8, row(3) + 3, 128)->setObjectName(Q(kSellUnitLabelName));
    AddEdit(strategy, kSellAmountBoxName, "1", 138, row(3), 80);
    AddLabel(strategy, "买入次数：", 8, row(4) + 3, 128);
    AddEdit(strategy, kBuyCountBoxName, "5", 138, row(4), 80);
    AddLabel(strategy, "已买次数：", 8, row(5) + 3, 128);
    AddEdit(strategy, kBoughtCountBoxName, "0", 138, row(5), 80);
    AddLabel(strategy, "上次成交价：", 8, row(6) + 3, 128);
    AddEdit(strategy, kLastPriceBoxName, "8.5", 138, row(6), 80);
    AddLabel(strategy, "上次成交量（数）：", 8, row(7) + 3, 128);
    AddEdit(strategy, kLastQuantityBoxName, "1", 138, row(7), 80);
    AddLabel(strategy, "成价上涨卖出（%）：", 8, row(8) + 3, 128);
    AddEdit(strategy, kRiseSellBoxName, "10", 138, row(8), 80);
    AddLabel(strategy, "成价下跌买入（%）：", 8, row(9) + 3, 128);
    AddEdit(strategy, kFallBuyBoxName, "3", 138, row(9), 80);
    AddLabel(strategy, "涨跌计算基准：", 8, row(10) + 3, 128);
    AddCombo(strategy, kChangeBaseBoxName, {"上次成交价"}, "上次成交价", 138, row(10), 100);

    // "买入选项".
    QGroupBox* buy = AddGroup(this, "买入选项", 272, 48, 328, 144);
    // Placed at x 296 inside a 328 px wide group; the caption starts as kShortCaption, which
    // ReadTaskSettingsControls stages as 1.
    AddButton(buy, kBuyModeButtonName, kShortCaption, 296, 14, 26, 22);
    AddLabel(buy, "从最低（拐点）反弹：", 8, 21, 130);
    AddEdit(buy, kReboundBuyBoxName, "0", 138, 18, 60);
    AddLabel(buy, "% 买入", 202, 21, 60);
    AddCheck(buy, kMultipleBuyBoxName, "按上次买入股数的", false, 8, 44, 128);
    AddEdit(buy, kMultipleBuyCountBoxName, "1", 138, 44, 60);
    AddLabel(buy, "倍买入", 202, 47, 60);
    AddLabel(buy, "下单价格：", 8, 73, 70);
    AddCombo(buy, kBuyPriceTypeBoxName, {kLimitPriceType, kMarketPriceType}, kMarketPriceType, 78, 70, 64);
    AddLabel(buy, "延迟确认时间：", 150, 73, 96);
    AddEdit(buy, kBuyDelayBoxName, "0", 246, 70, 48);
    AddLabel(buy, "秒", 298, 73, 20);
    AddLabel(buy, "最大持仓：", 8, 99, 70);
    AddEdit(buy, kMaxHoldingBoxName, "999", 78, 96, 64);
    AddLabel(buy, "元", 146, 99, 20);
    AddCheck(buy, kCrossBuyBoxName, "跨区间后成倍数买", false, 8, 118, 160);

    // "卖出选项".
    QGroupBox* sell = AddGroup(this, "卖出选项", 272, 204, 328, 140);
    AddButton(sell, kSellModeButtonName, kShortCaption, 296, 14, 26, 22);
    AddLabel(sell, "从最高（拐点）回落：", 8, 21, 130);
    AddEdit(sell, kFallbackSellBoxName, "0", 138, 18, 60);
    AddLabel(sell, "% 卖出", 202, 21, 60);
    AddLabel(sell, "下单价格：", 8, 47, 70);
    AddCombo(sell, kSellPriceTypeBoxName, {kLimitPriceType, kMarketPriceType}, kMarketPriceType, 78, 44, 64);
    AddLabel(sell, "延迟确认时间：", 150, 47, 96);
    AddEdit(sell, kSellDelayBoxName, "0", 246, 44, 48);
    AddLabel(sell, "秒", 298, 47, 20);
    AddCheck(sell, kCrossSellBoxName, "跨区间后成倍数卖", false, 8, 70, 160);
    AddCheck(sell, kSellAllBoxName, "多次买入后一次性卖出", true, 8, 92, 180);
    AddLabel(sell, "保留底仓：", 8, 117, 70);
    AddEdit(sell, kBaseHoldingBoxName, "2", 78, 114, 64);
    AddLabel(sell, "数", 146, 117, 20);

    // Below the groups.
    AddCheck(this, kCheckFillBoxName, "检查成交状态", false, 480, 365, 120);
    AddButton(this, kCancelButtonName, "取消", 100, 360, 100, 32);
    AddButton(this, kOkButtonName, "确定", 330, 360, 100, 32);
    // The status label starts empty; only ShowReadState writes it.
    AddLabel(this, "", 12, 402, 594, 18)->setObjectName(Q(kReadStatusLabelName));

    // The time-out is read once, here, for both timers, so changing the setting does not affect an
    // open dialog.
    const int deadline_ms = platform::GetSettings().request_timeout_ms;
    m_price_deadline = new QTimer(this);
    m_price_deadline->setSingleShot(true);
    m_price_deadline->setInterval(deadline_ms);
    connect(m_price_deadline, &QTimer::timeout, this, [this] {
        // Cancelling first means the real result can no longer arrive after this unreadable one
        // has been applied.
        m_price_read.Cancel();
        ApplyPriceRead(m_price_pair, {exchanges::AccountRead<double>::Unreadable(exchanges::kNoAnswerText)});
    });
    m_position_deadline = new QTimer(this);
    m_position_deadline->setSingleShot(true);
    m_position_deadline->setInterval(deadline_ms);
    connect(m_position_deadline, &QTimer::timeout, this, [this] {
        m_position_read.Cancel();
        // Passing m_position_pair lets FinishCreate's pair check pass if the box is unchanged;
        // FinishCreate also re-enables OK through EndSave.
        FinishCreate(m_position_pair, exchanges::BalanceRead::Unreadable(exchanges::kNoAnswerText));
    });

    // Only the pair box is filtered; eventFilter reacts to its FocusOut alone.
    pair->installEventFilter(this);
    connect(Button(kOutOfRangeButtonName), &QPushButton::clicked, this, [this] { ToggleOutOfRangeAction(); });
    connect(Button(kBuyModeButtonName), &QPushButton::clicked, this, [this] { ToggleBuyMode(); });
    connect(Button(kSellModeButtonName), &QPushButton::clicked, this, [this] { ToggleSellMode(); });
    // Connected to clicked, not toggled, so setChecked in FillTaskSettingsControls does not
    // re-enable the precondition controls.
    connect(Check(kPreconditionBoxName), &QCheckBox::clicked, this, [this] { TogglePreconditionControls(); });
    // activated fires only on a user choice, so SelectItem's programmatic changes do not re-run
    // the caption logic.
    connect(Combo(kBuyPriceTypeBoxName), &QComboBox::activated, this,
            [this] { HandleBuyPriceTypeChanged(); });
    connect(Combo(kSellPriceTypeBoxName), &QComboBox::activated, this,
            [this] { HandleSellPriceTypeChanged(); });
    connect(Button(kCancelButtonName), &QPushButton::clicked, this, [this] { CancelTaskSettings(); });
    connect(Button(kOkButtonName), &QPushButton::clicked, this, [this] { SaveTaskSettings(); });
}

TaskSettingsDialog::~TaskSettingsDialog() = default;

// findChild searches recursively, so controls inside the group boxes are found; every name passed
// must match one given in the constructor.
QLineEdit* TaskSettingsDialog::Edit(const char* name) const { return findChild<QLineEdit*>(Q(name)); }
QCheckBox* TaskSettingsDialog::Check(const char* name) const { return findChild<QCheckBox*>(Q(name)); }
QComboBox* TaskSettingsDialog::Combo(const char* name) const { return findChild<QComboBox*>(Q(name)); }
QPushButton* TaskSettingsDialog::Button(const char* name) const { return findChild<QPushButton*>(Q(name)); }
QLabel* TaskSettingsDialog::Label(const char* name) const { return findChild<QLabel*>(Q(name)); }

// The source is used only by CommitNewTask in FinishCreate.
void TaskSettingsDialog::SetTaskIdSource(std::function<int32_t()> draw_id) { m_draw_id = std::move(draw_id); }

// Accept, reject, Escape and the close box all pass through here. m_closed is set before
// cancelling, so any queued handler or late callback sees the dialog as closed.
void TaskSettingsDialog::done(int result) {
    m_closed = true;
    // Whatever the reads bring back now is dropped.
    m_price_read.Cancel();
    m_position_read.Cancel();
    // Neither read runs any more, so this clears the status label and stops both deadline timers.
    ShowReadState();
    QDialog::done(result);
}

// The box text is read live each time, which is what lets the completion paths notice a pair typed
// after a read began.
std::optional<TradingPair> TaskSettingsDialog::PairInBox() const {
    return ParsePairText(S(Edit(kPairBoxName)->text()));
}

void TaskSettingsDialog::ShowReadState() {
    // A single label covers both reads: it shows kReadingText while either one runs.
    Label(kReadStatusLabelName)->setText(Reading() ? Q(kReadingText) : QString());
    // Each path that ends a read calls this, so the deadline of a finished read never fires.
    if (!m_price_read.Running()) m_price_deadline->stop();
    if (!m_position_read.Running()) m_position_deadline->stop();
}

bool TaskSettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == Edit(kPairBoxName)) {
        // The window losing activation (a message box, another window) is no move out of the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // Queued, so the click that moved the focus completes first.
            QMetaObject::invokeMethod(
                this, [this] { SuggestRangeFromPrice(); }, Qt::QueuedConnection);
        }
    }
    // The event is always passed on, never consumed, so the box loses the focus normally.
    return QDialog::eventFilter(watched, event);
}

void TaskSettingsDialog::SetPreconditionControlsEnabled(bool enabled) {
    Combo(kIndexBoxName)->setEnabled(enabled);
    Combo(kPreconditionCompareBoxName)->setEnabled(enabled);
    Edit(kChangeValueBoxName)->setEnabled(enabled);
}

// NextUnitCaptions decides the captions from the current texts, the current exchange, the event
// and both price types; this method only reads and writes the labels.
void TaskSettingsDialog::SetUnitCaptions(UnitCaptionEvent event) {
    QLabel* buy = Label(kBuyUnitLabelName);
    QLabel* sell = Label(kSellUnitLabelName);
    const UnitCaptions next = NextUnitCaptions({S(buy->text()), S(sell->text())}, Globals().CurrentExchange(),
                                               event, S(Combo(kBuyPriceTypeBoxName)->currentText()),
                                               S(Combo(kSellPriceTypeBoxName)->currentText()));
    buy->setText(Q(next.buy));
    sell->setText(Q(next.sell));
}

// Must run after construction and before exec, as OpenTaskSettingsWindow does.
void TaskSettingsDialog::InitTaskSettingsWindow() {
    if (m_mode == kCreateTaskMode) {
        SetPreconditionControlsEnabled(Check(kPreconditionBoxName)->isChecked());
        SelectItem(Combo(kBuyPriceTypeBoxName), kMarketPriceType);
        SelectItem(Combo(kSellPriceTypeBoxName), kMarketPriceType);
        SelectItem(Combo(kChangeBaseBoxName), "上次成交价");
        // Runs last, so the captions see the price types just selected.
        SetUnitCaptions(UnitCaptionEvent::Opening);
    } else if (m_mode == kModifyTaskMode) {
        // The pair of an existing task cannot change; the precondition controls open disabled
        // whatever the task's flag, until its box is clicked.
        Edit(kPairBoxName)->setEnabled(false);
        SetPreconditionControlsEnabled(false);
        // Filling also stores SettingsWorkTask, which FinishModify later takes back as the base it
        // applies the draft to; the captions follow so they see the task's price types.
        FillTaskSettingsControls(Globals().SelectedTask());
        SetUnitCaptions(UnitCaptionEvent::Opening);
    }
}

void TaskSettingsDialog::FillTaskSettingsControls(const TaskRecord& t) {
    // Done first: the work task is the copy of the record the later save edits.
    Globals().SetSettingsWorkTask(t);
    auto text = [this](const char* name, const QString& value) { Edit(name)->setText(value); };
    auto tick = [this](const char* name, int32_t value) { Check(name)->setChecked(value != 0); };
    // A stored value of 1 shows `yes`, and any other value shows `no`; ReadTaskSettingsControls
    // maps `yes` back to 1 and the other caption to 0, so a stored 2 round-trips as 0.
    auto caption = [this](const char* name, bool first, const char* yes, const char* no) {
        Button(name)->setText(Q(first ? yes : no));
    };

    text(kPairBoxName, Q(TradingPairText(t.bz)));
    tick(kPreconditionBoxName, t.sfxzqztj);
    SelectItem(Combo(kIndexBoxName), t.zs);
    SelectItem(Combo(kPreconditionCompareBoxName), t.qzzftj);
    text(kChangeValueBoxName, FieldText(t.zfz));
    tick(kByPriceBoxName, t.sfajg);
    text(kUpperBoundBoxName, FieldText(t.qjsx.price));
    caption(kOutOfRangeButtonName, t.cxcz == 1, kClearCaption, kStopCaption);
    text(kLowerBoundBoxName, FieldText(t.qjxx.price));
    text(kBuyAmountBoxName, FieldText(t.mcmr));
    text(kSellAmountBoxName, FieldText(t.mcmc));
    text(kBuyCountBoxName, FieldText(t.mrcs));
    text(kBoughtCountBoxName, FieldText(t.ymcs));
    text(kLastPriceBoxName, FieldText(t.sccjj));
    text(kLastQuantityBoxName, FieldText(t.sccjl));
    text(kRiseSellBoxName, FieldText(t.cjszmc));
    text(kFallBuyBoxName, FieldText(t.cjxdmr));
    SelectItem(Combo(kChangeBaseBoxName), t.zdjsjz);
    caption(kBuyModeButtonName, t.mrfs == 1, kShortCaption, kRealCaption);
    text(kReboundBuyBoxName, FieldText(t.zdgdftmr));
    tick(kMultipleBuyBoxName, t.sfascmrgsd);
    text(kMultipleBuyCountBoxName, FieldText(t.ascmrslmr));
    SelectItem(Combo(kBuyPriceTypeBoxName), t.mrxdjglx);
    text(kBuyDelayBoxName, FieldText(t.mrycqrsj));
    text(kMaxHoldingBoxName, FieldText(t.zdcc));
    tick(kCrossBuyBoxName, t.sfkqjhcbsm);
    caption(kSellModeButtonName, t.mcfs == 1, kShortCaption, kRealCaption);
    text(kFallbackSellBoxName, FieldText(t.zggdhlmc));
    SelectItem(Combo(kSellPriceTypeBoxName), t.mcxdjglx);
    text(kSellDelayBoxName, FieldText(t.mcycqrsj));
    tick(kCrossSellBoxName, t.sfkqjhcbm);
    tick(kSellAllBoxName, t.sfdcmrhycmc);
    text(kBaseHoldingBoxName, FieldText(t.blcd));
    tick(kCheckFillBoxName, t.jccjzt);
}

// Writes every control into the shared SettingsDraft; edit texts are staged through StageNumber or
// StageWholeNumber, which receive the raw text.
void TaskSettingsDialog::ReadTaskSettingsControls() {
    SettingsDraftValues& d = SettingsDraft();
    auto text = [this](const char* name) { return S(Edit(name)->text()); };
    auto number = [&](const char* name) { return StageNumber(text(name)); };
    auto whole = [&](const char* name) { return StageWholeNumber(text(name)); };
    auto item = [this](const char* name) { return S(Combo(name)->currentText()); };
    // Gives 1 only when the caption equals `yes` exactly.
    auto caption = [this](const char* name, const char* yes) {
        return S(Button(name)->text()) == yes ? 1 : 0;
    };

    // A pair text that does not split leaves whatever pair the draft held before.
    if (std::optional<TradingPair> pair = SplitPairText(text(kPairBoxName))) d.bz = *pair;
    d.sfxzqztj = Flag(Check(kPreconditionBoxName));
    d.zs = item(kIndexBoxName);
    d.qzzftj = item(kPreconditionCompareBoxName);
    d.zfz = number(kChangeValueBoxName);
    d.sfajg = Flag(Check(kByPriceBoxName));
    d.qjsx = {number(kUpperBoundBoxName), 0};
    d.cxcz = caption(kOutOfRangeButtonName, kClearCaption);
    d.qjxx = {number(kLowerBoundBoxName), 0};
    d.mcmr = number(kBuyAmountBoxName);
    d.mcmc = number(kSellAmountBoxName);
    d.mrcs = whole(kBuyCountBoxName);
    d.ymcs = whole(kBoughtCountBoxName);
    d.sccjj = number(kLastPriceBoxName);
    d.sccjl = number(kLastQuantityBoxName);
    d.cjszmc = number(kRiseSellBoxName);
    d.cjxdmr = number(kFallBuyBoxName);
    d.zdjsjz = item(kChangeBaseBoxName);
    d.mrfs = caption(kBuyModeButtonName, kShortCaption);
    d.zdgdftmr = number(kReboundBuyBoxName);
    d.sfascmrgsd = Flag(Check(kMultipleBuyBoxName));
    d.ascmrslmr = whole(kMultipleBuyCountBoxName);
    d.mrxdjglx = item(kBuyPriceTypeBoxName);
    d.mrycqrsj = whole(kBuyDelayBoxName);
    d.zdcc = number(kMaxHoldingBoxName);
    d.sfkqjhcbsm = Flag(Check(kCrossBuyBoxName));
    d.mcfs = caption(kSellModeButtonName, kShortCaption);
    d.zggdhlmc = number(kFallbackSellBoxName);
    d.mcxdjglx = item(kSellPriceTypeBoxName);
    d.mcycqrsj = whole(kSellDelayBoxName);
    d.sfkqjhcbm = Flag(Check(kCrossSellBoxName));
    d.sfdcmrhycmc = Flag(Check(kSellAllBoxName));
    d.blcd = number(kBaseHoldingBoxName);
    d.jccjzt = Flag(Check(kCheckFillBoxName));
}

void TaskSettingsDialog::SuggestRangeFromPrice() {
    // The call is queued from eventFilter, so it can run after done() has closed the dialog.
    if (m_closed) return;
    // The same pair is being read already: that read goes on, and keeps what it saw at its start.
    if (!(m_price_read.Running() && PairInBox() == m_price_pair))
        m_boxes_at_read = {Edit(kLastPriceBoxName)->text(), Edit(kLowerBoundBoxName)->text(),
                           Edit(kUpperBoundBoxName)->text()};
    // A text that is not coin "_" quote names no market: no request, the price counts as 0.
    const std::optional<TradingPair> pair = PairInBox();
    if (!pair) {
        m_price_read.Cancel();
        ShowReadState();
        // The empty pair passes ApplyPriceRead's pair check because its coin is empty.
        ApplyPriceRead({}, {{}, true});
        return;
    }
    // The same pair is being read already: that read goes on.
    if (m_price_read.Running() && m_price_pair == *pair) return;
    // A read of another pair still under way is dropped with its result.
    m_price_pair = *pair;
    // Starting a new read replaces the one under way, so only the newest pair's callback can run.
    m_price_read.Start<exchanges::PriceRead>(
        "price-read",
        // The entry is taken here: the read never looks at the program's services from its thread.
        [query = Services().QueryTickerPrice, pair = *pair] {
            return query ? query(pair) : exchanges::PriceRead{};
        },
        [this, pair = *pair](exchanges::PriceRead read) { ApplyPriceRead(pair, read); });
    // Restarting the single-shot timer gives every new read a full time-out of its own.
    m_price_deadline->start();
    ShowReadState();
}

void TaskSettingsDialog::ApplyPriceRead(const TradingPair& pair, const exchanges::PriceRead& read) {
    // Called first so the deadline timer is stopped and the label updated, whichever way this
    // returns.
    ShowReadState();
    // The user has typed another pair since: its own read fills the boxes.
    if (m_closed || (!pair.coin.empty() && PairInBox() != pair)) return;
    // ShowMessageBox keeps processing events, so the dialog may be deleted before the message box
    // returns; the QPointer detects that.
    QPointer<TaskSettingsDialog> self(this);
    if (!read.readable() && !read.pairUnknown) {
        // The exchange was not asked or did not say: the typed range stays.
        platform::ShowMessageBox(PriceUnreadableMessage(read.price.failure));
        return;
    }
    // A missing value counts as 0, as does the empty-pair case from SuggestRangeFromPrice.
    const double price = read.price.value.value_or(0.0);
    if (PriceIsMissing(price)) {
        platform::ShowMessageBox(kPriceErrorText);
        // The box kept events going: the dialog may be gone, or a newer read may be under way.
        if (!self || m_closed || m_price_read.Running()) return;
    }
    // The message above does not stop the boxes from being filled; SuggestRange still gets the
    // price, possibly 0.
    const SuggestedRange range = SuggestRange(price);
    const std::array<std::pair<const char*, const std::string*>, 3> boxes = {
        {{kLastPriceBoxName, &range.last_price},
         {kLowerBoundBoxName, &range.lower_bound},
         {kUpperBoundBoxName, &range.upper_bound}}};
    // The order here must match the snapshot order in SuggestRangeFromPrice: last price, lower
    // bound, upper bound.
    for (size_t i = 0; i < boxes.size(); ++i) {
        QLineEdit* box = Edit(boxes[i].first);
        // Typed while the price was read: the user's text stays.
        if (box->text() == m_boxes_at_read[i]) box->setText(Q(*boxes[i].second));
    }
}

void TaskSettingsDialog::ToggleOutOfRangeAction() {
    QPushButton* button = Button(kOutOfRangeButtonName);
    // Any caption other than kClearCaption switches to kClearCaption; the caption is the only
    // record of this setting.
    button->setText(Q(S(button->text()) == kClearCaption ? kStopCaption : kClearCaption));
}

void TaskSettingsDialog::ToggleBuyMode() {
    QPushButton* button = Button(kBuyModeButtonName);
    // Same two-state caption scheme as the out-of-range button, read back as 1 for kShortCaption.
    button->setText(Q(S(button->text()) == kShortCaption ? kRealCaption : kShortCaption));
}

void TaskSettingsDialog::ToggleSellMode() {
    QPushButton* button = Button(kSellModeButtonName);
    button->setText(Q(S(button->text()) == kShortCaption ? kRealCaption : kShortCaption));
}

void TaskSettingsDialog::TogglePreconditionControls() {
    SetPreconditionControlsEnabled(Check(kPreconditionBoxName)->isChecked());
}

void TaskSettingsDialog::HandleBuyPriceTypeChanged() {
    SetUnitCaptions(UnitCaptionEvent::BuyPriceTypeSelected);
}

void TaskSettingsDialog::HandleSellPriceTypeChanged() {
    SetUnitCaptions(UnitCaptionEvent::SellPriceTypeSelected);
}

void TaskSettingsDialog::CancelTaskSettings() {
    RefreshTaskGrid();
    // reject goes through done(), which cancels both reads.
    reject();
}

void TaskSettingsDialog::EndSave() {
    // Clears the save guard and re-enables OK, so the next click can start a new save.
    m_saving = false;
    Button(kOkButtonName)->setEnabled(true);
}

bool TaskSettingsDialog::CheckEntries() {
    // FirstEmptyEditBox is given a lookup from box name to text, so it reads the boxes as they are
    // now.
    if (FirstEmptyEditBox([this](const char* name) { return S(Edit(name)->text()); })) {
        platform::ShowMessageBox(kEmptySettingText);
        return false;
    }
    // The pair form is checked only in create mode; in modify mode the pair box is disabled.
    if (m_mode == kCreateTaskMode && !PairInBox()) {
        platform::ShowMessageBox(kPairFormatText);
        return false;
    }
    return true;
}

void TaskSettingsDialog::SaveTaskSettings() {
    // m_saving blocks a second click while the pause below or a position read is still running.
    if (m_saving || m_closed) return;
    QPointer<TaskSettingsDialog> self(this);
    m_saving = true;
    Button(kOkButtonName)->setEnabled(false);
    // The pause processes events, so Cancel or the close box can end the dialog before it returns.
    WaitWithMessages(300, 0);
    // Cancelled or closed during the pause: nothing is stored.
    if (!self || m_closed) return;

    if (m_price_read.Running()) {
        platform::ShowMessageBox(kPriceStillReadingText);
        // The message box also processes events, so the dialog is checked again before it is
        // touched.
        if (self) EndSave();
        return;
    }
    if (!CheckEntries()) {
        if (self) EndSave();
        return;
    }
    if (m_mode == kModifyTaskMode) {
        FinishModify();
        return;
    }
    // A mode that is neither create nor modify stores nothing and just closes.
    if (m_mode != kCreateTaskMode) {
        RefreshTaskGrid();
        accept();
        return;
    }
    // The new task's position is read first; "确定" stays disabled until it has come.
    const TradingPair pair = *PairInBox();
    m_position_pair = pair;
    // m_saving stays true and OK stays disabled; FinishCreate's EndSave ends the save.
    m_position_read.Start<exchanges::BalanceRead>(
        "position-read",
        [query = Services().QueryCoinBalance, pair] {
            TaskRecord task;
            task.bz = pair;
            return query ? query(task) : exchanges::BalanceRead::Read({});
        },
        [this, pair](exchanges::BalanceRead position) { FinishCreate(pair, position); });
    m_position_deadline->start();
    ShowReadState();
}

// Reached from the read's callback or from the deadline timer.
void TaskSettingsDialog::FinishCreate(const TradingPair& pair, const exchanges::BalanceRead& position) {
    ShowReadState();
    if (m_closed) return;
    // From here on, every return leaves OK usable again.
    EndSave();
    // The pair was changed while its position was read: this save is void; "确定" works again.
    if (PairInBox() != pair) return;
    if (!position.readable()) {
        platform::ShowMessageBox(PositionUnreadableMessage(position.failure));
        return;
    }
    // The pair box was left meanwhile: its range is on its way.
    if (m_price_read.Running()) {
        platform::ShowMessageBox(kPriceStillReadingText);
        return;
    }
    // The entries as they are now (the pair is the one read); emptied meanwhile, they are told.
    if (!CheckEntries()) return;
    ReadTaskSettingsControls();
    TaskRecord task = BuildNewTask(SettingsDraft());
    // Dereferenced only after the readable() check above.
    task.rwxx.sl = *position.value;
    ProgramState& state = Globals();
    state.SetSettingsWorkTask(task);
    // Only Added notifies taskSaved and closes; the other outcomes show a message and leave the
    // dialog open.
    switch (CommitNewTask(state, task, m_draw_id)) {
        case CreateOutcome::Duplicate:
            platform::ShowMessageBox(kDuplicateTaskText);
            return;
        case CreateOutcome::StoreFailed:
            platform::ShowMessageBox(kInsertFailedText);
            return;
        case CreateOutcome::Refused:
            platform::ShowMessageBox(kTaskChangesRefusedText);
            return;
        case CreateOutcome::Added:
            // Stored again from `task` as it is after CommitNewTask, whose id is the one reported
            // to taskSaved.
            state.SetSettingsWorkTask(task);
            if (taskSaved) taskSaved(task.rwxx.rwid);
            break;
    }
    RefreshTaskGrid();
    accept();
}

void TaskSettingsDialog::FinishModify() {
    // EndSave runs first, so a failed commit leaves OK working for another try.
    EndSave();
    ProgramState& state = Globals();
    ReadTaskSettingsControls();
    TaskRecord task = state.SettingsWorkTask();
    // The draft is applied to the copy stored by FillTaskSettingsControls, not to a fresh record.
    ApplyDraftToModifiedTask(SettingsDraft(), task);
    state.SetSettingsWorkTask(task);
    // A task that is no longer in TaskList is not written; the dialog closes.
    switch (CommitModifiedTask(state, task)) {
        case ModifyOutcome::StoreFailed:
            platform::ShowMessageBox(kUpdateFailedText);
            return;
        case ModifyOutcome::Refused:
            platform::ShowMessageBox(kTaskChangesRefusedText);
            return;
        case ModifyOutcome::Replaced:
            if (taskSaved) taskSaved(task.rwxx.rwid);
            break;
        // Missing closes the dialog like Replaced but without calling taskSaved.
        case ModifyOutcome::Missing:
            break;
    }
    RefreshTaskGrid();
    accept();
}

void OpenTaskSettingsWindow(QWidget* parent, const std::string& mode,
                            std::function<void(int32_t rwid)> saved) {
    // A stack object: exec blocks until done(), which has cancelled both reads, and the dialog is
    // destroyed on return.
    TaskSettingsDialog dialog(mode, parent);
    dialog.taskSaved = std::move(saved);
    dialog.InitTaskSettingsWindow();
    dialog.exec();
}

}  // namespace vantorel
