// The outage clock, the power cycle, the relay command sender and the readings timer.
#include "watchdog/MainWindow.h"

#include "platform/Led.h"
#include "platform/Memo.h"
#include "platform/SerialPort.h"
#include "platform/Slider.h"
#include "platform/Timer.h"
#include "watchdog/PowerCycle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

using atalaya::PowerCycleHost;

// The window's controls as the power cycle sees them.
class WindowCycleHost final : public PowerCycleHost {
public:
    explicit WindowCycleHost(TFMainAtalayaTCP& w) : w_(w) {}

    int clock() const override { return w_.ttrack->value(); }
    void setClock(int seconds) override { w_.ttrack->setValue(seconds); }
    int apagar() const override { return w_.slApagar->value(); }
    int encender() const override { return w_.SlEncender->value(); }
    int iniciar() const override { return w_.Sliniciar->value(); }

    bool ledLit() const override { return w_.LedTrack->value(); }
    void setLedLit(bool lit) override { w_.LedTrack->setValue(lit); }
    void setClockLabel(const QString& text) override { w_.ltiempo->setText(text); }

    bool switchOn(Switch which) const override {
        switch (which) {
        case Switch::SerialPort: return w_.ckpuertoserial->isChecked();
        case Switch::PowerIo: return w_.ckiopoder->isChecked();
        case Switch::FaultLampIo: return w_.ckioflash->isChecked();
        case Switch::Email: return w_.ckhabilitaremail->isChecked();
        }
        return false;
    }

    QString nodr() const override { return w_.edNODR->text(); }

    void putRelayCommand(Module module, const QString& state) override {
        if (module == Module::Power) {
            w_.putCommand(TFMainAtalayaTCP::relayCommand(w_.edIPZ2->text(), w_.edrele->currentText(), state));
        } else {
            w_.putCommand(TFMainAtalayaTCP::relayCommand(w_.edIPZ3->text(), w_.edreleflash->currentText(), state));
        }
    }
    void procesarComandos() override { w_.procesarComandos(); }

    bool portOpen() const override { return w_.ComPort->open(); }
    void setPortOpen(bool open) override { w_.ComPort->setOpen(open); }
    void putString(const QByteArray& bytes) override { w_.ComPort->putString(bytes); }
    std::int64_t queuedBytes() const override { return w_.ComPort->queuedBytes(); }

    void setProbeIntervalMs(std::int64_t ms) override { w_.Timer1->setInterval(ms); }

    QString showLogLine(const QString& eventText) override { return w_.showLogLine(eventText); }
    void addEventLine(const QString& line) override { w_.RTE->addLine(line); }
    void trimEventLines(int lastLines) override { w_.RTE->trimToLastLines(lastLines); }

    void btEnviarClick() override { w_.btEnviarClick(); }

private:
    TFMainAtalayaTCP& w_;
};

}  // namespace

void TFMainAtalayaTCP::TickTimer() {
    WindowCycleHost host(*this);
    atalaya::PowerCycle(host, u.cycle).tick();
}

void TFMainAtalayaTCP::TLecturasTimer() {
    TLecturas->setEnabled(false);
    LZ1->setText(QString());  // the readings buffer, which nothing fills
    TLecturas->setEnabled(true);
}

void TFMainAtalayaTCP::ToutTimer() { Tout->setEnabled(false); }

// Sender of the command list: no transport to the IO modules exists, so no command leaves.
void TFMainAtalayaTCP::procesarComandos() {}

// Reader of the IO modules' replies: nothing fills or calls it.
void TFMainAtalayaTCP::procesar_lecturas() {}
