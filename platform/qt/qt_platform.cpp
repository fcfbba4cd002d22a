/*
 * Fills the platform's hooks with Qt versions. InstallQtPlatform creates the message pump and
 * passes it, a queued-call UI poster, a QMessageBox shower, a sound player and a desktop opener to
 * their setters. UninstallQtPlatform clears them in reverse order and then destroys the pump. The
 * pump is owned at file level, so the raw pointer given to SetMessagePump stays valid until
 * uninstall. Sounds are played through a function looked up once in a separately loaded program
 * part.
 */
#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/qt/program_part.h"
#include "platform/qt/qt_message_pump.h"
#include "platform/sound.h"
#include "platform/ui_post.h"

namespace platform {
namespace {

std::unique_ptr<QtMessagePump> g_pump;

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Question: return QMessageBox::Question;
        case MessageIcon::Warning: return QMessageBox::Warning;
        case MessageIcon::Stop: return QMessageBox::Critical;
        case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// The box is parented to the active window, if there is one, and runs modally; any result other
// than Cancel, Yes or No becomes Ok.
MessageAnswer ShowQtBox(const MessageBoxCall& call) {
    QMessageBox box(ToQtIcon(call.icon), QString::fromStdString(call.title), QString::fromStdString(call.text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    // Texts carry what users and exchanges typed: "<b>" is shown, never rendered.
    box.setTextFormat(Qt::PlainText);
    switch (call.buttons) {
        case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case MessageButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel: return MessageAnswer::Cancel;
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        default: return MessageAnswer::Ok;
    }
}

// The sound part's player, loaded with the first sound; nullptr (said once) when it cannot be.
using PlaySoundFunction = void (*)(const char* path);
// The static's initializer runs once, so the lookup and its one stderr line happen on the first
// sound only; a nullptr result is kept, and later sounds then do nothing.
PlaySoundFunction SoundPart() {
    static const PlaySoundFunction play = [] {
        std::string error;
        auto* function = reinterpret_cast<PlaySoundFunction>(
            ProgramPartFunction("vantorel_sound", "VantorelPlaySoundFile", &error));
        if (function == nullptr) std::fprintf(stderr, "vantorel: no sound: %s\n", error.c_str());
        return function;
    }();
    return play;
}

}  // namespace

void InstallQtPlatform() {
    g_pump = std::make_unique<QtMessagePump>();
    SetMessagePump(g_pump.get());
    SetUiPoster([](std::function<void()> work) {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    });
    // message_box.cpp calls it on the UI thread only (other threads' boxes are posted there).
    SetMessageBoxShower(&ShowQtBox);
    SetSoundPlayer([](const std::string& path) {
        const QString file = QString::fromStdString(path);
        // The file check, the part's first load and the call to the player all run on the UI
        // thread.
        PostToUi([file] {
            if (!QFileInfo::exists(file)) return;  // a missing file plays nothing
            if (const PlaySoundFunction play = SoundPart()) play(file.toUtf8().constData());
        });
    });
    SetDesktopOpener([](const std::string& target) {
        const QString text = QString::fromStdString(target);
        const QUrl url = text.contains("://") ? QUrl(text) : QUrl::fromLocalFile(text);
        return QDesktopServices::openUrl(url);
    });
}

// The hooks are cleared before the pump is destroyed, so none is left pointing at it.
void UninstallQtPlatform() {
    SetDesktopOpener(nullptr);
    SetSoundPlayer(nullptr);
    SetMessageBoxShower(nullptr);
    SetUiPoster(nullptr);
    SetMessagePump(nullptr);
    g_pump.reset();
}

}  // namespace platform
