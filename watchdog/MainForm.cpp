#include "watchdog/MainForm.h"

#include "platform/core/Timer.h"
#include "platform/net/ComputerInfo.h"
#include "platform/net/NetAdapters.h"
#include "platform/serial/SerialPort.h"
#include "platform/settings/FormStorage.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/sound/WavePlayer.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/BmpAnimator.h"
#include "platform/widgets/FrameImages.h"
#include "platform/widgets/Led.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/Scope.h"
#include "platform/widgets/Slider.h"
#include "platform/widgets/TrayIcon.h"
#include "watchdog/RelayCommand.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

using atalaya::Memo;

// Heights of the strips at the design size; the log panel takes what is left.
constexpr int kBrandPanelHeight = 196;
constexpr int kUpperWatchPanelHeight = 154;
constexpr int kLowerWatchPanelHeight = 92;
constexpr int kScopeHeight = 102;
constexpr int kScopeMargin = 3;
constexpr int kStatusStripHeight = 16;
constexpr int kEventMemoWidth = 510;

constexpr int kThresholdStartSeconds = 600;
constexpr int kOutageClockStartSeconds = 60;
constexpr std::uint32_t kProbeIntervalStartMs = 1000;
constexpr std::uint32_t kTickIntervalMs = 500;
constexpr std::uint32_t kReadingsIntervalMs = 15000;
constexpr std::uint32_t kOneShotIntervalMs = 5000;

const QString kZeros32 = QStringLiteral("00000000000000000000000000000000");
using atalaya::kNoDevice;

template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, QRect geometry = {}) {
    auto* l = named(new QLabel(caption, parent), name);
    if (geometry.isValid()) l->setGeometry(geometry);
    return l;
}

// Host information: the values stand right of their captions, and the router's caption
// further right on the name's row.
constexpr int kHostValueLeft = 660;
constexpr int kRouterCaptionLeft = 800;
constexpr int kRouterCaptionGap = 4;

// A label that sizes itself to its text up to a room of its own and ends a longer text in
// "…" there, keeping the whole text as its text. A host name may be up to 64 characters.
class RoomLabel : public QLabel {
public:
    RoomLabel(const QString& caption, QWidget* parent, int roomWidth) : QLabel(caption, parent) {
        setMaximumWidth(roomWidth);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        if (shown == text()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), shown, foregroundRole());
    }
};

QLineEdit* edit(QWidget* parent, const char* name, const QString& text, QRect geometry = {}) {
    auto* e = named(new QLineEdit(text, parent), name);
    e->setMaxLength(std::numeric_limits<int>::max());  // a field takes a text of any length
    if (geometry.isValid()) e->setGeometry(geometry);
    return e;
}

QComboBox* relayCombo(QWidget* parent, const char* name) {
    auto* c = named(new QComboBox(parent), name);
    c->setEditable(true);
    c->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    c->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                 QStringLiteral("5"), QStringLiteral("6")});
    c->setCurrentIndex(0);
    return c;
}

QFrame* panel(QWidget* parent, const char* name) {
    auto* f = named(new QFrame(parent), name);
    f->setFrameShape(QFrame::NoFrame);
    f->setAutoFillBackground(true);
    return f;
}

// The font properties that a control sets itself; everything else is the window's.
const char* const kOwnFont = "ownFont";

void setOwnFont(QWidget* w, bool bold, int pointSize) {
    QFont own;  // nothing set: every property still comes from the window
    if (bold) own.setBold(true);
    if (pointSize > 0) own.setPointSize(pointSize);
    w->setProperty(kOwnFont, own);
    w->setFont(own);
}

void setBold(QLabel* l, int pointSize = 0) { setOwnFont(l, true, pointSize); }

// Tahoma 8 point; where Tahoma is missing, DejaVu Sans, of the same build and size.
QFont windowFont() {
    QFont f;
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    f.setPointSize(8);
    return f;
}

// Gives every control its whole font: its own properties over its parent's font, down from
// the window. A style sheet cuts the inheritance of fonts from a styled parent (a child
// then takes the application's font), so nothing is left to inheritance.
void pinFonts(QWidget* w, const QFont& inherited) {
    QFont f = w->property(kOwnFont).value<QFont>().resolve(inherited);
    f.setResolveMask(QFont::AllPropertiesResolved);
    w->setFont(f);
    for (QObject* child : w->children()) {
        auto* c = qobject_cast<QWidget*>(child);
        if (c != nullptr && !c->isWindow()) pinFonts(c, f);
    }
}

// Lays its widgets out as the window's design aligns them: fixed-height strips stacked at
// their own heights from the top edge down or from the bottom edge up, and one filler that
// takes the height left between them, down to none. Nothing is ever squeezed below its
// height: a strip that does not fit runs past the edge, where the parent cuts it off.
class EdgeLayout : public QLayout {
public:
    enum class Edge { Top, Bottom };

    explicit EdgeLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~EdgeLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    EdgeLayout(const EdgeLayout&) = delete;
    EdgeLayout& operator=(const EdgeLayout&) = delete;

    // Top strips go down from the top edge in the order added, bottom strips up from the
    // bottom edge (the first one added lies on the edge).
    void addStrip(Edge edge, QWidget* w) {
        addChildWidget(w);
        items_.append({edge, false, new QWidgetItem(w)});
        invalidate();
    }
    void setFiller(QWidget* w) {
        addChildWidget(w);
        items_.append({Edge::Top, true, new QWidgetItem(w)});
        invalidate();
    }

    void addItem(QLayoutItem* item) override { items_.append({Edge::Top, false, item}); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < items_.size() ? items_.at(i).item : nullptr; }
    QLayoutItem* takeAt(int i) override {
        if (i < 0 || i >= items_.size()) return nullptr;
        return items_.takeAt(i).item;
    }

    QSize sizeHint() const override {
        QSize hint(0, 0);
        for (const Placed& p : items_) {
            if (p.item->isEmpty()) continue;
            hint.setWidth(std::max(hint.width(), p.item->sizeHint().width()));
            hint.rheight() += p.item->sizeHint().height();
        }
        return hint;
    }
    QSize minimumSize() const override { return {0, 0}; }  // the window is freely resizable

    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        int top = r.top();
        int bottom = r.bottom() + 1;
        QLayoutItem* filler = nullptr;
        for (const Placed& p : items_) {
            if (p.item->isEmpty()) continue;
            if (p.filler) {
                filler = p.item;
                continue;
            }
            const int h = p.item->sizeHint().height();
            if (p.edge == Edge::Top) {
                p.item->setGeometry(QRect(r.left(), top, r.width(), h));
                top += h;
            } else {
                bottom -= h;
                p.item->setGeometry(QRect(r.left(), bottom, r.width(), h));
            }
        }
        if (filler != nullptr) filler->setGeometry(QRect(r.left(), top, r.width(), std::max(0, bottom - top)));
    }

private:
    struct Placed {
        Edge edge;
        bool filler;
        QLayoutItem* item;
    };
    QList<Placed> items_;
};

void legend(QLabel* l, const QString& fg, const QString& bg) {
    setBold(l);
    l->setFixedSize(80, 13);
    l->setAutoFillBackground(true);
    // The legend keeps its own colours whatever the style.
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }").arg(fg, bg));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The form description

MainForm::MainForm() = default;
MainForm::~MainForm() = default;

void MainForm::build(QWidget* window) {
    window->setObjectName(QStringLiteral("FMainAtalayaTCP"));
    window->setWindowTitle(QStringLiteral("Atalaya TCP"));
    window->resize(kClientWidth, kClientHeight);
    window->move(0, 0);
    window->setFont(windowFont());

    // Creation order is stacking and tab order: the hidden controls first, then the
    // controls that the panels cover, then the panels on top of them.
    buildHiddenControls(window);
    buildCoveredControls(window);
    buildBrandPanel(window);
    buildWatchPanels(window);
    buildLogAndStrips(window);
    buildComponents(window);
    pinFonts(window, windowFont());
}

void MainForm::buildHiddenControls(QWidget* window) {
    // IO modules, companion monitor and e-mail settings: never seen, set in the settings file.
    auto* hidden = named(new QWidget(window), "HiddenControls");
    hidden->hide();

    label(hidden, "Label7", QStringLiteral("IP CÁMARA:"));
    edIPZ1 = edit(hidden, "edIPZ1", kNoDevice);
    auto* label8 = label(hidden, "Label8", QStringLiteral("IO PODER:"));
    label8->setToolTip(QStringLiteral(
        "Direción IP y número de rele del IO ModBus Que activa y desactiva el contactor de alimentación de la "
        "cámara., si no hay un IO conectado a la red la dirección debe ser 0.0.0.0"));
    edIPZ2 = edit(hidden, "edIPZ2", kNoDevice);
    edrele = relayCombo(hidden, "edrele");
    auto* label9 = label(hidden, "Label9", QStringLiteral("IO FLASH"));
    label9->setToolTip(QStringLiteral(
        "Direción IP y número de rele del IO ModBus Que activa y desactiva a La lampara indicadora de falla de la "
        "cámara., si no hay un IO conectado a la red la dirección debe ser 0.0.0.0"));
    edIPZ3 = edit(hidden, "edIPZ3", kNoDevice);
    edreleflash = relayCombo(hidden, "edreleflash");
    label(hidden, "Label27", QStringLiteral("PUERTO S:"));
    edpuertoservidor = edit(hidden, "edpuertoservidor", QStringLiteral("5030"));
    label(hidden, "Label28", QStringLiteral("IP Quor Vel:"));
    iprea = edit(hidden, "iprea", kNoDevice);
    prea = edit(hidden, "prea", QStringLiteral("5000"));
    label(hidden, "Label32", QStringLiteral("IP Quor Vel DB:"));
    ipreadb = edit(hidden, "ipreadb", kNoDevice);
    preadb = edit(hidden, "preadb", QStringLiteral("5010"));
    const QString monitorHint = QStringLiteral(
        "Direción IP y puerto de la máqona donde corre el monitor de eventos del Quorvel., si no hay una máquina "
        "conectado a la red la dirección debe ser 0.0.0.0");
    label(hidden, "Label29", QStringLiteral("MONITOR"))->setToolTip(monitorHint);
    edIPMonitor = edit(hidden, "edIPMonitor", kNoDevice);
    edPMonitor = edit(hidden, "edPMonitor", QStringLiteral("5029"));
    label(hidden, "Label33", QStringLiteral("K-NODR"))->setToolTip(monitorHint);
    edNODR = edit(hidden, "edNODR", kNoDevice);
    edPNODR = edit(hidden, "edPNODR", QStringLiteral("5029"));
    ckNodr = named(new QCheckBox(hidden), "ckNodr");
    label(hidden, "Label34", QStringLiteral("Comando apagar"))->setToolTip(monitorHint);
    edca = edit(hidden, "edca", QStringLiteral("/p0/p1"));
    label(hidden, "Label35", QStringLiteral("Comando encender"))->setToolTip(monitorHint);
    edcp = edit(hidden, "edcp", QStringLiteral("/a0/a1"));

    // The readings panel: nothing reads it but the command list.
    Panel3 = panel(hidden, "Panel3");
    Panel2 = panel(Panel3, "Panel2");
    Panel4 = panel(Panel3, "Panel4");
    lcomandos = named(new QListWidget(Panel4), "lcomandos");
    for (int z = 1; z <= 16; ++z) {
        auto* lt = label(Panel2, "", QStringLiteral("Z%1").arg(z));
        lt->setObjectName(QStringLiteral("LT%1").arg(z));
    }
    for (int z = 4; z <= 16; ++z) {
        auto* lz = label(Panel2, "", QStringLiteral("Z%1").arg(z));
        lz->setObjectName(QStringLiteral("Label%1").arg(z + 6));
    }
    for (int z = 3; z <= 16; ++z) {
        auto* reading = label(Panel2, "", kZeros32);
        reading->setObjectName(QStringLiteral("LZ%1").arg(z));
    }
    for (int z = 4; z <= 16; ++z) {
        auto* address = edit(Panel2, "", QStringLiteral("192.168.0.%1").arg(20 + z));
        address->setObjectName(QStringLiteral("edIPZ%1").arg(z));
    }
    label(Panel2, "Label24", QStringLiteral("Lecturas en buffer:"));
    label(Panel2, "lleb", QStringLiteral("0"));
    label(Panel2, "Label25", QStringLiteral("Comandos en buffer:"));
    label(Panel2, "lceb", QStringLiteral("0"));
    Log = named(new QListWidget(hidden), "Log");
    led = named(new atalaya::Led(hidden), "led");

    // The alert e-mail.
    label(hidden, "Label4", QStringLiteral("Servidor email:"));
    edServidor = edit(hidden, "edServidor", QStringLiteral("smtp.example.com"));
    edPuerto = edit(hidden, "edPuerto", QStringLiteral("25"));
    label(hidden, "Label5", QStringLiteral("Cuenta email:"));
    edusuario = edit(hidden, "edusuario", QStringLiteral("usuario"));
    label(hidden, "Label6", QStringLiteral("Clave:"));
    edClave = edit(hidden, "edClave", QStringLiteral("oculta"));
    edClave->setEchoMode(QLineEdit::Password);
    label(hidden, "Label2", QStringLiteral("Enviar a:"));
    edEnviarA = edit(hidden, "edEnviarA", QStringLiteral("alertas@example.com"));
    label(hidden, "Label26", QStringLiteral("Copia oculta a:"));
    edCC = edit(hidden, "edCC", QStringLiteral("supervisor@example.com"));
    label(hidden, "Label23", QStringLiteral("Copiar a:"));
    copiarA = named(new Memo(hidden), "copiarA");
    copiarA->setLines({QStringLiteral("tecnico@example.com;"), QStringLiteral("guardia@example.com;"),
                       QStringLiteral("central@example.com")});
    label(hidden, "Label3", QStringLiteral("Responder a:"));
    edrespondera = edit(hidden, "edrespondera", QStringLiteral("alertas@example.com"));
    label(hidden, "Label1", QStringLiteral("Asunto:"));
    edAsunto = edit(hidden, "edAsunto", QStringLiteral("Reinicio de la cámara 1"));
    MemoTexto = named(new Memo(hidden), "MemoTexto");
    MemoTexto->setLines({QStringLiteral("La cámara se ha reniciado dos veces sin lograr "),
                         QStringLiteral("corregir la comunicación.")});
    ckhabilitaremail = named(new QCheckBox(QStringLiteral("Habilitar email"), hidden), "ckhabilitaremail");
    btEnviar = named(new QPushButton(QStringLiteral("Enviar"), hidden), "btEnviar");
}

void MainForm::buildCoveredControls(QWidget* window) {
    // Under the watch panels and the brand panel: present and enabled, never seen.
    ckiopoder = named(new QCheckBox(window), "ckiopoder");
    ckiopoder->setGeometry(8, kBrandPanelHeight + 8, 16, 16);
    ckioflash = named(new QCheckBox(window), "ckioflash");
    ckioflash->setGeometry(28, kBrandPanelHeight + 8, 16, 16);
    lpromping = label(window, "lpromping", QStringLiteral("0"), QRect(8, 40, 60, 14));
    lttr = label(window, "lttr", QStringLiteral("0ms."), QRect(8, 60, 60, 14));
}

void MainForm::buildBrandPanel(QWidget* window) {
    Panel7 = panel(window, "Panel7");
    Panel7->setFixedHeight(kBrandPanelHeight);

    // The title bar spans the panel's top whatever the window's width, its text centred.
    ULLabel5 = label(Panel7, "ULLabel5", QStringLiteral("Atalaya de conectividad a internet"));
    ULLabel5->setFixedHeight(22);
    ULLabel5->setAlignment(Qt::AlignCenter);
    setBold(ULLabel5, 11);
    auto* titleBar = new QVBoxLayout(Panel7);
    titleBar->setContentsMargins(0, 0, 0, 0);
    titleBar->addWidget(ULLabel5);
    titleBar->addStretch(1);

    Image1 = label(Panel7, "Image1", QString(), QRect(3, 25, 310, 167));
    Image1->setPixmap(atalaya::logoPicture().scaled(310, 167, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Image1->setAlignment(Qt::AlignCenter);

    Panel8 = panel(Panel7, "Panel8");
    Panel8->setGeometry(325, 30, 230, 120);
    lprombaud = label(Panel8, "lprombaud", QStringLiteral("Prom. baud:0"), QRect(8, 8, 214, 18));
    lmaxbaud = label(Panel8, "lmaxbaud", QStringLiteral("Max baud:0"), QRect(8, 34, 214, 18));
    ULLabel7 = label(Panel8, "ULLabel7", QStringLiteral("% respuesta:"), QRect(8, 66, 110, 22));
    setBold(ULLabel7, 10);
    lpr = label(Panel8, "lpr", QStringLiteral("0"), QRect(120, 62, 100, 30));
    setBold(lpr, 16);

    ULLabel1 = label(Panel7, "ULLabel1", QStringLiteral("KVRN-O"), QRect(575, 28, 200, 40));
    setBold(ULLabel1, 22);
    Label37 = label(Panel7, "Label37", QStringLiteral("www.kvrn-o.example"), QRect(578, 70, 200, 16));
    setBold(Label37);

    Label31 = label(Panel7, "Label31", QStringLiteral("Nombre host:"), QRect(578, 100, 80, 16));
    // The name never runs over the "Router:" caption on its row, nor under the router's field.
    lComputername = named(new RoomLabel(QStringLiteral("Computer name"), Panel7,
                                        kRouterCaptionLeft - kRouterCaptionGap - kHostValueLeft),
                          "lComputername");
    lComputername->move(kHostValueLeft, 100);
    Label30 = label(Panel7, "Label30", QStringLiteral("IP host:"), QRect(578, 120, 80, 16));
    lComputerIP = label(Panel7, "lComputerIP", QStringLiteral("IP"));
    lComputerIP->move(kHostValueLeft, 120);
    Label43 = label(Panel7, "Label43", QStringLiteral("MAC host:"), QRect(578, 140, 80, 16));
    lmac = label(Panel7, "lmac", QStringLiteral("MAC"));
    lmac->move(kHostValueLeft, 140);
    // The host labels size themselves to their text; their captions draw from the top too,
    // so that caption and value stand on one line.
    for (QLabel* l : {lComputername, lComputerIP, lmac}) l->adjustSize();
    for (QLabel* l : {Label31, Label30, Label43}) l->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label38 = label(Panel7, "Label38", QStringLiteral("Router:"), QRect(kRouterCaptionLeft, 100, 50, 20));
    Label38->setCursor(Qt::PointingHandCursor);
    edRouter = edit(Panel7, "edRouter", QStringLiteral("192.168.1.1"), QRect(855, 100, 140, 20));
    Label36 = label(Panel7, "Label36", QStringLiteral("DNS:"), QRect(kRouterCaptionLeft, 128, 50, 20));
    Label36->setCursor(Qt::PointingHandCursor);
    edDNS = edit(Panel7, "edDNS", QStringLiteral("008.008.008.008"), QRect(855, 128, 140, 20));
}

void MainForm::buildWatchPanels(QWidget* window) {
    Panel6 = panel(window, "Panel6");
    Panel6->setFixedHeight(kUpperWatchPanelHeight + kLowerWatchPanelHeight);
    auto* watchLayout = new QVBoxLayout(Panel6);
    watchLayout->setContentsMargins(0, 0, 0, 0);
    watchLayout->setSpacing(0);

    Panel1 = panel(Panel6, "Panel1");
    Panel1->setFixedHeight(kUpperWatchPanelHeight);
    watchLayout->addWidget(Panel1);
    ttrack = named(new atalaya::Slider(Panel1, kOutageClockStartSeconds), "ttrack");
    ttrack->setGeometry(10, 12, 420, 30);
    ltiempo = label(Panel1, "ltiempo", QStringLiteral("00:00"), QRect(440, 12, 70, 26));
    setBold(ltiempo, 14);
    LedTrack = named(new atalaya::Led(Panel1), "LedTrack");
    LedTrack->setGeometry(520, 15, 23, 23);
    bmpa = named(new atalaya::BmpAnimator(Panel1), "bmpa");
    bmpa->setGeometry(552, 18, 16, 16);
    slApagar = named(new atalaya::Slider(Panel1, kThresholdStartSeconds), "slApagar");
    slApagar->setGeometry(10, 80, 420, 30);
    ULLabel4 = label(Panel1, "ULLabel4", QStringLiteral("Apagar"), QRect(440, 70, 120, 20));
    setBold(ULLabel4, 10);
    ltapagar = label(Panel1, "ltapagar", QStringLiteral("00:00"), QRect(440, 92, 70, 22));
    setBold(ltapagar, 12);
    RGCom = named(new atalaya::RadioGroup(QStringLiteral("Puerto serial"),
                                          {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                           QStringLiteral("4"), QStringLiteral("5")},
                                          Panel1),
                  "RGCom");
    RGCom->setGeometry(640, 6, 130, 142);
    ckpuertoserial = named(new QCheckBox(RGCom), "ckpuertoserial");
    ckpuertoserial->setGeometry(106, 14, 18, 18);

    PSliders = panel(Panel6, "PSliders");
    PSliders->setFixedHeight(kLowerWatchPanelHeight);
    watchLayout->addWidget(PSliders);
    SlEncender = named(new atalaya::Slider(PSliders, kThresholdStartSeconds), "SlEncender");
    SlEncender->setGeometry(10, 8, 420, 30);
    ULLabel3 = label(PSliders, "ULLabel3", QStringLiteral("Encender"), QRect(440, 8, 150, 20));
    setBold(ULLabel3, 10);
    ltencender = label(PSliders, "ltencender", QStringLiteral("00:00"), QRect(590, 8, 64, 22));
    setBold(ltencender, 12);
    Sliniciar = named(new atalaya::Slider(PSliders, kThresholdStartSeconds), "Sliniciar");
    Sliniciar->setGeometry(10, 52, 420, 30);
    ULLabel2 = label(PSliders, "ULLabel2", QStringLiteral("Iniciar supervisión"), QRect(440, 52, 150, 20));
    setBold(ULLabel2, 10);
    ltiniciar = label(PSliders, "ltiniciar", QStringLiteral("00:00"), QRect(590, 52, 64, 22));
    setBold(ltiniciar, 12);

    Label39 = label(PSliders, "Label39", QStringLiteral("DNS"), QRect(662, 8, 80, 13));
    legend(Label39, QStringLiteral("black"), QStringLiteral("lime"));
    Label40 = label(PSliders, "Label40", QStringLiteral("TIMEOUT"), QRect(662, 28, 80, 13));
    legend(Label40, QStringLiteral("yellow"), QStringLiteral("red"));
    Label41 = label(PSliders, "Label41", QStringLiteral("PROMDNS"), QRect(662, 48, 80, 13));
    legend(Label41, QStringLiteral("black"), QStringLiteral("yellow"));
    Label42 = label(PSliders, "Label42", QStringLiteral("Router"), QRect(662, 68, 80, 13));
    legend(Label42, QStringLiteral("yellow"), QStringLiteral("blue"));
    lVDNS = label(PSliders, "lVDNS", QStringLiteral("00000"), QRect(746, 6, 262, 16));
    lVProm = label(PSliders, "lVProm", QStringLiteral("00000"), QRect(746, 46, 262, 16));
    LvRouter = label(PSliders, "LvRouter", QStringLiteral("00000"), QRect(746, 66, 262, 16));
    for (QLabel* l : {lVDNS, lVProm, LvRouter}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setBold(l);
    }
}

void MainForm::buildLogAndStrips(QWidget* window) {
    // The log panel and the three strips below it share an area of their own under the
    // watch panels: on a window too low for all of them the log panel gives up its height
    // first, then the strips are cut off from the top, and nothing ever covers the panels
    // above. The strips stand on the bottom edge, so the status line always shows.
    auto* lower = named(new QWidget(window), "LogAndStrips");

    Panel5 = panel(lower, "Panel5");
    auto* logLayout = new QHBoxLayout(Panel5);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->setSpacing(0);
    RT = named(new Memo(Panel5), "RT");
    RTE = named(new Memo(Panel5), "RTE");
    RTE->setFixedWidth(kEventMemoWidth);
    for (Memo* m : {RT, RTE}) {
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    logLayout->addWidget(RT, 1);
    logLayout->addWidget(RTE, 0);

    auto* scopeStrip = named(new QWidget(lower), "ScopeStrip");
    auto* scopeLayout = new QVBoxLayout(scopeStrip);
    scopeLayout->setContentsMargins(kScopeMargin, kScopeMargin, kScopeMargin, kScopeMargin);
    Scope = named(new atalaya::Scope(scopeStrip), "Scope");
    Scope->setFixedHeight(kScopeHeight);
    scopeLayout->addWidget(Scope);
    scopeStrip->setFixedHeight(kScopeHeight + 2 * kScopeMargin);

    // Both strips draw from the top: of a two-line text the first line shows whole.
    lerror = label(lower, "lerror", QStringLiteral("Mensaje de error:"));
    lerror->setFixedHeight(kStatusStripHeight);
    lerror->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setOwnFont(lerror, false, 10);
    // Red reads on a light strip, not on the window's dark blue.
    lerror->setAutoFillBackground(true);
    lerror->setStyleSheet(QStringLiteral("QLabel { color: red; background: white; }"));

    LZ1 = label(lower, "LZ1", kZeros32);
    LZ1->setFixedHeight(kStatusStripHeight);
    LZ1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBold(LZ1, 10);
    LZ1->setAutoFillBackground(true);
    LZ1->setStyleSheet(QStringLiteral("QLabel { color: black; background: rgb(240, 202, 166); }"));

    auto* lowerLayout = new EdgeLayout(lower);
    lowerLayout->addStrip(EdgeLayout::Edge::Bottom, LZ1);
    lowerLayout->addStrip(EdgeLayout::Edge::Bottom, lerror);
    lowerLayout->addStrip(EdgeLayout::Edge::Bottom, scopeStrip);
    lowerLayout->setFiller(Panel5);

    // The brand panel and the watch panels keep their heights at any window height.
    auto* layout = new EdgeLayout(window);
    layout->setSizeConstraint(QLayout::SetNoConstraint);  // the window is freely resizable
    layout->addStrip(EdgeLayout::Edge::Top, Panel7);
    layout->addStrip(EdgeLayout::Edge::Top, Panel6);
    layout->setFiller(lower);
}

void MainForm::buildComponents(QWidget* window) {
    Timer1 = new atalaya::Timer(window, QStringLiteral("Timer1"), kProbeIntervalStartMs);
    Tick = new atalaya::Timer(window, QStringLiteral("Tick"), kTickIntervalMs);
    TLecturas = new atalaya::Timer(window, QStringLiteral("TLecturas"), kReadingsIntervalMs);
    Tout = new atalaya::Timer(window, QStringLiteral("Tout"), kOneShotIntervalMs);

    ComPort = new atalaya::SerialPort(window);
    ComPort->setObjectName(QStringLiteral("ComPort"));
    Player = new atalaya::WavePlayer(window);
    Player->setObjectName(QStringLiteral("Player"));
    Player->setFileName(QStringLiteral("sininternet.wav"));
    // The tray icon copies the application title of this moment as its tip, for good.
    Ti = new atalaya::TrayIcon(atalaya::Application::title(), window);
    Ti->setObjectName(QStringLiteral("Ti"));
    ci = std::make_unique<atalaya::ComputerInfo>();
    adapters = atalaya::makeNetAdapters();
    auto* socksInfo = new QObject(window);  // proxy settings that nothing uses
    socksInfo->setObjectName(QStringLiteral("IdSocksInfo1"));
}
