// The main window from its creation to its first show, and the one failure path.
#include "platform/core/Errors.h"
#include "platform/core/EventGuard.h"
#include "platform/core/Timer.h"
#include "platform/net/ComputerInfo.h"
#include "platform/sound/WavePlayer.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/BmpAnimator.h"
#include "platform/widgets/Led.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/Scope.h"
#include "platform/widgets/Slider.h"
#include "platform/widgets/TrayIcon.h"
#include "tests/support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using atalaya::test::makeShownWindow;
using atalaya::test::TestProgramDir;

namespace {

// The title set before each test: the first show changes the application's title, while the tray
// tip keeps this one, which is what the first test checks.
const QString kFirstTitle = QStringLiteral("Detector de comunicaciones para cámaras conectadas via TCP");

// Setting the title again in SetUp means each test starts from the same first title, even after an
// earlier test's window changed it.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { atalaya::Application::setTitle(kFirstTitle); }
    TestProgramDir dir;
};

// Gives the rows' texts in list order; a list with no rows gives an empty list.
QStringList items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

TEST_F(StartupTest, FirstShowLeavesTitlesStatusLineAndOneStartUpCommand) {
    dir.writeIni(TestProgramDir::loopbackIni("edIPZ2_Text=10.1.2.3\r\nedrele_Text=4\r\n"
                                             "edIPZ3_Text=10.9.9.9\r\nedreleflash_Text=2\r\n"));
    auto w = makeShownWindow();

    // Three different titles are checked: the window's own, the one that captions message boxes,
    // and the tray tip.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Atalaya TCP"));
    EXPECT_EQ(atalaya::Application::title(), QStringLiteral("Atalaia TCP"));  // captions the message boxes
    EXPECT_EQ(w->form().Ti->tip(), kFirstTitle);                                     // the tray keeps the first title
    EXPECT_EQ(w->objectName(), QStringLiteral("FMainAtalayaTCP"));
    // The global form pointer must point at the window that was just shown.
    EXPECT_EQ(FMainAtalayaTCP, w.get());

    EXPECT_EQ(w->form().LZ1->text(), QStringLiteral("00000000000000000000000000000000"));
    EXPECT_EQ(w->form().lerror->text(), QStringLiteral("Mensaje de error:"));
    // The power module's command replaced the fault-lamp module's one.
    EXPECT_EQ(items(w->form().lcomandos), QStringList{QStringLiteral("APLCMB;10.1.2.3;4;F")});

    // Probe and figure state right after the first show: the timer factor is 10, both baud maxima
    // are 1.0, and nothing is connected yet.
    EXPECT_EQ(w->state().probe.factorT1, 10);
    EXPECT_EQ(w->state().figures.maxbaud, 1.0);
    EXPECT_EQ(w->state().figures.maxbaudlocal, 1.0);
    EXPECT_EQ(w->state().probe.promping, 0.0);
    EXPECT_EQ(w->state().probe.ecos, 0);
    EXPECT_FALSE(w->state().probe.conectado);
}

TEST_F(StartupTest, ControlsStartAsDescribed) {
    auto w = makeShownWindow();
    EXPECT_EQ(w->size(), QSize(1016, 729));
    EXPECT_EQ(w->pos(), QPoint(0, 0));

    // No threshold handler ran while the window loaded.
    for (atalaya::Slider* s : {w->form().slApagar, w->form().SlEncender, w->form().Sliniciar})
        EXPECT_EQ(s->value(), 600);
    EXPECT_EQ(w->form().ttrack->value(), 60);
    for (QLabel* l : {w->form().ltapagar, w->form().ltencender, w->form().ltiniciar, w->form().ltiempo})
        EXPECT_EQ(l->text(), "00:00");
    // An index of -1 means no serial port is chosen when the window starts.
    EXPECT_EQ(w->form().RGCom->itemIndex(), -1);
    // Timer intervals are compared as unsigned milliseconds; each of the four timers is also
    // enabled.
    EXPECT_EQ(w->form().Timer1->interval(), 1000u);
    EXPECT_EQ(w->form().Tick->interval(), 500u);
    EXPECT_EQ(w->form().TLecturas->interval(), 15000u);
    EXPECT_EQ(w->form().Tout->interval(), 5000u);
    for (atalaya::Timer* t : {w->form().Timer1, w->form().Tick, w->form().TLecturas, w->form().Tout})
        EXPECT_TRUE(t->enabled());
    EXPECT_EQ(w->form().Scope->maximum(), 102);
    EXPECT_EQ(w->form().Scope->interval(), 1000);
    EXPECT_EQ(w->form().LedTrack->color(), 0x7FFFFFFFu);
    EXPECT_FALSE(w->form().LedTrack->value());

    // The captions of the form description that nothing has written yet.
    const struct {
        QLabel* label;
        const char* caption;
    } captions[] = {
        {w->form().ULLabel5, "Atalaya de conectividad a internet"},
        {w->form().ULLabel1, "KVRN-O"},
        {w->form().Label43, "MAC host:"},
        {w->form().Label30, "IP host:"},
        {w->form().Label31, "Nombre host:"},
        {w->form().Label38, "Router:"},
        {w->form().Label36, "DNS:"},
        {w->form().lprombaud, "Prom. baud:0"},
        {w->form().lmaxbaud, "Max baud:0"},
        {w->form().ULLabel7, "% respuesta:"},
        {w->form().lpr, "0"},
        {w->form().ULLabel4, "Apagar"},
        {w->form().ULLabel3, "Encender"},
        {w->form().ULLabel2, "Iniciar supervisi\u00f3n"},
        {w->form().Label39, "DNS"},
        {w->form().Label40, "TIMEOUT"},
        {w->form().Label41, "PROMDNS"},
        {w->form().Label42, "Router"},
        {w->form().lVDNS, "00000"},
        {w->form().lVProm, "00000"},
        {w->form().LvRouter, "00000"},
        {w->form().lpromping, "0"},
        {w->form().lttr, "0ms."},
    };
    // Each entry's object name is streamed into the failure message, so a wrong caption names its
    // label.
    for (const auto& c : captions)
        EXPECT_EQ(c.label->text(), QString::fromUtf8(c.caption)) << c.label->objectName().toStdString();
    EXPECT_EQ(w->form().ckhabilitaremail->text(), QStringLiteral("Habilitar email"));
    EXPECT_EQ(w->form().RGCom->title(), QStringLiteral("Puerto serial"));
    // ASSERT rather than EXPECT, so the loop below never asks for an item past the fifth.
    ASSERT_EQ(w->form().RGCom->count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w->form().RGCom->item(i)->text(), QString::number(i + 1));
    // Both relay lists must offer relays 1 to 6 in order, with the first one selected.
    for (QComboBox* relay : {w->form().edrele, w->form().edreleflash}) {
        QStringList offered;
        for (int i = 0; i < relay->count(); ++i) offered << relay->itemText(i);
        EXPECT_EQ(offered, (QStringList{"1", "2", "3", "4", "5", "6"})) << relay->objectName().toStdString();
        EXPECT_EQ(relay->currentText(), QStringLiteral("1"));
    }
    EXPECT_EQ(w->form().Player->fileName(), QStringLiteral("sininternet.wav"));
    EXPECT_FALSE(w->form().Ti->animate());
    EXPECT_EQ(w->form().Ti->animateInterval(), 100u);
    EXPECT_FALSE(w->form().bmpa->active());
    EXPECT_EQ(w->form().bmpa->speed(), 1);
    EXPECT_EQ(w->form().bmpa->frameIndex(), 0);

    // Backgrounds, seen beside the text: the status line's and the legend of the scope traces.
    const struct {
        QLabel* label;
        QColor background;
    } backgrounds[] = {
        {w->form().LZ1, QColor(240, 202, 166)},
        {w->form().Label39, QColor(0, 255, 0)},    // lime
        {w->form().Label40, QColor(255, 0, 0)},    // red
        {w->form().Label41, QColor(255, 255, 0)},  // yellow
        {w->form().Label42, QColor(0, 0, 255)},    // blue
    };
    // grab() paints the label into a pixmap. The pixel is read two columns in from the right edge
    // at half height. For example, a 100×20 label is sampled at (98, 10), away from the text.
    for (const auto& c : backgrounds) {
        const QImage shown = c.label->grab().toImage();
        EXPECT_EQ(shown.pixelColor(shown.width() - 2, shown.height() / 2), c.background)
            << c.label->objectName().toStdString();
    }

    // Visible, covered and hidden controls.
    EXPECT_TRUE(w->form().edDNS->isVisible());
    EXPECT_EQ(w->form().edDNS->text(), QStringLiteral("127.0.0.1"));  // from the test's settings file
    EXPECT_TRUE(w->form().ckiopoder->isVisible());
    EXPECT_FALSE(w->form().ckiopoder->isChecked());
    // childAt returns the topmost widget at the checkbox's centre, so a different widget there
    // means the box is covered. It is written as == false so that a failure prints a plain bool.
    EXPECT_EQ(w->childAt(w->form().ckiopoder->geometry().center()) == w->form().ckiopoder, false);  // under a panel
    // None of these controls may be visible after the first show.
    for (QWidget* hidden : std::initializer_list<QWidget*>{w->form().edIPZ2, w->form().edrele, w->form().edNODR,
                                                            w->form().edServidor, w->form().copiarA, w->form().MemoTexto,
                                                            w->form().ckhabilitaremail, w->form().btEnviar,
                                                            w->form().lcomandos}) {
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    }
    EXPECT_EQ(w->form().edAsunto->text(), QStringLiteral("Reinicio de la cámara 1"));
    EXPECT_EQ(w->form().MemoTexto->lines(),
              (QStringList{QStringLiteral("La cámara se ha reniciado dos veces sin lograr "),
                           QStringLiteral("corregir la comunicación.")}));
    EXPECT_EQ(w->form().copiarA->lines().size(), 3);
    EXPECT_FALSE(w->form().ckhabilitaremail->isChecked());
    EXPECT_EQ(w->form().btEnviar->text(), QStringLiteral("Enviar"));
    // These children are looked up only by object name, which checks that they exist even though
    // the tests never use them through form().
    for (const char* name : {"Panel3", "LT16", "LZ16", "edIPZ16", "IdSocksInfo1", "Log", "led"}) {
        EXPECT_NE(w->findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
    }
}

// An exception thrown inside dispatch must reach the status line and the log memo whole. An empty
// message leaves the line ending in " Event OnException: " with one memo line; a message with a CR
// LF keeps the break in LZ1 and brings the memo to 3 lines.
TEST_F(StartupTest, EscapedExceptionsBecomeLogLinesWithoutCut) {
    auto w = makeShownWindow();

    atalaya::dispatch([] { throw atalaya::Exception(QString()); });
    EXPECT_TRUE(w->form().LZ1->text().endsWith(QStringLiteral(" Event OnException: ")));
    EXPECT_EQ(w->form().RTE->lineCount(), 1);

    atalaya::dispatch([] { throw atalaya::Exception(QStringLiteral("primera\r\nsegunda")); });
    EXPECT_TRUE(w->form().LZ1->text().endsWith(QStringLiteral(" Event OnException: primera\r\nsegunda")));
    EXPECT_EQ(w->form().RTE->lineCount(), 3);  // the line break takes a second memo line
}

// Nine lines plus three exception lines make 12, so logging an exception never trims the memo.
// Only the trim that a handler runs after adding its own line cuts the memo back to its last 9
// lines.
TEST_F(StartupTest, ExceptionLinesAreNotCutUntilTheNextTrimmingHandler) {
    auto w = makeShownWindow();
    for (int i = 0; i < 9; ++i) w->form().RTE->addLine(QStringLiteral("line %1").arg(i));
    for (int i = 0; i < 3; ++i) atalaya::dispatch([] { throw atalaya::Exception(QStringLiteral("x")); });
    EXPECT_EQ(w->form().RTE->lineCount(), 12);

    // What a trimming handler does after its own line: 13 lines, back to the last 9.
    w->form().RTE->addLine(w->showLogLine(QStringLiteral(" Ping timeout ")));
    EXPECT_EQ(w->form().RTE->lineCount(), 13);
    w->form().RTE->trimToLastLines(9);
    EXPECT_EQ(w->form().RTE->lineCount(), 9);
    EXPECT_TRUE(w->form().RTE->lines().last().endsWith(QStringLiteral(" Ping timeout ")));
}

// The inner dispatch catches and logs its own exception, so control comes back to the outer
// lambda. The outer lambda sets its flag, and only the inner failure leaves a log line.
TEST_F(StartupTest, ANestedHandlersExceptionIsLoggedThereAndTheOuterGoesOn) {
    auto w = makeShownWindow();
    bool outerFinished = false;
    atalaya::dispatch([&] {
        atalaya::dispatch([] { throw atalaya::Exception(QStringLiteral("inner")); });
        outerFinished = true;
    });
    EXPECT_TRUE(outerFinished);
    EXPECT_EQ(w->form().RTE->lineCount(), 1);
    EXPECT_TRUE(w->form().RTE->lines().value(0).endsWith(QStringLiteral(" Event OnException: inner")));
}

namespace {
// A computer-information component whose domain query fails.
class FailingComputerInfo : public atalaya::ComputerInfo {
public:
    // Every domain query throws, so any step of the first show that asks for the domain fails
    // there.
    QString domainName() const override { throw atalaya::Exception(QStringLiteral("sin dominio")); }
};
}  // namespace

// The window is built directly so that its host-information component can be replaced before
// show() runs. The show stops at the failing step: the three host labels keep their placeholder
// captions, no start-up command is listed, exactly one exception line is logged, and the timers
// stay enabled.
TEST_F(StartupTest, AHostInformationErrorEndsFormShowThereAndTheWindowRunsOn) {
    TFMainAtalayaTCP w;
    w.form().ci = std::make_unique<FailingComputerInfo>();
    w.show();

    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.state().figures.maxbaud, 1.0);  // the first step always takes effect
    EXPECT_EQ(w.form().lComputername->text(), QStringLiteral("Computer name"));
    EXPECT_EQ(w.form().lComputerIP->text(), QStringLiteral("IP"));
    EXPECT_EQ(w.form().lmac->text(), QStringLiteral("MAC"));
    EXPECT_EQ(w.form().lcomandos->count(), 0);  // the start-up commands were not put
    ASSERT_EQ(w.form().RTE->lineCount(), 1);
    EXPECT_TRUE(w.form().RTE->lines().value(0).endsWith(QStringLiteral(" Event OnException: sin dominio")));
    EXPECT_TRUE(w.form().Timer1->enabled());
    EXPECT_TRUE(w.form().Tick->enabled());
}

// trySetStyle's message box is modal. The single-shot timer fires 50 ms later inside that box's
// event loop, copies its text and accepts it, so the call can return. If no modal box appears,
// seen stays empty and the text check fails.
TEST(StartupStyle, UnknownStyleShowsItsMessageAndStartUpGoesOn) {
    QString seen;
    QTimer::singleShot(50, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box->text();
            box->accept();
        }
    });
    // An unknown style name returns false after its message; the second call shows that a known
    // style is matched whatever the letter case.
    EXPECT_FALSE(atalaya::Application::trySetStyle(QStringLiteral("Nada")));
    EXPECT_EQ(seen, QStringLiteral("Style 'Nada' not found"));
    EXPECT_TRUE(atalaya::Application::trySetStyle(QStringLiteral("metropolis ui BLUE")));  // any letter case
}
