#pragma once

#include <QDateTime>
#include <QString>

namespace atalaya {

// Number of lines the echo and event memos keep after a cut.
inline constexpr int kMemoLines = 9;

// The platform's date-and-time text: the user's short date, a blank and the long time;
// at exactly midnight (to the millisecond) the blank and the time are left out.
QString dateTimeText(const QDateTime& moment);

// A log line: the date-and-time text of now followed directly by the event text
// (every event text of the system begins with a blank).
QString logLine(const QString& eventText);

}  // namespace atalaya
