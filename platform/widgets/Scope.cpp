/*
 * Scrolling scope that keeps its picture in picture_, an image the widget's size. A timer calls
 * step every interval × 10 ms while the scope is active. Each step scrolls the picture left by
 * kStepPixels, draws fresh grid in the uncovered strip, and draws each line at its position there.
 * lastY_ joins a line's old row to its new one, and steps_ keeps the vertical grid moving with the
 * picture. A resize, or a step that finds the picture's size out of date, starts a blank grid.
 */
#include "platform/widgets/Scope.h"

#include "platform/core/Errors.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace atalaya {

namespace {
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kMoneyGreen(0xC0, 0xDC, 0xC0);
}  // namespace

QColor Scope::backgroundColor() { return kSilver; }
QColor Scope::gridColor() { return kMoneyGreen; }

Scope::Scope(QWidget* parent)
    : QWidget(parent),
      lines_{{{QStringLiteral("DNS"), QColor(0x00, 0xFF, 0x00), 50},
              {QStringLiteral("TO"), QColor(0xFF, 0x00, 0x00), 10},
              {QStringLiteral("PROM"), QColor(0xFF, 0xFF, 0x00), 60},
              {QStringLiteral("GW"), QColor(0x00, 0x00, 0xFF), 1}}} {
    // Each paint covers the whole widget with the picture, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &Scope::step);
    resetPicture();
    // The default 1000 units give one step every 10 s.
    timer_.setInterval(intervalUnits_ * kUnitMs);
    timer_.start();
}

bool Scope::active() const { return active_; }

void Scope::setActive(bool on) {
    if (on == active_) return;  // switching on a running scope changes nothing
    active_ = on;
    // A scope switched on with a zero or negative interval stays stopped.
    if (active_ && intervalUnits_ > 0) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

int Scope::interval() const { return intervalUnits_; }

void Scope::setInterval(int units10ms) {
    if (units10ms == intervalUnits_) return;
    intervalUnits_ = units10ms;
    if (intervalUnits_ <= 0) {
        timer_.stop();  // no step time, no steps
        return;
    }
    timer_.setInterval(intervalUnits_ * kUnitMs);
    // When inactive, only the new interval is stored, and it is used once setActive(true) starts
    // the timer.
    if (active_) timer_.start();
}

int Scope::minimum() const { return 0; }
// The scale follows the widget: a position equal to the height is the top row.
int Scope::maximum() const { return height(); }
int Scope::totalTimeSteps() const { return width(); }
int Scope::lineCount() const { return kLineCount; }

void Scope::checkLine(int i) const {
    // Any index outside 0..kLineCount-1 throws ERangeError.
    if (i < 0 || i >= kLineCount) throw ERangeError();
}

QString Scope::lineName(int i) const {
    checkLine(i);
    return lines_[static_cast<std::size_t>(i)].name;
}

QColor Scope::lineColor(int i) const {
    checkLine(i);
    return lines_[static_cast<std::size_t>(i)].color;
}

std::int32_t Scope::position(int i) const {
    checkLine(i);
    return lines_[static_cast<std::size_t>(i)].position;
}

void Scope::setPosition(int i, std::int32_t pixelsAboveBottom) {
    checkLine(i);
    lines_[static_cast<std::size_t>(i)].position = pixelsAboveBottom;
}

std::uint64_t Scope::steps() const { return steps_; }

void Scope::resetPicture() {
    // The image is at least 1×1, so a widget with no size still has a picture to draw.
    picture_ = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    picture_.fill(kSilver);
    // After a reset there is no previous row to join from.
    lastY_.fill(-1);
    QPainter painter(&picture_);
    for (int x = 0; x < picture_.width(); ++x) drawGridColumn(painter, x);
}

// Horizontal grid rows are fixed; vertical grid columns travel with the picture.
void Scope::drawGridColumn(QPainter& painter, int x) const {
    const int h = picture_.height();
    // travelled counts the pixels scrolled so far plus the column. With steps_ 3 and x 10, it is
    // 16, so this column gets a full vertical grid line.
    const std::uint64_t travelled = steps_ * kStepPixels + static_cast<std::uint64_t>(x);
    painter.setPen(kMoneyGreen);
    if (travelled % kGridPixels == 0) {
        painter.drawLine(x, 0, x, h - 1);
    } else {
        // Other columns get dots on every kGridPixels-th row counted up from the bottom, which
        // form the fixed horizontal rows.
        for (int y = h - 1; y >= 0; y -= kGridPixels) painter.drawPoint(x, y);
    }
    // The row kBaseLine pixels above the bottom is painted in the background colour, so no grid
    // dot shows on it.
    const int baseY = maximum() - kBaseLine;
    if (baseY >= 0 && baseY < h) {
        painter.setPen(kSilver);
        painter.drawPoint(x, baseY);
    }
}

void Scope::step() {
    // A hidden widget learns of its size late: the picture follows it at each step.
    if (picture_.size() != size().expandedTo(QSize(1, 1))) resetPicture();
    const int w = picture_.width();
    const int h = picture_.height();
    // In a picture narrower than a step, the whole width is replaced.
    const int shift = std::min(kStepPixels, w);
    // steps_ is counted before the new strip is drawn. A column x then has the same travelled
    // value that x + kStepPixels had before, so the grid stays in phase.
    ++steps_;

    QImage scrolled(w, h, QImage::Format_RGB32);
    scrolled.fill(kSilver);
    QPainter painter(&scrolled);
    // The old picture is drawn kStepPixels to the left; the strip it leaves on the right is
    // background until the grid and lines are drawn on it.
    painter.drawImage(-shift, 0, picture_);
    for (int x = w - shift; x < w; ++x) drawGridColumn(painter, x);

    // Each line is drawn on at its current position: a position p lies p pixels above
    // the bottom edge, i.e. at maximum() - p from the top; outside 0..maximum() it
    // does not show.
    const int top = maximum();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        // A line out of range is not drawn, and its trace is broken, so it starts again without a
        // join.
        if (line.position < 0 || line.position > top) {
            lastY_[i] = -1;
            continue;
        }
        // Position 0 gives top, which is one past the last row, so the clamp puts it on row h-1.
        // For example, with h 100, position 0 lands on row 99.
        const int y = std::clamp(top - static_cast<int>(line.position), 0, h - 1);
        painter.setPen(line.color);
        // A vertical segment at the strip's first column joins the previous row to the new one.
        if (lastY_[i] >= 0 && lastY_[i] != y) painter.drawLine(w - shift, lastY_[i], w - shift, y);
        painter.drawLine(w - shift, y, w - 1, y);
        lastY_[i] = y;
    }
    painter.end();
    picture_ = std::move(scrolled);
    update();
}

void Scope::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

void Scope::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (picture_.size() != event->size().expandedTo(QSize(1, 1))) resetPicture();
}

}  // namespace atalaya
