// The brand panel's host labels where the computer's information can be had: the name of
// the account's domain (the computer's name for a local account), the first IPv4 address of
// the host name and the MAC address of the first adapter that gives one, from fixed
// stand-ins, as the window shows them at its first show.
#include "platform/net/ComputerInfo.h"
#include "platform/net/NetAdapters.h"
#include "platform/widgets/Memo.h"
#include "tests/support/WindowFixture.h"

#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// Failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using atalaya::NetAdapters;
using atalaya::test::TestProgramDir;

namespace {

class FixedComputerInfo : public atalaya::ComputerInfo {
public:
    FixedComputerInfo(QString domain, QString ip) : domain_(std::move(domain)), ip_(std::move(ip)) {}
    QString domainName() const override { return domain_; }
    QString ipAddress() const override { return ip_; }

private:
    QString domain_;
    QString ip_;
};

// Adapters numbered 0, 1, ... in the order given; an adapter without an address fails its
// status request.
class FixedAdapters : public NetAdapters {
public:
    explicit FixedAdapters(std::vector<std::optional<Address>> adapters) : adapters_(std::move(adapters)) {}

    Enumeration enumerate() override {
        Enumeration e;
        e.count = static_cast<std::uint8_t>(adapters_.size());
        for (std::size_t i = 0; i < adapters_.size(); ++i) e.numbers[i] = static_cast<std::uint8_t>(i);
        return e;
    }
    std::uint8_t reset(std::uint8_t) override { return kGoodReturn; }
    Status status(std::uint8_t adapter) override {
        if (adapter >= adapters_.size() || !adapters_[adapter]) return {kBadAdapter, {}};
        return {kGoodReturn, *adapters_[adapter]};
    }

private:
    std::vector<std::optional<Address>> adapters_;
};

const NetAdapters::Address kLoopback{};
const NetAdapters::Address kEthernet{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0xAF};

struct HostCase {
    const char* name;
    QString domain;
    QString ip;
    std::vector<std::optional<NetAdapters::Address>> adapters;
    QString shownName;
    QString shownIp;
    QString shownMac;
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class HostLabels : public ::testing::TestWithParam<HostCase> {
protected:
    TestProgramDir dir;
};

TEST_P(HostLabels, ShowTheComputersNameAddressAndMac) {
    const HostCase& c = GetParam();
    TFMainAtalayaTCP w;
    w.form().ci = std::make_unique<FixedComputerInfo>(c.domain, c.ip);
    w.form().adapters = std::make_unique<FixedAdapters>(c.adapters);
    w.show();

    const std::map<QLabel*, QString> shown = {
        {w.form().lComputername, c.shownName},
        {w.form().lComputerIP, c.shownIp},
        {w.form().lmac, c.shownMac},
    };
    for (const auto& [label, text] : shown) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->text(), text);
        // The label sized itself to the text, and shows it whole.
        EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(text));
    }
    // The steps after them ran: the power module's command is in the list.
    EXPECT_EQ(w.form().lcomandos->count(), 1);
    EXPECT_EQ(w.form().RTE->lineCount(), 0);  // nothing failed
}

INSTANTIATE_TEST_SUITE_P(
    FormShow, HostLabels,
    ::testing::Values(
        // The address, not the name, beside "IP host:"; the MAC in upper-case digits.
        HostCase{"LocalAccount", QStringLiteral("caseta-norte"), QStringLiteral("192.0.2.45"),
                 {kLoopback, kEthernet}, QStringLiteral("caseta-norte"), QStringLiteral("192.0.2.45"),
                 QStringLiteral("0A-1B-2C-3D-4E-AF")},
        // A domain account, a name that resolves to no IPv4 address, only all-zero adapters.
        HostCase{"DomainAccountNoAddress", QStringLiteral("OBRA.EJEMPLO"), QString(), {kLoopback, kLoopback},
                 QStringLiteral("OBRA.EJEMPLO"), QString(), QStringLiteral("00-00-00-00-00-00")},
        // The first adapter's status cannot be read: no MAC, though the second would answer.
        HostCase{"FirstAdapterFails", QStringLiteral("caseta-sur"), QStringLiteral("10.20.30.40"),
                 {std::nullopt, kEthernet}, QStringLiteral("caseta-sur"), QStringLiteral("10.20.30.40"), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
