#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

namespace atalaya {

// Horizontal slider over whole seconds 0..1800 with two bound handlers:
// - onChange runs on every change of value, whether made by code or by the user;
// - onChanged runs when a user interaction ends (thumb released, key handled, ruler
//   click released), whether or not the value changed.
// User input is entered through the event guard, so an exception from a handler is
// logged and goes no further.
//
// The user's means: dragging the thumb with the left button (smooth, no snapping);
// with no Shift, Ctrl or Alt held, Home and End go to the ends of the range and Right and
// Left step onto the next multiple of kIncrement in their direction; a left click on the
// ruler beside the thumb steps towards the click, again and again while the button is held.
class Slider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinValue = 0, kMaxValue = 1800, kIncrement = 10;

    static constexpr int kThumbWidthPx = 11;
    static constexpr int kThumbHeightPx = 18;
    static constexpr int kGrooveHeightPx = 4;
    static constexpr int kRulerDelayMs = 400;   // a held ruler click: first repeat
    static constexpr int kRulerRepeatMs = 80;   // then one step per period

    // The value is set before any handler is bound.
    explicit Slider(QWidget* parent = nullptr, int value = 0);

    int value() const;

    // Clamps to kMinValue..kMaxValue and moves the thumb. Only when the value changed does
    // it run onChange before returning (its exceptions leave setValue); never runs onChanged.
    void setValue(int v);

    std::function<void()> onChange;    // every change of value, by code or by the user
    std::function<void()> onChanged;   // a user interaction ended

    // Geometry of the thumb: where it stands for a value, and where it stands now. Each
    // pixel of the ruler is kMaxValue / (width - kThumbWidthPx) seconds.
    int thumbLeftFor(int value) const;
    QRect thumbRect() const;
    // The value whose thumb starts at the given pixel, clamped to the range.
    int valueForThumbLeft(int leftPx) const;

    // The next multiple of kIncrement above (direction > 0) or below value, within range.
    static int stepFrom(int value, int direction);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Interaction { None, Drag, Ruler };

    int rulerPx() const;  // pixels over which the thumb's left edge travels
    void endInteraction();  // onChanged, whether or not the value changed
    void rulerStep();
    void rulerRepeat();

    int value_ = kMinValue;
    Interaction interaction_ = Interaction::None;
    int grabOffsetPx_ = 0;      // drag: where in the thumb the press landed
    int rulerTargetX_ = 0;      // ruler: where the button is held
    int rulerDirection_ = 0;    // ruler: +1 towards the maximum, -1 towards the minimum
    QTimer rulerTimer_;         // ruler: repeats the step while the button is held
};

}  // namespace atalaya
