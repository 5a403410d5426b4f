#include "platform/WavePlayer.h"

#include <QDir>
#include <QSoundEffect>
#include <QUrl>

namespace atalaya {

namespace {
const QString kStartFileName = QStringLiteral("sininternet.wav");
}

WavePlayer::WavePlayer(QObject* parent) : QObject(parent), fileName_(kStartFileName) {}

// The sound output goes with the player; a sound still playing stops.
WavePlayer::~WavePlayer() = default;

QString WavePlayer::fileName() const { return fileName_; }

void WavePlayer::setFileName(const QString& name) { fileName_ = name; }

void WavePlayer::play() {
    // The sound output is made at the first play, so a player that never plays costs nothing.
    if (!effect_) effect_ = std::make_unique<QSoundEffect>();
    const QString path = QDir::current().absoluteFilePath(fileName_);
    const QUrl source = QUrl::fromLocalFile(path);
    effect_->stop();  // a sound still playing is replaced
    if (effect_->source() != source) effect_->setSource(source);
    effect_->play();  // asynchronous: plays once loaded, silent where no output exists
    ++playCount_;
    lastPlayed_ = fileName_;
    lastPlayedPath_ = path;
}

int WavePlayer::playCount() const { return playCount_; }
QString WavePlayer::lastPlayed() const { return lastPlayed_; }
QString WavePlayer::lastPlayedPath() const { return lastPlayedPath_; }

}  // namespace atalaya
