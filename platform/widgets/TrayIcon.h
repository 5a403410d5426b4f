#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class QSystemTrayIcon;

namespace atalaya {

// Notification-area icon with 16 animated frames. Without a notification area the
// icon keeps its state without showing, and the program runs on; a notification area
// that appears later, or starts again, gets the icon.
//
// The animation costs nothing that nobody sees: its timer runs only while the icon sits
// in a notification area. Otherwise the frame follows the clock (as if the timer ran),
// so that the right frame shows once a notification area appears. A frame is never
// shown for less than kShortestFramePeriodMs, the granularity of a desktop timer; the
// frame time asked for is kept as it was given.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint32_t kStartAnimateIntervalMs = 100;
    static constexpr int kShortestFramePeriodMs = 16;
    static constexpr int kHostCheckMs = 2000;

    TrayIcon(const QString& tip, QObject* parent = nullptr);
    ~TrayIcon() override;

    QString tip() const;

    bool animate() const;
    void setAnimate(bool on);

    std::uint32_t animateInterval() const;
    void setAnimateInterval(std::uint32_t ms);

    // The time a frame actually shows: the frame time, never under kShortestFramePeriodMs.
    int framePeriodMs() const;

    int imageIndex() const;
    int frameCount() const;

    QString balloonHint() const;
    QString balloonTitle() const;

    void hide();
    bool shown() const;

    // Whether the icon sits in a notification area (as of the last check).
    bool inNotificationArea() const;
    // Whether the animation timer runs, and its period (0 while it does not run).
    bool animationTimerActive() const;
    int animationTimerIntervalMs() const;
    // The icon's place on the screen; empty while it is in no notification area.
    QRect geometry() const;
    // The icon handed to the notification area for the current frame.
    QIcon shownIcon() const;
    // How often the 16 frame icons were made (once per notification-area icon size).
    int iconSetsMade() const;

    // Looks for a notification area now (what the slow check does); also for tests.
    void checkNotificationArea();

    // Moves to the next frame at once (what the animation timer does); also for tests.
    void nextFrame();

private:
    int clockIndex() const;
    void rebase(int index);
    void runTimer();
    void buildIcons(QSize size);
    void showFrame();
    void showIndex(int index);

    QString tip_;
    QList<QPixmap> frames_;
    QList<QIcon> icons_;  // one per frame, at the notification area's size
    QSize iconSize_;
    int iconSetsMade_ = 0;
    QTimer timer_;
    QTimer hostCheck_;
    QElapsedTimer since_;  // time since baseIndex_ was shown (or would have been)
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::uint32_t animateIntervalMs_ = kStartAnimateIntervalMs;
    int baseIndex_ = 0;
    int shownIndex_ = -1;
    bool animate_ = false;
    bool hidden_ = false;
    bool inArea_ = false;
};

}  // namespace atalaya
