// What the user reads on the main window and in the system's boxes, under the program's
// own style: the window font on every control, captions that fit their controls, the
// status strips drawn from the top, the title centred at any width, readable boxes.
#include "platform/widgets/Application.h"
#include "platform/widgets/Memo.h"
#include "tests/email/EmailTestKit.h"
#include "tests/support/WindowFixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <map>

using atalaya::test::makeShownWindow;
using atalaya::test::TestProgramDir;

namespace {

const QStringList kWindowFamilies = {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")};

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast against the background that any pixel of the picture shows:
// the text's own colour, where the picture holds text.
double strongestContrast(const QImage& picture, const QColor& background) {
    double best = 1.0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) best = std::max(best, contrast(picture.pixelColor(x, y), background));
    }
    return best;
}

// The main window as the program shows it: the style selected first, then the window built.
class StyledWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(atalaya::Application::trySetStyle(QStringLiteral("Metropolis UI Blue")));
        window = makeShownWindow();
        QApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
        qApp->setStyleSheet(QString());
    }

    QLabel* labelNamed(const char* name) const {
        auto* l = window->findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(l, nullptr) << name;
        return l;
    }

    TestProgramDir dir;
    std::unique_ptr<TFMainAtalayaTCP> window;
};

}  // namespace

TEST_F(StyledWindow, TahomaEightPointReachesEveryControlWithoutAFontOfItsOwn) {
    EXPECT_EQ(window->font().families(), kWindowFamilies);
    EXPECT_EQ(window->font().pointSize(), 8);

    // The captions with a size of their own; every other control keeps the window's 8 point.
    const std::map<QString, int> ownSizes = {
        {"ULLabel5", 11}, {"ULLabel7", 10}, {"lpr", 16},        {"ULLabel1", 22},   {"ltiempo", 14},
        {"ULLabel4", 10}, {"ltapagar", 12}, {"ULLabel3", 10},   {"ltencender", 12}, {"ULLabel2", 10},
        {"ltiniciar", 12}, {"lerror", 10},  {"LZ1", 10},
    };
    int seen = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window.get())) continue;
        const auto own = ownSizes.find(w->objectName());
        const int expected = own == ownSizes.end() ? 8 : own->second;
        const QString what = w->objectName() + QLatin1Char(' ') + QString::fromLatin1(w->metaObject()->className());
        EXPECT_EQ(w->font().pointSize(), expected) << what.toStdString();
        // Tahoma where it is installed, else the fallback: never a face the window did not ask for.
        EXPECT_TRUE(kWindowFamilies.contains(QFontInfo(w->font()).family())) << what.toStdString();
        ++seen;
    }
    EXPECT_GT(seen, 50);
}

TEST_F(StyledWindow, NoCaptionIsWiderOrTallerThanItsControl) {
    const char* const captions[] = {
        "ULLabel5", "ULLabel1",  "Label37",    "Label43",  "lmac",      "Label30", "lComputerIP", "Label31",
        "lComputername", "Label38", "Label36", "lprombaud", "lmaxbaud",  "ULLabel7", "lpr",       "ltiempo",
        "ULLabel4", "ltapagar",  "ULLabel3",   "ltencender", "ULLabel2", "ltiniciar", "Label39",  "Label40",
        "Label41",  "Label42",   "lVDNS",      "lVProm",   "LvRouter",  "lerror",  "LZ1",
    };
    for (const char* name : captions) {
        QLabel* l = labelNamed(name);
        if (l == nullptr) continue;
        EXPECT_TRUE(l->isVisibleTo(window.get())) << name;
        const QRect room = l->contentsRect();
        QString shown = l->text();
        // This machine's name may be longer than the room left of "Router:", where the label
        // ends it in an ellipsis (site_window_test gives the computer such names).
        if (l == window->form().lComputername)
            shown = QFontMetrics(l->font()).elidedText(shown, Qt::ElideRight, room.width());
        const QSize text = QFontMetrics(l->font()).size(0, shown);
        EXPECT_LE(text.width(), room.width()) << name << " \"" << l->text().toStdString() << "\"";
        EXPECT_LE(text.height(), room.height()) << name << " \"" << l->text().toStdString() << "\"";
    }
    // The legend keeps its designed 80 x 13 px, and the memos show the nine lines they keep, whole.
    EXPECT_EQ(labelNamed("Label39")->size(), QSize(80, 13));
    for (atalaya::Memo* memo : {window->form().RT, window->form().RTE}) {
        const int margins = 2 * static_cast<int>(memo->document()->documentMargin());
        EXPECT_GE(memo->viewport()->height(), 9 * QFontMetrics(memo->font()).lineSpacing() + margins)
            << memo->objectName().toStdString();
    }
}

TEST_F(StyledWindow, StatusStripsShowTheFirstLineOfATwoLineTextWhole) {
    const QString first = QStringLiteral("12/12/26 17:15:04 Event OnException: Socket Error # 101");
    const QString both = first + QStringLiteral("\r\nNetwork is unreachable");
    for (QLabel* strip : {window->form().LZ1, window->form().lerror}) {
        SCOPED_TRACE(strip->objectName().toStdString());
        EXPECT_TRUE(strip->alignment() & Qt::AlignTop);
        strip->setText(first);
        const QImage alone = strip->grab().toImage();
        strip->setText(both);
        const QImage withSecond = strip->grab().toImage();
        // The first line stands where it stands alone, every pixel row of its glyphs.
        const int rows = std::min(QFontMetrics(strip->font()).height(), strip->height());
        ASSERT_GT(rows, 0);
        EXPECT_EQ(alone.copy(0, 0, alone.width(), rows), withSecond.copy(0, 0, withSecond.width(), rows));
        // and it is there at all: more than the strip's background shows in those rows.
        EXPECT_GT(strongestContrast(alone.copy(0, 0, alone.width(), rows), alone.pixelColor(alone.width() - 1, 0)),
                  2.0);
    }
}

TEST_F(StyledWindow, TheTitleStaysCentredOnAWindowOfAnyWidth) {
    for (int width : {TFMainAtalayaTCP::kClientWidth, 1400, 1900}) {
        window->resize(width, TFMainAtalayaTCP::kClientHeight);
        QApplication::processEvents();
        const QRect title = window->form().ULLabel5->geometry();
        EXPECT_EQ(title.left(), 0) << width;
        EXPECT_EQ(title.width(), window->form().Panel7->width()) << width;
        EXPECT_EQ(window->form().Panel7->width(), width);
        EXPECT_TRUE(window->form().ULLabel5->alignment() & Qt::AlignHCenter);
    }
}

// The window's own texts against what lies behind them.
TEST_F(StyledWindow, StripsAndCaptionsStandOutFromTheirBackground) {
    const struct {
        QLabel* label;
        double least;
    } cases[] = {
        {window->form().LZ1, 4.5},      // black on its light background
        {window->form().Label31, 4.5},  // a white caption on the blue panel
        {window->form().Label39, 4.5},  // legend: black on lime
        {window->form().lerror, 3.5},   // red, as the window is designed, on a white strip
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label->objectName().toStdString());
        const QImage picture = window->grab(c.label->geometry().translated(c.label->parentWidget()->mapTo(
                                                window.get(), QPoint(0, 0))))
                                   .toImage();
        const QColor background = picture.pixelColor(picture.width() - 1, picture.height() - 1);
        EXPECT_GE(contrast(c.label->palette().color(c.label->foregroundRole()), background), c.least);
        EXPECT_GE(strongestContrast(picture, background), c.least);
    }
}

// The boxes of the system (the send's "Problemas para conectar", the start-up failure) are
// windows of their own: the main window's white captions must not reach them.
TEST_F(StyledWindow, MessageBoxTextIsReadable) {
    double labelContrast = 0.0;
    double renderedContrast = 0.0;
    email_test::ModalBoxWatcher watcher([&](QMessageBox* box) {
        QApplication::processEvents();
        QLabel* text = nullptr;
        for (QLabel* l : box->findChildren<QLabel*>()) {
            if (l->text() == QStringLiteral("Problemas para conectar")) text = l;
        }
        ASSERT_NE(text, nullptr);
        const QColor background = box->palette().color(box->backgroundRole());
        labelContrast = contrast(text->palette().color(text->foregroundRole()), background);
        const QImage picture = box->grab(text->geometry()).toImage();
        renderedContrast = strongestContrast(picture, background);
    });
    atalaya::Application::showMessage(QStringLiteral("Problemas para conectar"));
    ASSERT_EQ(watcher.seen().size(), 1);
    EXPECT_GE(labelContrast, 4.5);
    EXPECT_GE(renderedContrast, 4.5);
}
