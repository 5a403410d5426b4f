#pragma once

#include <QWidget>

#include <functional>

namespace atalaya {

// Horizontal slider over whole seconds 0..1800 with two bound handlers:
// - onChange runs on every change of value, whether made by code or by the user;
// - onChanged runs when a user interaction ends (thumb released, key handled, ruler
//   click released), whether or not the value changed.
// User input is entered through the event guard, so an exception from a handler is
// logged and goes no further.
class Slider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinValue = 0, kMaxValue = 1800, kIncrement = 10;

    // The value is set before any handler is bound.
    explicit Slider(QWidget* parent = nullptr, int value = 0);

    int value() const;

    // Clamps to kMinValue..kMaxValue and moves the thumb. Only when the value changed does
    // it run onChange before returning (its exceptions leave setValue); never runs onChanged.
    void setValue(int v);

    std::function<void()> onChange;
    std::function<void()> onChanged;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int value_ = kMinValue;
};

}  // namespace atalaya
