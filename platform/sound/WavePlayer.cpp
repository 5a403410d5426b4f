#include "platform/sound/WavePlayer.h"

#include "platform/sound/WaveFile.h"

#include <QDir>
#include <QSoundEffect>
#include <QUrl>

#include <algorithm>

namespace atalaya {

namespace {

const QString kStartFileName = QStringLiteral("sininternet.wav");

// Qt's sample loader reads the sound from this URL on its own thread. It is given the bytes
// that were checked, never the file itself, which may change or vanish in the meantime.
QUrl waveUrl(const QByteArray& wave) {
    return QUrl(QStringLiteral("data:audio/wav;base64,") + QString::fromLatin1(wave.toBase64()));
}

}  // namespace

WavePlayer::WavePlayer(QObject* parent) : QObject(parent), fileName_(kStartFileName) {}

// The sound output goes with the player; a sound still playing stops. A sound still loading
// is waited for, and it loads: only checked files are handed over.
WavePlayer::~WavePlayer() = default;

QString WavePlayer::fileName() const { return fileName_; }

void WavePlayer::setFileName(const QString& name) { fileName_ = name; }

void WavePlayer::play() {
    const QString path = QDir::current().absoluteFilePath(fileName_);
    ++playCount_;
    lastPlayed_ = fileName_;
    lastPlayedPath_ = path;
    for (Sound& sound : sounds_) sound.effect->stop();  // a sound still playing is replaced

    // Qt's loader never finishes a file that ends before its header says (it waits for more
    // bytes), and every later change of source then waits on it for ever. So a file is
    // checked first and only a sound in plain form is handed over.
    const std::optional<WaveFile> wave = WaveFile::read(path);
    if (!wave) return;
    soundFor(*wave).play();  // asynchronous: plays once loaded, silent where no output exists
}

int WavePlayer::playCount() const { return playCount_; }
QString WavePlayer::lastPlayed() const { return lastPlayed_; }
QString WavePlayer::lastPlayedPath() const { return lastPlayedPath_; }

bool WavePlayer::isPlaying() const {
    return std::any_of(sounds_.begin(), sounds_.end(), [](const Sound& s) { return s.effect->isPlaying(); });
}

// One effect per sound, each given its source once: changing an effect's source releases its
// sample, and Qt's loader waits in there until every sample still loading is read.
QSoundEffect& WavePlayer::soundFor(const WaveFile& wave) {
    const auto kept = std::find_if(sounds_.begin(), sounds_.end(),
                                   [&](const Sound& s) { return s.wave == wave.bytes(); });
    if (kept != sounds_.end()) {
        std::rotate(kept, kept + 1, sounds_.end());
        return *sounds_.back().effect;
    }
    dropOldSounds();
    Sound sound{wave.bytes(), std::make_unique<QSoundEffect>()};
    sound.effect->setSource(waveUrl(sound.wave));
    sounds_.push_back(std::move(sound));
    return *sounds_.back().effect;
}

bool WavePlayer::isLoading() const {
    return std::any_of(sounds_.begin(), sounds_.end(),
                       [](const Sound& s) { return s.effect->status() == QSoundEffect::Loading; });
}

// Keeps room for one more sound. An effect is let go only while no sound is loading, since
// its release would wait for the loading one; until then one more is kept.
void WavePlayer::dropOldSounds() {
    if (isLoading()) return;
    while (sounds_.size() >= kKeptSounds) sounds_.erase(sounds_.begin());
}

}  // namespace atalaya
