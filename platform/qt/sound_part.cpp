// The sound part (libvantorel_sound.so): mp3 playback on Qt Multimedia, which with its audio
// back ends is a large set of libraries the client loads only when the first sound plays.

#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QString>
#include <QtGlobal>
#include <QUrl>

namespace {

// One player for the whole run; a second sound replaces the first, as MP3 playback did.
QMediaPlayer* Player() {
    static QMediaPlayer* player = [] {
        auto* p = new QMediaPlayer(qApp);
        p->setAudioOutput(new QAudioOutput(p));
        return p;
    }();
    return player;
}

}  // namespace

// Starts playing the file (a UTF-8 path) and returns at once. UI thread only.
extern "C" Q_DECL_EXPORT void VantorelPlaySoundFile(const char* path) {
    Player()->setSource(QUrl::fromLocalFile(QString::fromUtf8(path)));
    Player()->play();
}
