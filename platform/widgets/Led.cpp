/*
 * Round LED widget that paints a shaded disc in its colour, full when lit or darkened when unlit.
 * Both pictures of the disc are rendered once and kept in faces_, so a blink only copies one of
 * them. A colour change drops both pictures, and a change of size or device pixel ratio re-renders
 * the one in use. A left press followed by a release inside the widget runs onClick through
 * dispatch.
 */
#include "platform/widgets/Led.h"

#include "platform/core/EventGuard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

namespace atalaya {

namespace {
constexpr int kDiameterPx = 23;
constexpr int kHighlightLighterPercent = 160;
}  // namespace

Led::Led(QWidget* parent) : QWidget(parent) {
    // Round LED on a transparent background: nothing is painted outside the disc.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    resize(kDiameterPx, kDiameterPx);
}

std::uint32_t Led::color() const { return argb_; }

void Led::setColor(std::uint32_t argb) {
    if (argb == argb_) return;
    argb_ = argb;
    // Both cached pictures show the old colour; emptying them makes the next paint render them
    // again.
    faces_ = {};
    update();
}

bool Led::value() const { return lit_; }

void Led::setValue(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
}

QColor Led::shownColor() const {
    const QColor full = QColor::fromRgba(argb_);
    if (lit_) return full;
    // Each of red, green and blue is divided by kUnlitDivisor, so 0xFF becomes 85; alpha is kept.
    return QColor(full.red() / kUnlitDivisor, full.green() / kUnlitDivisor,
                  full.blue() / kUnlitDivisor, full.alpha());
}

void Led::paintEvent(QPaintEvent*) {
    QPixmap& face = faces_[lit_ ? 1 : 0];
    const qreal ratio = devicePixelRatioF();
    // A cached picture is reused only if it matches the widget's current logical size and screen
    // scale.
    if (face.isNull() || face.deviceIndependentSize() != QSizeF(size()) || face.devicePixelRatio() != ratio) {
        face = renderFace();
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, face);
}

QPixmap Led::renderFace() const {
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels, and its ratio makes it draw at the widget's logical
    // size.
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    // The disc is inset by half a pixel, so the 1-pixel rim is drawn on pixel centres and stays
    // inside the square.
    const QRectF disc((width() - side) / 2.0 + 0.5, (height() - side) / 2.0 + 0.5, side - 1.0, side - 1.0);

    const QColor face = shownColor();
    // Moving the gradient's centre up and left puts the highlight on the upper-left of the disc.
    QRadialGradient gradient(disc.center() - QPointF(side / 6.0, side / 6.0), side / 1.5);
    QColor highlight = face.lighter(kHighlightLighterPercent);
    // The alpha is set back to the face's, so a translucent colour stays equally translucent in
    // the highlight and the rim.
    highlight.setAlpha(face.alpha());
    gradient.setColorAt(0.0, highlight);
    gradient.setColorAt(1.0, face);

    QColor rim = face.darker();
    rim.setAlpha(face.alpha());
    painter.setPen(QPen(rim, 1.0));
    painter.setBrush(gradient);
    painter.drawEllipse(disc);
    painter.end();
    return picture;
}

void Led::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The press is remembered so that a release only counts after a left press on this LED.
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void Led::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        event->accept();
        // Releasing outside the widget cancels the click.
        if (rect().contains(event->position().toPoint()) && onClick) dispatch(onClick);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace atalaya
