#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class QSystemTrayIcon;

namespace atalaya {

// Notification-area icon with 16 animated frames. Without a notification area the
// icon keeps its state without showing, and the program runs on.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint32_t kStartAnimateIntervalMs = 100;

    TrayIcon(const QString& tip, QObject* parent = nullptr);
    ~TrayIcon() override;

    QString tip() const;

    bool animate() const;
    void setAnimate(bool on);

    std::uint32_t animateInterval() const;
    void setAnimateInterval(std::uint32_t ms);

    int imageIndex() const;
    int frameCount() const;

    QString balloonHint() const;
    QString balloonTitle() const;

    void hide();
    bool shown() const;

    // Moves to the next frame at once (what the animation timer does); also for tests.
    void nextFrame();

private:
    void showFrame();

    QString tip_;
    QList<QPixmap> frames_;
    QTimer timer_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::uint32_t animateIntervalMs_ = kStartAnimateIntervalMs;
    int imageIndex_ = 0;
    bool animate_ = false;
    bool hidden_ = false;
};

}  // namespace atalaya
