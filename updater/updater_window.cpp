#include "updater/updater_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <future>
#include <thread>

#include "platform/message_box.h"
#include "platform/message_pump.h"

namespace updater {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The banner: the program's name over a blue band (530 x 146, shown scaled into its frame).
QPixmap MakeBanner() {
    QPixmap picture(530, 146);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, 530, 146);
    band.setColorAt(0, QColor(18, 52, 104));
    band.setColorAt(1, QColor(32, 120, 186));
    p.fillRect(picture.rect(), band);
    p.setPen(QPen(QColor(255, 255, 255, 60), 3));
    for (int i = 0; i < 6; ++i) p.drawLine(300 + i * 40, 146, 420 + i * 40, 0);
    p.setPen(Qt::white);
    QFont title = p.font();
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(28, 18, 480, 64), Qt::AlignLeft | Qt::AlignVCenter, "Vantorel 在线更新");
    QFont sub = p.font();
    sub.setPixelSize(24);
    sub.setBold(false);
    p.setFont(sub);
    p.drawText(QRect(30, 86, 480, 40), Qt::AlignLeft | Qt::AlignVCenter, "Rangefold · Omniflex");
    return picture;
}

// Row icons: 0 listed (a blue dot), 1 installed (a green tick), 2 not installed (a red cross).
QIcon RowIconPicture(RowIcon icon) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
        case RowIcon::kListed:
            p.setBrush(QColor(40, 110, 200));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(3, 3, 10, 10));
            break;
        case RowIcon::kInstalled:
            p.setPen(QPen(QColor(30, 150, 60), 2.5));
            p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
            break;
        case RowIcon::kNotInstalled:
            p.setPen(QPen(QColor(200, 40, 40), 2.5));
            p.drawLine(QPointF(4, 4), QPointF(12, 12));
            p.drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
    }
    return QIcon(picture);
}

bool OnUiThread() { return QThread::currentThread() == qApp->thread(); }

}  // namespace

UpdaterWindow::UpdaterWindow(UpdaterContext context, UpdaterWindowOptions options, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)), m_options(std::move(options)) {
    setWindowTitle(kUpdaterWindowTitle);
    setGeometry(50, 50, 570, 460);
    setFixedWidth(570);

    m_banner = new QLabel(this);
    m_banner->setObjectName("图片框1");
    m_banner->setGeometry(2, 3, 558, 80);
    m_banner->setPixmap(MakeBanner());
    m_banner->setScaledContents(true);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName("进度_显示副");
    m_progress->setGeometry(1, 86, 560, 24);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    m_viewButton = new QPushButton("查看新版本内容", this);
    m_viewButton->setObjectName("按钮_查看");
    m_viewButton->setGeometry(136, 122, 136, 40);
    connect(m_viewButton, &QPushButton::clicked, this, [this] { HandleViewNotesClick(); });

    m_updateButton = new QPushButton("立即更新", this);
    m_updateButton->setObjectName("按钮_更新");
    m_updateButton->setGeometry(288, 122, 136, 40);
    connect(m_updateButton, &QPushButton::clicked, this, [this] { HandleUpdateNowClick(); });

    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName("编辑框_新版本");
    m_notes->setGeometry(8, 162, 546, 257);
    m_notes->setReadOnly(true);

    m_list = new QTreeWidget(this);
    m_list->setObjectName("超级_显示");
    m_list->setGeometry(8, 162, 546, 257);
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({"更新列表", "文件MD5", "文件直链"});
    m_list->header()->setMinimumSectionSize(0);
    m_list->header()->setStretchLastSection(false);
    m_list->setColumnWidth(0, 310);
    m_list->setColumnWidth(1, 230);
    m_list->setColumnWidth(2, 0);  // keeps each row's address; widening it by hand shows it

    m_status = new QLabel(Q(kClientFinishingText), this);
    m_status->setObjectName("标签_状态");
    m_status->setGeometry(8, 162, 546, 257);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setAutoFillBackground(true);
    m_status->hide();

    // Downloads and every other temporary go to the staging folder inside the program folder,
    // which the start first clears of what a killed run left.
    m_context.download_folder = OpenStaging(m_context.program_folder);
    if (m_options.selfUpdateHooks.windowTitle.empty())
        m_options.selfUpdateHooks.windowTitle = kUpdaterWindowTitle;
}

UpdaterWindow::~UpdaterWindow() {
    // Downloads first: a worker waiting for one is then released; then the workers themselves
    // (a question a worker waits on ends with the stop).
    m_downloads.StopAll();
    m_clientThread.RequestStop();
    m_selfThread.RequestStop();
    m_listThread.RequestStop();
    m_notesThread.RequestStop();
    m_clientThread.Stop();
    m_selfThread.Stop();
    m_listThread.Stop();
    m_notesThread.Stop();
    CloseStaging(m_context.program_folder);
}

bool UpdaterWindow::WorkersRunning() const {
    return !m_clientPhaseOver || m_clientThread.Running() || m_listThread.Running() || m_selfThread.Running();
}

std::vector<std::string> UpdaterWindow::TimedMessages() const {
    std::lock_guard lock(m_timedMutex);
    return m_timed;
}

void UpdaterWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_prepared) {
        m_prepared = true;
        PrepareUpdaterWindow();
    }
}

void UpdaterWindow::closeEvent(QCloseEvent* event) {
    // A download in flight is cut, so a wait of the install ends and the program with it.
    m_downloads.StopAll();
    QWidget::closeEvent(event);
}

void UpdaterWindow::PrepareUpdaterWindow() {
    m_notes->hide();
    m_updateButton->setEnabled(false);
    // The client is gone before anything is asked or replaced.
    m_clientThread.Start("client-stop", [this] {
        // What the start could not put back is said before anything else; installs wait for it.
        const std::vector<NotPutBack> pending = PendingPutBacks(m_context.program_folder);
        if (!pending.empty()) ShowUpdateMessage(kPendingPutBackMessage + NotPutBackLines(pending));
        const std::vector<pid_t> clients =
            FindProcessIdsByName(m_context.program_folder, m_context.main_program_name);
        const ClientStopResult result =
            clients.empty() ? ClientStopResult::kNone
                            : EndClientProcesses(clients, m_context.program_folder,
                                                 m_context.main_program_name, m_options.clientStop, *this);
        if (result == ClientStopResult::kStillRunning) ShowUpdateMessage(kClientStillRunningMessage);
        if (result == ClientStopResult::kCancelled || result == ClientStopResult::kStillRunning) {
            m_clientPhaseOver = true;
            return;
        }
        OnUi([this] {
            StartWorkers();
            m_clientPhaseOver = true;
        });
    });
}

void UpdaterWindow::StartWorkers() {
    if (m_options.selfUpdate) {
        m_selfThread.Start("self-update", [this] {
            RunSelfUpdate(m_context, *this, m_downloads, m_gate, m_options.selfUpdateHooks);
        });
    }
    m_listThread.Start("update-list", [this] { RequestUpdateList(m_context, *this); });
}

void UpdaterWindow::HandleUpdateNowClick() {
    if (m_updateButton->text() != "立即更新") return;
    // The self-update waits for the install and its question; a begun self-update keeps it out.
    if (!m_gate.TryBeginFolderUpdate()) return;
    struct GateHeld {
        InstallGate& gate;
        ~GateHeld() { gate.EndFolderUpdate(); }
    } held{m_gate};
    const FolderUpdateResult result = RunFolderUpdate(m_context, *this, m_rows, m_downloads);
    if (result == FolderUpdateResult::kInstalled && OfferClientStart(m_context, *this)) {
        if (m_options.quit) {
            m_options.quit();
        } else {
            qApp->quit();
        }
    }
}

void UpdaterWindow::HandleViewNotesClick() {
    if (m_viewButton->text() == "查看新版本内容") {
        // The query runs on its own thread; the answer replaces the text when it comes.
        m_notes->clear();
        if (!m_notesThread.Running()) {
            m_notesThread.Start("release-notes", [this] {
                const std::string text = FetchReleaseNotes(m_context);
                if (!platform::StopRequested()) OnUi([this, text] { m_notes->setPlainText(Q(text)); });
            });
        }
        m_notes->show();
        m_list->hide();
        m_viewButton->setText("返回更新列表");
    } else {
        m_viewButton->setText("查看新版本内容");
        m_notes->hide();
        m_list->show();
    }
}

void UpdaterWindow::OnUi(std::function<void()> work) {
    if (OnUiThread()) {
        work();
    } else {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    }
}

bool UpdaterWindow::AskOnUi(std::function<bool()> question) {
    if (OnUiThread()) return question();
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    QMetaObject::invokeMethod(
        this, [answer, question = std::move(question)] { answer->set_value(question()); },
        Qt::QueuedConnection);
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (platform::StopRequested() || m_terminating) return false;
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return false;  // the question was dropped unasked: the program is ending
    }
}

bool UpdaterWindow::Ask(const QuestionCall& call) {
    if (m_terminating) return false;
    bool answer = false;
    if (m_options.ask) {
        answer = m_options.ask(call);
    } else {
        QMessageBox box(call.yesNo ? QMessageBox::NoIcon : QMessageBox::Information, Q(call.title),
                        Q(call.text), QMessageBox::NoButton, this);
        box.setTextFormat(Qt::PlainText);
        if (call.yesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(call.preselected == Preselected::kNo ? QMessageBox::No : QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            answer = box.exec() == QMessageBox::Yes;
        } else {
            box.setStandardButtons(QMessageBox::Ok);
            answer = box.exec() == QMessageBox::Ok;
        }
    }
    // A box closed by Terminate answers nothing.
    return answer && !m_terminating;
}

void UpdaterWindow::Terminate() {
    if (m_terminating.exchange(true)) return;
    // Downloads first, so a wait for one returns; the workers see their stop at their next wait.
    m_downloads.StopAll();
    m_clientThread.RequestStop();
    m_selfThread.RequestStop();
    m_listThread.RequestStop();
    m_notesThread.RequestStop();
    // Every box ends its own event loop as it closes.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == this || !widget->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            dialog->done(QDialog::Rejected);
        } else {
            widget->close();
        }
    }
    close();
}

void UpdaterWindow::ShowUpdateMessage(const std::string& text) {
    // From a worker the box is shown by the UI thread later; the worker goes on.
    if (!m_terminating) platform::ShowMessageBox(text, "温馨提示");
}

void UpdaterWindow::AddListRow(const UpdateListRow& row) {
    OnUi([this, row] {
        m_rows.push_back(row);
        auto* item = new QTreeWidgetItem(m_list, {Q(row.path_name), Q(row.md5), Q(row.url)});
        item->setIcon(0, RowIconPicture(RowIcon::kListed));
    });
}

void UpdaterWindow::SetUpdateButtonEnabled(bool enabled) {
    OnUi([this, enabled] {
        m_buttonWanted = enabled;
        if (!m_shrunk) m_updateButton->setEnabled(enabled);
    });
}

void UpdaterWindow::SetProgress(int percent) {
    OnUi([this, percent] { m_progress->setValue(percent); });
}

void UpdaterWindow::SetUpdateButtonCaption(const std::string& caption) {
    OnUi([this, caption] {
        m_updateButton->setText(Q(caption));
        // "更新中..." and the end captions leave the button enabled and inert.
        m_buttonWanted = true;
        if (!m_shrunk) m_updateButton->setEnabled(true);
    });
}

void UpdaterWindow::SetRowIcon(int row, RowIcon icon) {
    OnUi([this, row, icon] {
        if (QTreeWidgetItem* item = m_list->topLevelItem(row)) item->setIcon(0, RowIconPicture(icon));
        m_list->viewport()->update();
    });
}

bool UpdaterWindow::AskYesNo(const std::string& text, Preselected preselected) {
    return AskOnUi([this, call = QuestionCall{text, "温馨提示", true, preselected}] { return Ask(call); });
}

bool UpdaterWindow::AskConsent(const std::string& text) {
    return AskOnUi(
        [this, call = QuestionCall{text, "友情提醒", false, Preselected::kYes}] { return Ask(call); });
}

void UpdaterWindow::ShowTimedMessage(const std::string& text, bool error, int timeoutMs) {
    {
        std::lock_guard lock(m_timedMutex);
        m_timed.push_back(text);
    }
    OnUi([this, text, error, timeoutMs] {
        if (m_terminating) return;
        auto* box = new QMessageBox(error ? QMessageBox::Critical : QMessageBox::Information, "友情提醒",
                                    Q(text), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        QTimer::singleShot(timeoutMs, box, &QMessageBox::close);
    });
}

void UpdaterWindow::ShrinkToBanner() {
    OnUi([this] {
        m_shrunk = true;
        m_updateButton->setEnabled(false);
        resize(width(), 138);
    });
}

void UpdaterWindow::RestoreFromBanner() {
    OnUi([this] {
        m_shrunk = false;
        resize(width(), 460);
        m_updateButton->setEnabled(m_buttonWanted);
    });
}

void UpdaterWindow::ShowClientFinishing(bool finishing) {
    OnUi([this, finishing] {
        m_status->setVisible(finishing);
        if (finishing) m_status->raise();
    });
}

}  // namespace updater
