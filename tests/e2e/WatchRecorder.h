#pragma once

// Watches a running main window from the outside while its timers drive it, without
// changing what it does:
// - every tick: the clock before and after, the status line, the port, the probe interval,
//   the restart counter and what the command list holds once the tick is over;
// - every relay command put, with the clock at that moment (a tick may put two, and the
//   second replaces the first before anyone could look at the list);
// - every failure that reaches the application-wide handler (still handed on to it);
// - every modal message box, which it records as a failure and closes, so that an
//   unexpected box cannot hold the test.
// It must go before the window does.

#include "platform/core/EventGuard.h"
#include "platform/core/Timer.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/Led.h"
#include "platform/widgets/Slider.h"
#include "watchdog/MainWindow.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

namespace atalaya::e2e {

struct TickSeen {
    int clockBefore = 0;
    bool ledLitBefore = false;
    int clockAfter = 0;
    bool resume = false;          // the tick ran the resume step
    QString statusLine;
    bool portOpen = false;
    std::uint32_t probeIntervalMs = 0;
    std::int32_t reinicios = 0;
    QString commandListAfter;     // the one command the list holds after the tick
    int atResume = -1;            // what onResume counted, on a resume tick only
};

struct CommandSeen {
    QString command;
    int clock = 0;
};

class WatchRecorder {
public:
    static constexpr int kModalPollMs = 50;

    explicit WatchRecorder(TFMainAtalayaTCP& w) : w_(w), tickHandler_(w.form().Tick->onTimer) {
        w_.form().Tick->onTimer = [this] { recordTick(); };
        commandsPut_ = QObject::connect(w_.form().lcomandos->model(), &QAbstractItemModel::rowsInserted,
                                        [this](const QModelIndex&, int first, int last) {
                                            for (int row = first; row <= last; ++row)
                                                commands_.push_back({w_.form().lcomandos->item(row)->text(),
                                                                     w_.form().ttrack->value()});
                                        });
        windowSink_ = setExceptionSink([this](const QString& message) {
            failures_ << message;
            if (windowSink_) windowSink_(message);
        });
        QObject::connect(&modalWatch_, &QTimer::timeout, [this] { closeModalBox(); });
        modalWatch_.start(kModalPollMs);
    }

    ~WatchRecorder() {
        modalWatch_.stop();
        setExceptionSink(windowSink_);
        QObject::disconnect(commandsPut_);
        w_.form().Tick->onTimer = tickHandler_;
    }

    WatchRecorder(const WatchRecorder&) = delete;
    WatchRecorder& operator=(const WatchRecorder&) = delete;

    // Runs on every resume tick; its result is kept in that tick's record.
    std::function<int()> onResume;

    const std::vector<TickSeen>& ticks() const { return ticks_; }
    const std::vector<CommandSeen>& commands() const { return commands_; }
    const QStringList& failures() const { return failures_; }

private:
    void recordTick() {
        TickSeen seen;
        seen.clockBefore = w_.form().ttrack->value();
        seen.ledLitBefore = w_.form().LedTrack->value();
        // The tick advances the clock when the LED was lit, then resumes past the resume time.
        const int advanced = seen.clockBefore + (seen.ledLitBefore ? 1 : 0);
        seen.resume = advanced > w_.form().Sliniciar->value();
        tickHandler_();  // a failure leaves here for the window's handler; this tick goes unrecorded
        seen.clockAfter = w_.form().ttrack->value();
        seen.statusLine = w_.form().LZ1->text();
        seen.portOpen = w_.form().ComPort->open();
        seen.probeIntervalMs = w_.form().Timer1->interval();
        seen.reinicios = w_.state().cycle.reinicios;
        seen.commandListAfter = w_.form().lcomandos->count() > 0 ? w_.form().lcomandos->item(0)->text() : QString();
        if (seen.resume && onResume) seen.atResume = onResume();
        ticks_.push_back(seen);
    }

    void closeModalBox() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        failures_ << QStringLiteral("message box: ") + box->text();
        box->done(QMessageBox::Ok);
    }

    TFMainAtalayaTCP& w_;
    std::function<void()> tickHandler_;
    QMetaObject::Connection commandsPut_;
    ExceptionSink windowSink_;
    QTimer modalWatch_;
    std::vector<TickSeen> ticks_;
    std::vector<CommandSeen> commands_;
    QStringList failures_;
};

}  // namespace atalaya::e2e
