/*
 * Horizontal slider over whole seconds, drawn as a groove, a filled part, a tick row and a thumb,
 * and driven by mouse and keys. The value is mapped to the thumb's left edge and back by integer
 * rounding over rulerPx. A press starts a Drag (on the thumb) or a Ruler interaction (beside it).
 * A Ruler steps once at once, then rulerTimer_ repeats the step after kRulerDelayMs and every
 * kRulerRepeatMs. User changes go through dispatch. endInteraction resets the state, stops the
 * timer and runs onChanged.
 */
#include "platform/widgets/Slider.h"

#include "platform/core/EventGuard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace atalaya {

namespace {

constexpr int kTickEverySeconds = 300;  // a tick mark every five minutes
constexpr int kTickLengthPx = 3;
constexpr int kPreferredWidthPx = 200;
constexpr int kPreferredHeightPx = 24;
constexpr int kThumbRadiusPx = 2;

int clampValue(int v) {
    return std::clamp(v, Slider::kMinValue, Slider::kMaxValue);
}

}  // namespace

// The value is clamped and stored directly, so construction never runs onChange.
Slider::Slider(QWidget* parent, int value) : QWidget(parent), value_(clampValue(value)) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rulerTimer_.setParent(this);
    rulerTimer_.setObjectName(QStringLiteral("rulerRepeat"));
    connect(&rulerTimer_, &QTimer::timeout, this, [this] { rulerRepeat(); });
}

int Slider::value() const {
    return value_;
}

void Slider::setValue(int v) {
    const int clamped = clampValue(v);
    if (clamped == value_) return;
    value_ = clamped;
    update();
    // onChange runs after the repaint is queued, and only when the clamped value differs.
    if (onChange) onChange();
}

int Slider::stepFrom(int value, int direction) {
    // Upwards, 1795 gives 1800 and 1800 gives 1810, which is clamped to 1800.
    if (direction > 0) return clampValue((value / kIncrement + 1) * kIncrement);
    // Downwards, 1795 gives 1790, 1790 gives 1780, and 0 gives -10, which is clamped to 0.
    const int below = value % kIncrement == 0 ? value - kIncrement : value - value % kIncrement;
    return clampValue(below);
}

int Slider::rulerPx() const {
    // At least 1, so valueForThumbLeft never divides by zero on a narrow widget.
    return std::max(1, width() - kThumbWidthPx);
}

int Slider::thumbLeftFor(int value) const {
    const long long px = rulerPx();
    // The result is rounded to the nearest pixel. With width 211, px is 200, so value 900 gives
    // (180000 + 900) / 1800 = 100.
    return static_cast<int>((clampValue(value) * px + kMaxValue / 2) / kMaxValue);
}

int Slider::valueForThumbLeft(int leftPx) const {
    const long long px = rulerPx();
    const long long left = std::clamp<long long>(leftPx, 0, px);
    // This inverts thumbLeftFor with rounding: left 100 with px 200 gives (180000 + 100) / 200 =
    // 900.
    return clampValue(static_cast<int>((left * kMaxValue + px / 2) / px));
}

QRect Slider::thumbRect() const {
    return QRect(thumbLeftFor(value_), (height() - kThumbHeightPx) / 2, kThumbWidthPx, kThumbHeightPx);
}

QSize Slider::sizeHint() const {
    return QSize(kPreferredWidthPx, kPreferredHeightPx);
}

QSize Slider::minimumSizeHint() const {
    return QSize(kThumbWidthPx * 3, kThumbHeightPx + 2);
}

void Slider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPalette& pal = palette();
    const int half = kThumbWidthPx / 2;
    const int midY = height() / 2;

    // The groove is inset by half a thumb on each side, so its ends lie under the thumb's centre
    // at 0 and at 1800.
    const QRect groove(half, midY - kGrooveHeightPx / 2, width() - 2 * half, kGrooveHeightPx);
    painter.setPen(pal.color(QPalette::Dark));
    painter.setBrush(pal.color(QPalette::Base));
    painter.drawRect(groove);

    const QRect thumb = thumbRect();
    QRect filled = groove;
    filled.setRight(thumb.center().x());
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid));
    painter.drawRect(filled);

    painter.setPen(pal.color(QPalette::Mid));
    for (int s = kMinValue; s <= kMaxValue; s += kTickEverySeconds) {
        // Ticks stand under the thumb's centre for every 300 s, which gives seven over 0..1800.
        const int x = thumbLeftFor(s) + half;
        painter.drawLine(x, height() - 1 - kTickLengthPx, x, height() - 1);
    }

    painter.setPen(hasFocus() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Shadow));
    painter.setBrush(interaction_ == Interaction::Drag ? pal.color(QPalette::Midlight)
                                                       : pal.color(QPalette::Button));
    painter.drawRoundedRect(QRectF(thumb).adjusted(0.5, 0.5, -0.5, -0.5), kThumbRadiusPx, kThumbRadiusPx);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void Slider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // A release that went elsewhere (a modal box opened meanwhile) still ended that one.
    if (interaction_ != Interaction::None) endInteraction();
    const int x = event->position().toPoint().x();
    const int left = thumbLeftFor(value_);
    // Only the horizontal position decides whether the press hit the thumb.
    if (x >= left && x < left + kThumbWidthPx) {
        interaction_ = Interaction::Drag;
        // The offset keeps the thumb under the same point of the pointer while it is dragged.
        grabOffsetPx_ = x - left;
        update();
        return;
    }
    interaction_ = Interaction::Ruler;
    rulerDirection_ = x < left ? -1 : 1;
    rulerTargetX_ = x;
    // The first step happens on the press itself; rulerRepeat switches the timer to kRulerRepeatMs
    // after the first delay.
    rulerStep();
    rulerTimer_.start(kRulerDelayMs);
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    switch (interaction_) {
    case Interaction::Drag:
        event->accept();
        dispatch([this, x] { setValue(valueForThumbLeft(x - grabOffsetPx_)); });
        break;
    case Interaction::Ruler:
        event->accept();
        // Moving during a ruler hold only moves the target; the next timer step steps towards it.
        rulerTargetX_ = x;
        break;
    case Interaction::None:
        QWidget::mouseMoveEvent(event);
        break;
    }
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || interaction_ == Interaction::None) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (interaction_ == Interaction::Drag) {
        const int x = event->position().toPoint().x();
        // The release position is applied before endInteraction, so onChanged sees the final
        // value.
        dispatch([this, x] { setValue(valueForThumbLeft(x - grabOffsetPx_)); });
    }
    endInteraction();
}

void Slider::endInteraction() {
    interaction_ = Interaction::None;
    rulerTimer_.stop();
    update();
    dispatch([this] {
        if (onChanged) onChanged();
    });
}

void Slider::keyPressEvent(QKeyEvent* event) {
    constexpr Qt::KeyboardModifiers kBlocking = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    // Shift, Ctrl or Alt hands the key to QWidget unhandled.
    if (event->modifiers() & kBlocking) {
        QWidget::keyPressEvent(event);
        return;
    }
    int target = value_;
    switch (event->key()) {
    case Qt::Key_Home: target = kMinValue; break;
    case Qt::Key_End: target = kMaxValue; break;
    case Qt::Key_Right: target = stepFrom(value_, 1); break;
    case Qt::Key_Left: target = stepFrom(value_, -1); break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // One guarded run: when the change raises, this key ends there, without onChanged.
    dispatch([this, target] {
        setValue(target);
        if (onChanged) onChanged();
    });
}

void Slider::rulerStep() {
    const int left = thumbLeftFor(value_);
    // Stepping stops once the thumb covers the held x: going right, when x is left of the thumb's
    // right edge; going left, when x is at or right of its left edge.
    const bool reached = rulerDirection_ > 0 ? rulerTargetX_ < left + kThumbWidthPx : rulerTargetX_ >= left;
    if (reached) return;
    const int target = stepFrom(value_, rulerDirection_);
    dispatch([this, target] { setValue(target); });
}

void Slider::rulerRepeat() {
    // The interaction may have ended between timer ticks; the stray tick stops the timer.
    if (interaction_ != Interaction::Ruler) {
        rulerTimer_.stop();
        return;
    }
    if (rulerTimer_.interval() != kRulerRepeatMs) rulerTimer_.setInterval(kRulerRepeatMs);
    rulerStep();
}

}  // namespace atalaya
