#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSoundEffect;

namespace atalaya {

class WaveFile;

// Asynchronous WAV playback. Silent and harmless where no sound output exists, and where the
// file named is missing or is no sound we can play: such a file is not played, and nothing
// waits on it.
class WavePlayer : public QObject {
    Q_OBJECT
public:
    // Sounds kept ready for the next play; the watchdog alternates between two.
    static constexpr std::size_t kKeptSounds = 4;

    explicit WavePlayer(QObject* parent = nullptr);
    ~WavePlayer() override;

    QString fileName() const;
    void setFileName(const QString& name);

    // Starts the file named by fileName() (a relative name from the current folder) and
    // returns at once; a sound still playing is replaced, by silence when the file cannot be
    // played.
    void play();

    int playCount() const;
    QString lastPlayed() const;       // the name as given
    QString lastPlayedPath() const;   // the file it named, resolved from the current folder

    // True while the sound of the last play is loading or playing; false from a play whose
    // file could not be played.
    bool isPlaying() const;
    // True while a sound is still being loaded by the sound output's own thread.
    bool isLoading() const;

private:
    struct Sound {
        QByteArray wave;  // the checked file it plays
        std::unique_ptr<QSoundEffect> effect;
    };

    QSoundEffect& soundFor(const WaveFile& wave);
    void dropOldSounds();

    QString fileName_;
    QString lastPlayed_;
    QString lastPlayedPath_;
    int playCount_ = 0;
    std::vector<Sound> sounds_;  // the least recently played first
};

}  // namespace atalaya
