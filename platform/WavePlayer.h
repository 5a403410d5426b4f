#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSoundEffect;

namespace atalaya {

// Asynchronous WAV playback. Silent and harmless where no sound output exists.
class WavePlayer : public QObject {
    Q_OBJECT
public:
    explicit WavePlayer(QObject* parent = nullptr);
    ~WavePlayer() override;

    QString fileName() const;
    void setFileName(const QString& name);

    // Starts the file named by fileName() (a relative name from the current folder) and
    // returns at once; a sound still playing is replaced.
    void play();

    int playCount() const;
    QString lastPlayed() const;       // the name as given
    QString lastPlayedPath() const;   // the file it named, resolved from the current folder

private:
    QString fileName_;
    QString lastPlayed_;
    QString lastPlayedPath_;
    int playCount_ = 0;
    std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace atalaya
