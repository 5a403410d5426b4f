#include "watchdog/Umac.h"

#include "platform/net/NetAdapters.h"

#include <QStringList>

using atalaya::NetAdapters;

namespace {

const QString kAllZero = QStringLiteral("00-00-00-00-00-00");
constexpr int kHexDigits = 2;
constexpr int kHexBase = 16;

QString macText(const NetAdapters::Address& address) {
    QStringList bytes;
    for (const std::uint8_t b : address) bytes << QStringLiteral("%1").arg(b, kHexDigits, kHexBase, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char('-'));
}

bool isAnswer(std::uint8_t returnCode) {
    return returnCode == NetAdapters::kGoodReturn || returnCode == NetAdapters::kIncomplete;
}

}  // namespace

QString GetMACAdress(NetAdapters& layer) {
    QString result;
    const NetAdapters::Enumeration adapters = layer.enumerate();  // its outcome is not examined
    // Pass 0 always runs, with adapter number 0 when nothing was reported. A pass that
    // finds anything but an all-zero address ends the search; so does the last adapter.
    for (std::size_t i = 0; i < NetAdapters::kMaxAdapters; ++i) {
        const std::uint8_t adapter = adapters.numbers[i];
        layer.reset(adapter);
        const NetAdapters::Status status = layer.status(adapter);
        if (isAnswer(status.returnCode)) result = macText(status.address);
        if (i + 1 >= adapters.count || result != kAllZero) break;
    }
    return result;
}

QString GetMACAdress() {
    const auto layer = atalaya::makeNetAdapters();
    return GetMACAdress(*layer);
}
