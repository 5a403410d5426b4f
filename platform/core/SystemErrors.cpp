#include "platform/core/SystemErrors.h"

#include <array>
#include <cstring>

namespace atalaya {

namespace {

constexpr std::size_t kTextBufferBytes = 256;

}  // namespace

QString systemErrorText(int errnum) {
    std::array<char, kTextBufferBytes> buffer{};
    // The GNU strerror_r: the text may be a static one rather than the buffer.
    return QString::fromLocal8Bit(strerror_r(errnum, buffer.data(), buffer.size()));
}

QString socketErrorText(int code, const QString& text) {
    return QStringLiteral("Socket Error # %1\r\n%2").arg(code).arg(text);
}

QString socketErrorText(int errnum) {
    QString text = systemErrorText(errnum);
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return socketErrorText(errnum, text);
}

}  // namespace atalaya
