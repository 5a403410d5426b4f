#pragma once

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace atalaya {
class BmpAnimator;
class ComputerInfo;
class FormStorage;
class IniFileStorage;
class Led;
class Memo;
class NetAdapters;
class RadioGroup;
class Scope;
class SerialPort;
class Slider;
class Timer;
class TrayIcon;
class WavePlayer;
}  // namespace atalaya

// The main window's form: every control and component of the window, named as the site's
// documentation names them, and the description that builds them (geometry, fonts,
// captions, hints, start values). The window owns the widgets through Qt's parent chain;
// the form only points at them. Handlers are bound by the window, not here.
struct MainForm {
    static constexpr int kClientWidth = 1016;
    static constexpr int kClientHeight = 729;

    MainForm();
    ~MainForm();
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // Builds the window's controls and components on `window`, with their start values, and
    // sets the window's own caption, size, place and font.
    void build(QWidget* window);

    // ---- Brand panel (top, full width): title bar, logo, the figures box Panel8, product
    //      acronym, host information, the two probe hosts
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

    // ---- Watch panels in Panel6: the upper one (Panel1) holds the outage clock, the track
    //      LED, the animator, the power-off slider and the serial port group; the lower one
    //      (PSliders) the power-on and resume sliders, the scope legend and the throughput texts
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

    // ---- Components: the four timers, the serial port, the wave player, the tray icon and
    //      the computer information with the network adapters that give the MAC address
    atalaya::Timer* Timer1 = nullptr;
    atalaya::Timer* Tick = nullptr;
    atalaya::Timer* TLecturas = nullptr;
    atalaya::Timer* Tout = nullptr;
    atalaya::SerialPort* ComPort = nullptr;
    atalaya::WavePlayer* Player = nullptr;
    atalaya::TrayIcon* Ti = nullptr;
    std::unique_ptr<atalaya::ComputerInfo> ci;
    std::unique_ptr<atalaya::NetAdapters> adapters;
    // The settings storage: made by the window's settings binding once every control exists.
    std::unique_ptr<atalaya::IniFileStorage> IAFS;
    std::unique_ptr<atalaya::FormStorage> FS;

private:
    // Creation order is stacking and tab order: build() calls these in that order.
    void buildHiddenControls(QWidget* window);
    void buildCoveredControls(QWidget* window);
    void buildBrandPanel(QWidget* window);
    void buildWatchPanels(QWidget* window);
    void buildLogAndStrips(QWidget* window);
    void buildComponents(QWidget* window);
};
