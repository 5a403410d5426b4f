#include "watchdog/LogLine.h"

#include <QLocale>
#include <QRegularExpression>

namespace atalaya {

namespace {
// Qt's long time format carries the time zone ("t"); the log line's time does not.
QString longTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    format.replace(zone, QStringLiteral(" "));
    return format.trimmed();
}
}  // namespace

QString dateTimeText(const QDateTime& moment) {
    const QLocale locale = QLocale::system();
    QString text = locale.toString(moment.date(), QLocale::ShortFormat);
    if (moment.time() != QTime(0, 0)) {
        text += QLatin1Char(' ') + locale.toString(moment.time(), longTimeFormat(locale));
    }
    return text;
}

QString logLine(const QString& eventText) { return dateTimeText(QDateTime::currentDateTime()) + eventText; }

}  // namespace atalaya
