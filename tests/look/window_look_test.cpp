// What the user reads on the main window and in the system's boxes, under the program's
// own style: the window font on every control, captions that fit their controls, the
// status strips drawn from the top, the title centred at any width, readable boxes, marks
// that can be seen, panels that stay whole on a low window, and the keyboard's way
// through the memos and the port group.
#include "platform/serial/SerialPort.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/Slider.h"
#include "tests/email/EmailTestKit.h"
#include "tests/support/WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

// Failures show colours as colours.
inline void PrintTo(const QColor& c, std::ostream* os) { *os << c.name(QColor::HexArgb).toStdString(); }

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

namespace {

// What checking a control draws, against what stood there before: the pixels that the
// check changes, each against its own colour unchecked (the indicator's background).
struct Mark {
    int pixels = 0;          // pixels that the check changed
    int seen = 0;            // of them, those that reach 3:1 against their background
    double strongest = 1.0;  // the best contrast of any of them
    QColor darkest;          // the mark's own colour, where it is solid
    QColor background;       // what the darkest pixel stands on unchecked
};

Mark markOf(QAbstractButton* button) {
    button->setChecked(false);
    const QImage unchecked = button->grab().toImage();
    button->setChecked(true);
    const QImage checked = button->grab().toImage();
    Mark mark;
    double darkest = 2.0;
    for (int y = 0; y < checked.height(); ++y) {
        for (int x = 0; x < checked.width(); ++x) {
            const QColor before = unchecked.pixelColor(x, y);
            const QColor after = checked.pixelColor(x, y);
            if (before == after) continue;
            ++mark.pixels;
            const double c = contrast(after, before);
            if (c >= 3.0) ++mark.seen;
            mark.strongest = std::max(mark.strongest, c);
            if (luminance(after) < darkest) {
                darkest = luminance(after);
                mark.darkest = after;
                mark.background = before;
            }
        }
    }
    return mark;
}

}  // namespace

// The selected port and the serial switch's tick stand out from the white of their own
// indicator by 3:1 at least, while the captions stay white on the panel's blue.
TEST_F(StyledWindow, TheRadioDotAndTheTickCanBeSeen) {
    const struct {
        QAbstractButton* button;
        int leastPixels;  // a dot or a tick, not a stray pixel
    } cases[] = {
        {window->form().RGCom->item(2), 12},
        {window->form().ckpuertoserial, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString() + " " + c.button->text().toStdString());
        const Mark mark = markOf(c.button);
        EXPECT_EQ(mark.background, QColor(0xff, 0xff, 0xff));
        EXPECT_EQ(mark.darkest, QColor(0x10, 0x20, 0x30));
        EXPECT_GE(mark.strongest, 3.0);
        EXPECT_GE(mark.seen, c.leastPixels) << "of " << mark.pixels << " changed pixels";
    }
    window->form().RGCom->setItemIndex(-1);
    window->form().ckpuertoserial->setChecked(false);
    // The captions keep their colour: "3" white on the panel's blue.
    const QColor caption = window->form().RGCom->item(2)->palette().color(QPalette::WindowText);
    EXPECT_EQ(caption, QColor(0xff, 0xff, 0xff));
    EXPECT_GE(strongestContrast(window->form().RGCom->item(2)->grab().toImage(), QColor(0x1f, 0x4e, 0x79)), 4.5);
}

// On a low window the log panel gives up its height; the brand panel and both watch panels
// keep theirs, and nothing covers the lower one's sliders, captions and legend rows. The
// status line stays on the bottom edge.
TEST_F(StyledWindow, ALowWindowTakesItsHeightFromTheLogPanelOnly) {
    const struct {
        int height;
        int logPanel;
        int statusTop;
    } cases[] = {{729, 147, 713}, {650, 68, 634}, {600, 18, 584}, {500, 0, 484}};
    const MainForm& f = window->form();
    auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        window->resize(TFMainAtalayaTCP::kClientWidth, c.height);
        QApplication::processEvents();
        ASSERT_EQ(window->height(), c.height);
        EXPECT_EQ(inWindow(f.Panel7), QRect(0, 0, 1016, 196));
        EXPECT_EQ(inWindow(f.Panel1), QRect(0, 196, 1016, 154));
        EXPECT_EQ(inWindow(f.PSliders), QRect(0, 350, 1016, 92));
        EXPECT_EQ(f.Panel5->height(), c.logPanel);
        EXPECT_EQ(inWindow(f.LZ1), QRect(0, c.statusTop, 1016, 16));
        for (QWidget* w : std::initializer_list<QWidget*>{f.ULLabel2, f.Sliniciar, f.ltiniciar, f.ULLabel3,
                                                          f.SlEncender, f.Label39, f.Label40, f.Label41, f.Label42,
                                                          f.lVDNS, f.lVProm, f.LvRouter, f.RGCom, f.slApagar}) {
            // Every corner of the control shows the control itself, or a part of it.
            const QRect r = inWindow(w);
            for (const QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center()}) {
                QWidget* shown = window->childAt(p);
                EXPECT_TRUE(shown == w || w->isAncestorOf(shown))
                    << w->objectName().toStdString() << " at " << p.x() << "," << p.y() << " under "
                    << (shown != nullptr ? shown->objectName().toStdString() : "nothing");
            }
        }
    }
}

// Tab leaves a memo for the next control and Shift+Tab for the one before; neither types
// into the log.
TEST_F(StyledWindow, TabMovesOnFromEveryMemo) {
    const QList<atalaya::Memo*> memos = window->findChildren<atalaya::Memo*>();
    ASSERT_EQ(memos.size(), 4);  // RT, RTE and the e-mail's hidden two
    for (atalaya::Memo* m : memos) EXPECT_TRUE(m->tabChangesFocus()) << m->objectName().toStdString();

    QApplication::setActiveWindow(window.get());
    atalaya::Memo* rt = window->form().RT;
    atalaya::Memo* rte = window->form().RTE;
    rt->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), rt);
    QTest::keyClick(rt, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rte);
    QTest::keyClick(rte, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), rt);
    QTest::keyClick(rt, Qt::Key_Tab);
    QTest::keyClick(rte, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), rte);
    EXPECT_EQ(rt->toPlainText(), QString());
    EXPECT_EQ(rte->toPlainText(), QString());
}

// In the port group an arrow key selects the next item (the previous one with Up and
// Left), going round at the ends, and the port follows as with a click, from the first
// key on, though nothing was selected.
TEST_F(StyledWindow, ArrowKeysInThePortGroupChooseThePort) {
    atalaya::RadioGroup* group = window->form().RGCom;
    QApplication::setActiveWindow(window.get());
    group->item(0)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(group->itemIndex(), -1);
    ASSERT_EQ(window->form().ComPort->comNumber(), 1);
    const struct {
        const char* name;
        Qt::Key key;
        int item;
        int port;
    } steps[] = {
        {"Down", Qt::Key_Down, 1, 2}, {"Down", Qt::Key_Down, 2, 3},   {"Up", Qt::Key_Up, 1, 2},
        {"Up", Qt::Key_Up, 0, 1},     {"Up round", Qt::Key_Up, 4, 5}, {"Right round", Qt::Key_Right, 0, 1},
        {"Left round", Qt::Key_Left, 4, 5}, {"Left", Qt::Key_Left, 3, 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, step.key);
        EXPECT_EQ(group->itemIndex(), step.item);
        EXPECT_EQ(window->form().ComPort->comNumber(), step.port);
        EXPECT_EQ(QApplication::focusWidget(), group->item(step.item));
    }
}
