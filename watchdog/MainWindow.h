#pragma once

#include "platform/core/EventGuard.h"
#include "platform/net/IcmpClient.h"
#include "watchdog/MainForm.h"
#include "watchdog/ProbeCycleGate.h"
#include "watchdog/UnitState.h"

#include <QWidget>

#include <utility>

// The main window: it owns the whole watchdog. Its controls and components live in its form
// (MainForm), named as the site's documentation names them; the handlers below read and
// write them there. The window's code lives in several source files, one per concern:
//   MainWindow.cpp            start-up, show, close, the failure path, binding the handlers
//   MainForm.cpp              the form description: controls, geometry, fonts, start values
//   MainWindowSettings.cpp    the settings file (load, apply, save)
//   MainWindowProbe.cpp       the probe cycle and its link figures
//   MainWindowThresholds.cpp  the threshold sliders
//   MainWindowSerial.cpp      the serial port's handlers
//   MainWindowTick.cpp        the outage clock, the power cycle, relay commands, readings timer
//   MainWindowEmail.cpp       the alert e-mail trigger
class TFMainAtalayaTCP : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = MainForm::kClientWidth;
    static constexpr int kClientHeight = MainForm::kClientHeight;

    explicit TFMainAtalayaTCP(QWidget* parent = nullptr);
    ~TFMainAtalayaTCP() override;

    // The window's controls and components, by name.
    MainForm& form() { return form_; }
    const MainForm& form() const { return form_; }

    // The run state that the handlers share.
    UnitState& state() { return state_; }
    const UnitState& state() const { return state_; }

    // The probe cycles under way (a cycle never starts inside another).
    const atalaya::ProbeCycleGate& probeCycles() const { return probeCycles_; }

    // The save of an accepted close, for a run that ends without one (the display went
    // away): file work only, nothing is drawn. Returns the failure's message, empty when the
    // settings were saved.
    QString saveSettingsNow() noexcept;

    // How the probe makes its ICMP client; tests put a fake here.
    void setIcmpFactory(atalaya::IcmpClientFactory factory) { icmpFactory_ = std::move(factory); }

    // ---- Form events and the failure path
    void FormCreate();
    void FormShow();
    void FormClose();
    void ApplicationEvents1Exception(const QString& message);

    // ---- Probe cycle (MainWindowProbe.cpp)
    void Timer1Timer();
    void probar();

    // ---- Threshold sliders (MainWindowThresholds.cpp)
    void slApagarChange();
    void slApagarChanged();
    void SlEncenderChange();
    void SlEncenderChanged();
    void SliniciarChange();
    void SliniciarChanged();

    // ---- Serial port (MainWindowSerial.cpp)
    void RGComClick();
    void Label36Click();
    void LedTrackClick();

    // ---- Tick, relay commands, readings timer (MainWindowTick.cpp)
    void TickTimer();
    void TLecturasTimer();
    void ToutTimer();
    void procesarComandos();
    void procesar_lecturas();

    // ---- Alert e-mail trigger (MainWindowEmail.cpp)
    void btEnviarClick();

    // ---- A handler without work: bound to the IO and serial-port switches' clicks
    void ckioflashClick();

    // ---- Shared helpers of the handlers
    // Sets the status line to a log line of the event text and returns that line.
    QString showLogLine(const QString& eventText);
    // Puts a relay command: it replaces the whole content of the command list.
    void putCommand(const QString& command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // ---- Settings file (MainWindowSettings.cpp)
    void settingsLoad();
    void settingsApply();
    void settingsSaveOnClose();
    void settingsDestroy() noexcept;

    // Binds the handlers to the controls' and components' events.
    void bindHandlers();

    MainForm form_;
    UnitState state_;
    atalaya::IcmpClientFactory icmpFactory_;
    atalaya::ProbeCycleGate probeCycles_;
    bool firstShowDone_ = false;           // the first show (settings applied, FormShow run) has happened
    atalaya::ExceptionSink previousSink_;  // the failure path in force before this window
};

// The window of this run, as the application object knows it (null before it is built).
extern TFMainAtalayaTCP* FMainAtalayaTCP;
