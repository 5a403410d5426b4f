#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

namespace atalaya {

// Round LED on a transparent background. Lit it shows its colour; unlit it shows the
// colour darkened to a third in each of red, green and blue, with the alpha unchanged.
class Led : public QWidget {
    Q_OBJECT
public:
    static constexpr std::uint32_t kStartColor = 0x7FFFFFFF;
    static constexpr int kUnlitDivisor = 3;

    explicit Led(QWidget* parent = nullptr);

    std::uint32_t color() const;
    void setColor(std::uint32_t argb);

    bool value() const;
    void setValue(bool lit);

    QColor shownColor() const;

    // A left click runs it through atalaya::dispatch.
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap renderFace() const;

    // The disc as drawn, unlit and lit, for the colour in force: the tick blinks the LED
    // twice a second and a blink only copies the picture.
    std::array<QPixmap, 2> faces_;
    std::uint32_t argb_ = kStartColor;
    bool lit_ = false;
    bool pressed_ = false;
};

}  // namespace atalaya
