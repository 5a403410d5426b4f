#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace atalaya {

// Number of lines the echo and event memos keep after a cut.
inline constexpr int kMemoLines = 9;

// The platform's date-and-time text: the user's short date, a blank and the long time;
// at exactly midnight (to the millisecond) the blank and the time are left out.
QString dateTimeText(const QDateTime& moment);
// The same text in the formats of the given locale.
QString dateTimeText(const QDateTime& moment, const QLocale& locale);

// A time format (QTime::toString form) without its time zone field: the field goes, and
// with it the quoted text glued to it, the brackets that held it and the blanks or list
// separator that joined it to the time. Everything else stays as it was.
QString timeFormatWithoutZone(const QString& format);

// A log line: the date-and-time text of now followed directly by the event text
// (every event text of the system begins with a blank).
QString logLine(const QString& eventText);

}  // namespace atalaya
