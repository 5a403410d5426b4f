#include "watchdog/MainWindow.h"

#include "platform/core/EventGuard.h"
#include "platform/core/Timer.h"
#include "platform/net/ComputerInfo.h"
#include "platform/net/NetAdapters.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Led.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/Slider.h"
#include "platform/widgets/TrayIcon.h"
#include "watchdog/LogLine.h"
#include "watchdog/RelayCommand.h"
#include "watchdog/Umac.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>

TFMainAtalayaTCP* FMainAtalayaTCP = nullptr;

// ---------------------------------------------------------------------------------------
// Building the window

TFMainAtalayaTCP::TFMainAtalayaTCP(QWidget* parent)
    : QWidget(parent), icmpFactory_([] { return atalaya::makeIcmpClient(); }) {
    form_.build(this);

    // The application-events component attaches itself to the application object.
    previousSink_ =
        atalaya::setExceptionSink([this](const QString& message) { ApplicationEvents1Exception(message); });
    FMainAtalayaTCP = this;

    // The settings file is read once every component exists, before FormCreate.
    settingsLoad();
    bindHandlers();
    atalaya::dispatch([this] { FormCreate(); });
}

TFMainAtalayaTCP::~TFMainAtalayaTCP() {
    settingsDestroy();
    // The components go with the window: an open port is closed, the tray icon leaves
    // the notification area.
    if (form_.Ti) form_.Ti->hide();
    delete form_.ComPort;
    form_.ComPort = nullptr;
    // Give the failure path back only when it is still ours (a newer window may own it).
    if (FMainAtalayaTCP == this) {
        atalaya::setExceptionSink(std::move(previousSink_));
        FMainAtalayaTCP = nullptr;
    }
}

void TFMainAtalayaTCP::bindHandlers() {
    // Bound after every value is set, so that no handler runs while the window loads.
    form_.Timer1->onTimer = [this] { Timer1Timer(); };
    // A probe firing that falls due while a cycle is under way waits until it has ended.
    form_.Timer1->holdFirings = [this] { return probeCycles_.holds(); };
    probeCycles_.onCycleEnded = [this] { form_.Timer1->releaseHeld(); };
    form_.Tick->onTimer = [this] { TickTimer(); };
    form_.TLecturas->onTimer = [this] { TLecturasTimer(); };
    form_.Tout->onTimer = [this] { ToutTimer(); };

    form_.slApagar->onChange = [this] { slApagarChange(); };
    form_.slApagar->onChanged = [this] { slApagarChanged(); };
    form_.SlEncender->onChange = [this] { SlEncenderChange(); };
    form_.SlEncender->onChanged = [this] { SlEncenderChanged(); };
    form_.Sliniciar->onChange = [this] { SliniciarChange(); };
    form_.Sliniciar->onChanged = [this] { SliniciarChanged(); };

    form_.RGCom->onClick = [this] { RGComClick(); };
    form_.LedTrack->onClick = [this] { LedTrackClick(); };
    auto bindLabel = [this](QLabel* caption) {
        caption->installEventFilter(this);
    };
    bindLabel(form_.Label36);
    bindLabel(form_.Label38);

    for (QCheckBox* box : {form_.ckiopoder, form_.ckioflash, form_.ckpuertoserial, form_.ckNodr}) {
        connect(box, &QCheckBox::clicked, this, [this] { atalaya::dispatch([this] { ckioflashClick(); }); });
    }
    connect(form_.btEnviar, &QPushButton::clicked, this, [this] { atalaya::dispatch([this] { btEnviarClick(); }); });
}

bool TFMainAtalayaTCP::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == form_.Label36 || watched == form_.Label38) && event->type() == QEvent::MouseButtonRelease) {
        atalaya::dispatch([this] { Label36Click(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Start-up, show, close

void TFMainAtalayaTCP::FormCreate() {
    atalaya::Application::setTitle(QStringLiteral("Atalaia TCP"));
    state_.probe.factorT1 = 10;
}

void TFMainAtalayaTCP::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstShowDone_ || event->spontaneous()) return;
    firstShowDone_ = true;
    // The form storage takes the show event: stored settings first, then FormShow,
    // which runs even when applying the settings failed.
    atalaya::dispatch([this] { settingsApply(); });
    atalaya::dispatch([this] { FormShow(); });
}

void TFMainAtalayaTCP::FormShow() {
    state_.probe.promping = 0.0;
    state_.figures.maxbaud = 1.0;
    state_.figures.maxbaudlocal = 1.0;
    form_.lComputername->setText(form_.ci->domainName());
    form_.lComputername->adjustSize();
    form_.lComputerIP->setText(form_.ci->ipAddress());
    form_.lComputerIP->adjustSize();
    putCommand(atalaya::relayCommand(form_.edIPZ3->text(), form_.edreleflash->currentText(), atalaya::kRelayOff));
    putCommand(atalaya::relayCommand(form_.edIPZ2->text(), form_.edrele->currentText(), atalaya::kRelayOff));
    form_.lmac->setText(GetMACAdress(*form_.adapters));
    form_.lmac->adjustSize();
}

void TFMainAtalayaTCP::closeEvent(QCloseEvent* event) {
    // A close is always granted: the settings are saved first, then FormClose runs.
    atalaya::dispatch([this] { settingsSaveOnClose(); });
    atalaya::dispatch([this] { FormClose(); });
    event->accept();
}

void TFMainAtalayaTCP::FormClose() {}

void TFMainAtalayaTCP::ApplicationEvents1Exception(const QString& message) {
    showLogLine(QStringLiteral(" Event OnException: ") + message);
    form_.RTE->addLine(form_.LZ1->text());
}

// ---------------------------------------------------------------------------------------
// Shared helpers

QString TFMainAtalayaTCP::showLogLine(const QString& eventText) {
    const QString line = atalaya::logLine(eventText);
    form_.LZ1->setText(line);
    return line;
}

void TFMainAtalayaTCP::putCommand(const QString& command) {
    // Like a list box's whole text: one item per line of the text.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList items = command.split(lineBreak);
    if (!items.isEmpty() && items.last().isEmpty()) items.removeLast();
    form_.lcomandos->clear();
    form_.lcomandos->addItems(items);
}

// ---------------------------------------------------------------------------------------
// A handler without work

// The switches' click event has this handler bound, so a click goes through the event
// guard as every other; the switches' states are read where the probe and the tick use them.
void TFMainAtalayaTCP::ckioflashClick() {}
