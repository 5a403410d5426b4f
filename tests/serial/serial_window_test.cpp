// The serial port's handlers on the real main window: the port group, the "DNS:" and
// "Router:" captions and the track LED, with the port pointed at ptys the tests make.
#include "platform/core/Errors.h"
#include "platform/core/Timer.h"
#include "platform/net/IcmpClient.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/Led.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/RadioGroup.h"
#include "tests/support/Pty.h"
#include "tests/support/WindowFixture.h"
#include "watchdog/ProbeCycle.h"

#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

const QByteArray kPattern = "A5A5A5A5A5A5A5A5A5A5a5A5A5A%A5A5A5A5A5A5A5A5A5A5A5A5A%A%A%A5";
const QString kBadId = QStringLiteral("ie_BadId - Specified comport doesn't exist");
const QString kNoAnswer = QStringLiteral("Socket Error # 10065");
const QString kEventPrefix = QStringLiteral(" Event OnException: ");

// ICMP clients that answer every echo at once, good, and raise at the echo numbered failAt.
class EchoCounter {
public:
    int pings = 0;
    int failAt = 0;  // 0: never

    std::unique_ptr<atalaya::IIcmpClient> make() { return std::make_unique<Client>(*this); }

private:
    class Client : public atalaya::IIcmpClient {
    public:
        explicit Client(EchoCounter& owner) : owner_(owner) {}
        void setHost(const QString& host) override { host_ = host; }
        QString host() const override { return host_; }
        void setPacketSize(int size) override { packetSize_ = size; }
        int packetSize() const override { return packetSize_; }
        void setReceiveTimeoutMs(int ms) override { timeoutMs_ = ms; }
        int receiveTimeoutMs() const override { return timeoutMs_; }
        void ping(const QByteArray&, std::uint16_t) override {
            if (++owner_.pings == owner_.failAt) throw atalaya::Exception(kNoAnswer);
        }
        atalaya::ReplyStatusType replyStatusType() const override { return atalaya::ReplyStatusType::rsEcho; }
        std::uint32_t msRoundTripTime() const override { return 0; }
        QByteArray replyData() const override {
            return QByteArrayLiteral("\x01\x02\x03\x04") + atalaya::ProbeCycle::payload();
        }

    private:
        EchoCounter& owner_;
        QString host_;
        int packetSize_ = 0;
        int timeoutMs_ = kDefaultReceiveTimeoutMs;
    };
};

class SerialWindow : public ::testing::Test {
protected:
    void SetUp() override {
        dir.linkCom(1, first.slavePath());
        dir.linkCom(2, second.slavePath());  // COM3 to COM5 lead nowhere
        w = atalaya::test::makeShownWindow();
        // Nothing runs behind the test's back: each test drives the handler it is about.
        for (atalaya::Timer* t : {w->form().Timer1, w->form().Tick, w->form().TLecturas, w->form().Tout})
            t->setEnabled(false);
        w->setIcmpFactory([this] { return echoes.make(); });
    }

    // A user's click on an item of the port group, on its round mark (the item is wider
    // than its caption, and a click beside the caption selects nothing).
    void clickPortItem(int i) {
        QRadioButton* item = w->form().RGCom->item(i);
        QStyleOptionButton option;
        option.initFrom(item);
        const QRect mark = item->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, item);
        QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, mark.center());
    }

    // The event memo's exception lines, each without its date and time.
    QStringList exceptionsLogged() const {
        QStringList messages;
        for (const QString& line : w->form().RTE->lines()) {
            const qsizetype at = line.indexOf(kEventPrefix);
            if (at >= 0) messages << line.mid(at + kEventPrefix.size());
        }
        return messages;
    }

    atalaya::test::TestProgramDir dir;
    atalaya::test::HeldPty first;
    atalaya::test::HeldPty second;
    EchoCounter echoes;
    std::unique_ptr<TFMainAtalayaTCP> w;  // last: gone before the lines it holds
};

// ---- the port group ----

struct GroupCase {
    const char* name;
    bool portOpen;
    int item;  // 0 is "1"
    bool openAfter;
    QStringList logged;
};
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class PortGroup : public SerialWindow, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(PortGroup, ClickSetsTheNumberReopeningAnOpenPort) {
    const GroupCase& c = GetParam();
    if (c.portOpen) w->form().ComPort->setOpen(true);

    clickPortItem(c.item);

    EXPECT_EQ(w->form().RGCom->itemIndex(), c.item);
    EXPECT_EQ(w->form().ComPort->comNumber(), c.item + 1);
    EXPECT_EQ(w->form().ComPort->open(), c.openAfter);
    EXPECT_EQ(exceptionsLogged(), c.logged);
    if (c.openAfter) {
        // The port writes to the line of the number now in force.
        w->form().ComPort->putString(kPattern);
        EXPECT_EQ((c.item == 0 ? first : second).drain(kPattern.size()), kPattern);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RGComClick, PortGroup,
    ::testing::Values(GroupCase{"NumberInForceWhileOpen", true, 0, true, {}},
                      GroupCase{"AnotherLineWhileOpen", true, 1, true, {}},
                      GroupCase{"NoDeviceWhileOpen", true, 3, false, {kBadId}},
                      GroupCase{"WhileClosed", false, 4, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the RTS toggle on "DNS:" and "Router:" ----

struct CaptionCase {
    const char* name;
    QLabel* MainForm::*caption;
    bool portOpen;
    int clicks;
    bool rts;
};
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

class CaptionClick : public SerialWindow, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionClick, TogglesTheRememberedRtsOnlyWhileClosed) {
    const CaptionCase& c = GetParam();
    w->form().ComPort->setOpen(c.portOpen);

    for (int i = 0; i < c.clicks; ++i) QTest::mouseClick(w->form().*c.caption, Qt::LeftButton);

    EXPECT_EQ(w->form().ComPort->rts(), c.rts);
    EXPECT_TRUE(w->form().ComPort->dtr());
    EXPECT_EQ(w->form().ComPort->open(), c.portOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Label36Click, CaptionClick,
    ::testing::Values(CaptionCase{"DnsWhileClosed", &MainForm::Label36, false, 1, false},
                      CaptionCase{"RouterTwiceWhileClosed", &MainForm::Label38, false, 2, true},
                      CaptionCase{"RouterWhileClosed", &MainForm::Label38, false, 1, false},
                      CaptionCase{"DnsWhileOpen", &MainForm::Label36, true, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the track LED ----

struct LedCase {
    const char* name;
    int failAt;  // echo that raises; 0: none
    bool portOpen;
    int pings;
    bool dtr;
    QStringList logged;
};
void PrintTo(const LedCase& c, std::ostream* os) { *os << c.name; }

class LedClick : public SerialWindow, public ::testing::WithParamInterface<LedCase> {};

TEST_P(LedClick, RunsTwoProbeCyclesThenTogglesTheRememberedDtr) {
    const LedCase& c = GetParam();
    w->form().ComPort->setOpen(c.portOpen);
    echoes.failAt = c.failAt;

    QTest::mouseClick(w->form().LedTrack, Qt::LeftButton);

    EXPECT_EQ(echoes.pings, c.pings);  // router then DNS server, per cycle
    EXPECT_EQ(w->form().ComPort->dtr(), c.dtr);
    EXPECT_TRUE(w->form().ComPort->rts());
    EXPECT_EQ(exceptionsLogged(), c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    LedTrackClick, LedClick,
    ::testing::Values(LedCase{"TwoCyclesThenToggle", 0, false, 4, false, {}},
                      LedCase{"WhileOpenNoToggle", 0, true, 4, true, {}},
                      LedCase{"FirstCycleRaises", 1, false, 1, true, {kNoAnswer}},
                      LedCase{"SecondCycleRaises", 3, false, 3, true, {kNoAnswer}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
