#pragma once

#include "platform/EventGuard.h"
#include "platform/IcmpClient.h"
#include "watchdog/UnitState.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace atalaya {
class BmpAnimator;
class ComputerInfo;
class FormStorage;
class IniFileStorage;
class Led;
class Memo;
class RadioGroup;
class Scope;
class SerialPort;
class Slider;
class Timer;
class TrayIcon;
class WavePlayer;
}  // namespace atalaya

// The main window: it owns the whole watchdog. Its controls are public, named as the
// site's documentation names them, because every handler of the window reads and writes
// them by name; the handlers live in several source files, one per concern:
//   MainWindow.cpp            building the window, start-up, close, the failure path
//   MainWindowSettings.cpp    the settings file (load, apply, save)
//   MainWindowProbe.cpp       the probe cycle and its link figures
//   MainWindowThresholds.cpp  the threshold sliders
//   MainWindowSerial.cpp      the serial port's handlers
//   MainWindowTick.cpp        the outage clock, the power cycle, relay commands, readings timer
//   MainWindowEmail.cpp       the alert e-mail trigger
class TFMainAtalayaTCP : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 1016;
    static constexpr int kClientHeight = 729;

    explicit TFMainAtalayaTCP(QWidget* parent = nullptr);
    ~TFMainAtalayaTCP() override;

    // ---- Form events and the failure path
    void FormCreate();
    void FormShow();
    void FormClose();
    void ApplicationEvents1Exception(const QString& message);

    // ---- Settings file (MainWindowSettings.cpp)
    void settingsLoad();
    void settingsApply();
    void settingsSaveOnClose();
    void settingsDestroy() noexcept;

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

    // ---- Handlers without work
    void ckioflashClick();
    void Button1Click();
    void Button3Click();
    void e();
    void edPuertoServidorChange();
    void S1Connect();
    void S1Execute();

    // ---- Shared helpers of the handlers
    // Sets the status line to a log line of the event text and returns that line.
    QString showLogLine(const QString& eventText);
    // Puts a relay command: it replaces the whole content of the command list.
    void putCommand(const QString& command);
    // The relay command of a module: "APLCMB;" + address + ";" + relay + ";" + state.
    static QString relayCommand(const QString& address, const QString& relay, const QString& state);

    // Whether the first show (settings applied, FormShow run) has happened.
    bool firstShowDone() const { return firstShowDone_; }

    // ---- Run state shared by the handlers
    UnitState u;

    // How the probe makes its ICMP client; tests put a fake here.
    atalaya::IcmpClientFactory icmpFactory;

    // ---- Brand panel
    QFrame* Panel7 = nullptr;
    QLabel* ULLabel5 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* ULLabel1 = nullptr;
    QLabel* Label37 = nullptr;
    QLabel* Label43 = nullptr;
    QLabel* lmac = nullptr;
    QLabel* Label30 = nullptr;
    QLabel* lComputerIP = nullptr;
    QLabel* Label31 = nullptr;
    QLabel* lComputername = nullptr;
    QLabel* Label38 = nullptr;
    QLineEdit* edRouter = nullptr;
    QLabel* Label36 = nullptr;
    QLineEdit* edDNS = nullptr;
    QFrame* Panel8 = nullptr;
    QLabel* lprombaud = nullptr;
    QLabel* lmaxbaud = nullptr;
    QLabel* ULLabel7 = nullptr;
    QLabel* lpr = nullptr;

    // ---- Watch panels
    QFrame* Panel6 = nullptr;
    QFrame* Panel1 = nullptr;
    atalaya::Slider* ttrack = nullptr;
    QLabel* ltiempo = nullptr;
    atalaya::Led* LedTrack = nullptr;
    atalaya::BmpAnimator* bmpa = nullptr;
    atalaya::Slider* slApagar = nullptr;
    QLabel* ULLabel4 = nullptr;
    QLabel* ltapagar = nullptr;
    atalaya::RadioGroup* RGCom = nullptr;
    QCheckBox* ckpuertoserial = nullptr;
    QFrame* PSliders = nullptr;
    atalaya::Slider* SlEncender = nullptr;
    QLabel* ULLabel3 = nullptr;
    QLabel* ltencender = nullptr;
    atalaya::Slider* Sliniciar = nullptr;
    QLabel* ULLabel2 = nullptr;
    QLabel* ltiniciar = nullptr;
    QLabel* Label39 = nullptr;
    QLabel* Label40 = nullptr;
    QLabel* Label41 = nullptr;
    QLabel* Label42 = nullptr;
    QLabel* lVDNS = nullptr;
    QLabel* lVProm = nullptr;
    QLabel* LvRouter = nullptr;

    // ---- Log panel, scope strip, reply-status line, status line
    QFrame* Panel5 = nullptr;
    atalaya::Memo* RT = nullptr;
    atalaya::Memo* RTE = nullptr;
    atalaya::Scope* Scope = nullptr;
    QLabel* lerror = nullptr;
    QLabel* LZ1 = nullptr;

    // ---- Covered by the panels (present and enabled, never seen)
    QCheckBox* ckiopoder = nullptr;
    QCheckBox* ckioflash = nullptr;
    QLabel* lpromping = nullptr;
    QLabel* lttr = nullptr;

    // ---- Hidden: networked IO modules and the companion monitor
    QLineEdit* edIPZ1 = nullptr;
    QLineEdit* edIPZ2 = nullptr;
    QComboBox* edrele = nullptr;
    QLineEdit* edIPZ3 = nullptr;
    QComboBox* edreleflash = nullptr;
    QLineEdit* edpuertoservidor = nullptr;
    QLineEdit* iprea = nullptr;
    QLineEdit* prea = nullptr;
    QLineEdit* ipreadb = nullptr;
    QLineEdit* preadb = nullptr;
    QLineEdit* edIPMonitor = nullptr;
    QLineEdit* edPMonitor = nullptr;
    QLineEdit* edNODR = nullptr;
    QLineEdit* edPNODR = nullptr;
    QCheckBox* ckNodr = nullptr;
    QLineEdit* edca = nullptr;
    QLineEdit* edcp = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Panel4 = nullptr;
    QListWidget* lcomandos = nullptr;
    QListWidget* Log = nullptr;
    atalaya::Led* led = nullptr;

    // ---- Hidden: the alert e-mail
    QLineEdit* edServidor = nullptr;
    QLineEdit* edPuerto = nullptr;
    QLineEdit* edusuario = nullptr;
    QLineEdit* edClave = nullptr;
    QLineEdit* edEnviarA = nullptr;
    QLineEdit* edCC = nullptr;
    atalaya::Memo* copiarA = nullptr;
    QLineEdit* edrespondera = nullptr;
    QLineEdit* edAsunto = nullptr;
    atalaya::Memo* MemoTexto = nullptr;
    QCheckBox* ckhabilitaremail = nullptr;
    QPushButton* btEnviar = nullptr;

    // ---- Components
    atalaya::Timer* Timer1 = nullptr;
    atalaya::Timer* Tick = nullptr;
    atalaya::Timer* TLecturas = nullptr;
    atalaya::Timer* Tout = nullptr;
    atalaya::SerialPort* ComPort = nullptr;
    atalaya::WavePlayer* Player = nullptr;
    atalaya::TrayIcon* Ti = nullptr;
    std::unique_ptr<atalaya::ComputerInfo> ci;
    std::unique_ptr<atalaya::IniFileStorage> IAFS;
    std::unique_ptr<atalaya::FormStorage> FS;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildBrandPanel();
    void buildWatchPanels();
    void buildLogAndStrips();
    void buildCoveredControls();
    void buildHiddenControls();
    void buildComponents();
    void bindHandlers();

    bool firstShowDone_ = false;
    atalaya::ExceptionSink previousSink_;  // the failure path in force before this window
};

// The window of this run, as the application object knows it (null before it is built).
extern TFMainAtalayaTCP* FMainAtalayaTCP;
