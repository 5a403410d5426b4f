#pragma once

#include "platform/core/Units.h"

#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace atalaya {

// 16x16 frame animation: while active it shows the next frame every 1000 div speed ms.
class BmpAnimator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameSize = 16;
    static constexpr int kStartSpeed = 1;

    explicit BmpAnimator(QWidget* parent = nullptr);

    bool active() const;
    void setActive(bool on);

    int speed() const;
    void setSpeed(int framesPerSecond);

    int frameIndex() const;
    int frameCount() const;

    // Moves to the next frame at once (what the animation timer does); also for tests.
    void nextFrame();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int frameIntervalMs() const;
    void runTimer();

    QList<QPixmap> frames_;
    QTimer timer_;
    int speed_ = kStartSpeed;
    int frameIndex_ = 0;
    bool active_ = false;
};

}  // namespace atalaya
