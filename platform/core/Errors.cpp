/*
 * Builds the texts of the system's exceptions; each keeps its message as a QString and a UTF-8
 * copy that what() returns without converting.
 */
#include "platform/core/Errors.h"

namespace atalaya {

Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}

const QString& ERangeError::text() {
    static const QString t = QStringLiteral("Range check error");
    return t;
}

ERangeError::ERangeError() : Exception(text()) {}

EConvertError EConvertError::notAnInteger(const QString& text) {
    return EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

EAbort::EAbort() : Exception(QStringLiteral("Operation aborted")) {}

}  // namespace atalaya
