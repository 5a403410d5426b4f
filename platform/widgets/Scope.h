#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>

namespace atalaya {

// Scrolling four-trace scope. It works in pixels: a line's position is its height above
// the bottom edge, and the scale runs from 0 to the widget's height. Each step scrolls the
// picture left and draws every line at its current position on the new right edge.
class Scope : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLineCount = 4;
    static constexpr int kStartIntervalUnits = 1000;  // units of 10 ms
    static constexpr int kUnitMs = 10;
    static constexpr int kStepPixels = 2;
    static constexpr int kGridPixels = 16;
    static constexpr int kBaseLine = 100;

    explicit Scope(QWidget* parent = nullptr);

    bool active() const;
    void setActive(bool on);

    int interval() const;
    void setInterval(int units10ms);

    int minimum() const;
    int maximum() const;
    int totalTimeSteps() const;
    int lineCount() const;

    QString lineName(int i) const;
    QColor lineColor(int i) const;
    std::int32_t position(int i) const;
    void setPosition(int i, std::int32_t pixelsAboveBottom);

    std::uint64_t steps() const;

    // Takes one step at once (what the step timer does); also for tests.
    void step();

    // The picture drawn so far (the widget's size).
    const QImage& picture() const { return picture_; }

    static QColor backgroundColor();
    static QColor gridColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Line {
        QString name;
        QColor color;
        std::int32_t position;
    };

    void checkLine(int i) const;
    void resetPicture();
    void drawGridColumn(QPainter& painter, int x) const;

    std::array<Line, kLineCount> lines_;
    std::array<int, kLineCount> lastY_{-1, -1, -1, -1};  // row drawn at the last step, -1: none
    QTimer timer_;
    QImage picture_;
    int intervalUnits_ = kStartIntervalUnits;
    bool active_ = true;
    std::uint64_t steps_ = 0;
};

}  // namespace atalaya
