// The outage clock, the power cycle, the relay command sender and the readings timer.
#include "watchdog/MainWindow.h"

#include "platform/core/Timer.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/Led.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/Slider.h"
#include "watchdog/PowerCycle.h"
#include "watchdog/RelayCommand.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

using atalaya::PowerCycleHost;

// The window's controls as the power cycle sees them.
class WindowCycleHost final : public PowerCycleHost {
public:
    // Built anew on the stack for each tick and holds references only. The power cycle's memory
    // between ticks is state_.cycle.
    explicit WindowCycleHost(TFMainAtalayaTCP& w) : w_(w), form_(w.form()) {}

    // The outage clock in seconds, which the cycle compares with the three threshold sliders'
    // values.
    int clock() const override { return form_.ttrack->value(); }
    void setClock(int seconds) override { form_.ttrack->setValue(seconds); }
    int apagar() const override { return form_.slApagar->value(); }
    int encender() const override { return form_.SlEncender->value(); }
    int iniciar() const override { return form_.Sliniciar->value(); }

    bool ledLit() const override { return form_.LedTrack->value(); }
    void setLedLit(bool lit) override { form_.LedTrack->setValue(lit); }
    void setClockLabel(const QString& text) override { form_.ltiempo->setText(text); }

    // A Switch value outside the four cases reads as off.
    bool switchOn(Switch which) const override {
        switch (which) {
        case Switch::SerialPort: return form_.ckpuertoserial->isChecked();
        case Switch::PowerIo: return form_.ckiopoder->isChecked();
        case Switch::FaultLampIo: return form_.ckioflash->isChecked();
        case Switch::Email: return form_.ckhabilitaremail->isChecked();
        }
        return false;
    }

    QString nodr() const override { return form_.edNODR->text(); }

    // Power goes to the edIPZ2/edrele module; any other module goes to the edIPZ3/edreleflash one.
    // Each put replaces the whole command list, so only a tick's last command stays listed.
    void putRelayCommand(Module module, const QString& state) override {
        if (module == Module::Power) {
            w_.putCommand(atalaya::relayCommand(form_.edIPZ2->text(), form_.edrele->currentText(), state));
        } else {
            w_.putCommand(atalaya::relayCommand(form_.edIPZ3->text(), form_.edreleflash->currentText(), state));
        }
    }
    // The window's sender does nothing, so a command that is put stays in the list.
    void procesarComandos() override { w_.procesarComandos(); }

    bool portOpen() const override { return form_.ComPort->open(); }
    void setPortOpen(bool open) override { form_.ComPort->setOpen(open); }
    void putString(const QByteArray& bytes) override { form_.ComPort->putString(bytes); }
    std::int64_t queuedBytes() const override { return form_.ComPort->queuedBytes(); }

    void setProbeIntervalMs(std::int64_t ms) override { form_.Timer1->setInterval(ms); }

    QString showLogLine(const QString& eventText) override { return w_.showLogLine(eventText); }
    void addEventLine(const QString& line) override { form_.RTE->addLine(line); }
    void trimEventLines(int lastLines) override { form_.RTE->trimToLastLines(lastLines); }

    // Lets a step of the power cycle send the alert e-mail the same way the button does.
    void btEnviarClick() override { w_.btEnviarClick(); }

private:
    TFMainAtalayaTCP& w_;
    MainForm& form_;
};

}  // namespace

void TFMainAtalayaTCP::TickTimer() {
    WindowCycleHost host(*this);
    atalaya::PowerCycle(host, state_.cycle).tick();
}

void TFMainAtalayaTCP::TLecturasTimer() {
    form_.TLecturas->setEnabled(false);
    form_.LZ1->setText(QString());  // the readings buffer, which nothing fills
    form_.TLecturas->setEnabled(true);
}

// The handler disables its own timer, so Tout fires once each time it is enabled.
void TFMainAtalayaTCP::ToutTimer() { form_.Tout->setEnabled(false); }

// Sender of the command list: no transport to the IO modules exists, so no command leaves.
void TFMainAtalayaTCP::procesarComandos() {}

// Reader of the IO modules' replies: nothing fills or calls it.
void TFMainAtalayaTCP::procesar_lecturas() {}
