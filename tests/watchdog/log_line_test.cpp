// The date-and-time text of the log lines: the user's short date and long time, the time
// without its zone and without anything the zone leaves behind, and the midnight rule.
#include "watchdog/LogLine.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using atalaya::dateTimeText;
using atalaya::timeFormatWithoutZone;

namespace {

const QDateTime kAfternoon(QDate(2026, 12, 12), QTime(17, 15, 4, 250));

// A line that the child run of this program writes, and how to find it in its output.
constexpr char kChildMark[] = "log-line=";

}  // namespace

TEST(TimeFormat, TheZoneGoesWithWhatOnlyItNeeded) {
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"H:mm:ss (t)", "H:mm:ss"},                      // Spanish, Catalan, Persian
        {"HH:mm:ss t", "HH:mm:ss"},                      // German, French, British
        {"h:mm:ss AP t", "h:mm:ss AP"},                  // American
        {"H時mm分ss秒 t", "H時mm分ss秒"},                // Japanese
        {"t HH:mm:ss", "HH:mm:ss"},                      // the zone first
        {"Bh:mm:ss [t]", "Bh:mm:ss"},                    // square brackets
        {"h:mm:ss AP, t", "h:mm:ss AP"},                 // a comma before the zone
        {"H:mm:ss 'ч'. t", "H:mm:ss 'ч'."},              // the hour mark stays with the time
        {"HH.mm:ss 'h' t", "HH.mm:ss 'h'"},
        {"'Klock' H.mm:ss (t)", "'Klock' H.mm:ss"},      // a quoted word before the time stays
        {"HH:mm:ss ('GMT't)", "HH:mm:ss"},               // quoted text against the zone goes with it
        {"HH:mm:ss ( t )", "HH:mm:ss"},
        {"HH:mm t ss", "HH:mm ss"},                      // one blank stays between two parts
        {"HH:mm:ss 'o''clock' t", "HH:mm:ss 'o''clock'"},
        {"'at' HH:mm:ss", "'at' HH:mm:ss"},              // a t inside quotes is no zone
        {"HH:mm:ss", "HH:mm:ss"},
        {"t", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeFormatWithoutZone(QString::fromUtf8(c.format)), QString::fromUtf8(c.expected)) << c.format;
    }
}

TEST(DateTimeText, UsersShortDateAndLongTimeWithoutZone) {
    const struct {
        const char* locale;
        const char* expected;
    } cases[] = {
        {"es_ES", "12/12/26 17:15:04"},
        {"ca_ES", "12/12/26 17:15:04"},
        {"eu_ES", "26/12/12 17:15:04"},
        {"de_DE", "12.12.26 17:15:04"},
        {"en_US", "12/12/26 5:15:04 PM"},
        {"en_GB", "12/12/2026 17:15:04"},
        {"fr_FR", "12/12/2026 17:15:04"},
        {"ja_JP", "2026/12/12 17時15分04秒"},
        {"fa_IR", "۲۰۲۶/۱۲/۱۲ ۱۷:۱۵:۰۴"},
        {"zh_CN", "2026/12/12 17:15:04"},
        {"bg_BG", "12.12.26 г. 17:15:04 ч."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateTimeText(kAfternoon, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.expected))
            << c.locale;
    }
}

// Every locale that Qt knows: the date, one blank, and a time with nothing stray around it.
TEST(DateTimeText, NoLocaleLeavesBracketsOrBlanksBehind) {
    static const QRegularExpression stray(QStringLiteral("\\(\\s*\\)|\\[\\s*\\]|\\s\\s|[\\s,;،]$"));
    int checked = 0;
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QString text = dateTimeText(kAfternoon, locale);
        const QString date = locale.toString(kAfternoon.date(), QLocale::ShortFormat);
        ASSERT_TRUE(text.startsWith(date + QLatin1Char(' '))) << locale.name().toStdString();
        const QString time = text.mid(date.size() + 1);
        EXPECT_FALSE(time.isEmpty()) << locale.name().toStdString();
        EXPECT_FALSE(time.at(0).isSpace()) << locale.name().toStdString();
        EXPECT_FALSE(stray.match(time).hasMatch()) << locale.name().toStdString() << ": " << time.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST(DateTimeText, ExactlyMidnightShowsTheDateAlone) {
    const QLocale spain(QStringLiteral("es_ES"));
    const QDate day(2026, 12, 13);
    const struct {
        QTime time;
        const char* expected;
    } cases[] = {
        {QTime(0, 0), "13/12/26"},
        {QTime(0, 0, 0, 1), "13/12/26 0:00:00"},  // one millisecond later: the time shows
        {QTime(0, 0, 1), "13/12/26 0:00:01"},
        {QTime(23, 59, 59, 999), "13/12/26 23:59:59"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateTimeText(QDateTime(day, c.time), spain), QString::fromUtf8(c.expected))
            << c.time.toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
    }
}

TEST(LogLine, IsTheDateTimeTextOfNowAndTheEventText) {
    const QString event = QStringLiteral(" Event OnException: uno\r\ndos");
    QString line;
    QDateTime before;
    QDateTime after;
    // Read the clock on both sides; retry in the rare case that a second boundary falls between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        before = QDateTime::currentDateTime();
        line = atalaya::logLine(event);
        after = QDateTime::currentDateTime();
        if (before.time().second() == after.time().second()) break;
    }
    EXPECT_TRUE(line == dateTimeText(before) + event || line == dateTimeText(after) + event) << line.toStdString();
}

// Run only as a child of the test below, under the locale that it sets (a plain run leaves it out).
TEST(DISABLED_LogLineChild, PrintsALine) {
    std::printf("%s%s\n", kChildMark, atalaya::logLine(QStringLiteral(" Apagando modem ")).toUtf8().constData());
}

// The user's locale comes from the environment, as the program starts.
TEST(LogLine, FollowsTheLocaleOfTheEnvironment) {
    const struct {
        const char* lcAll;
        const char* pattern;
    } cases[] = {
        {"es_ES.UTF-8", "^\\d{1,2}/\\d{1,2}/\\d\\d \\d{1,2}:\\d\\d:\\d\\d Apagando modem $"},
        {"de_DE.UTF-8", "^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d Apagando modem $"},
        {"en_US.UTF-8", "^\\d{1,2}/\\d{1,2}/\\d\\d \\d{1,2}:\\d\\d:\\d\\d [AP]M Apagando modem $"},
    };
    for (const auto& c : cases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(c.lcAll));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DISABLED_LogLineChild.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(60000)) << c.lcAll;
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        static const QRegularExpression mark(QStringLiteral("%1(.*)").arg(QString::fromLatin1(kChildMark)));
        const QRegularExpressionMatch m = mark.match(out);
        ASSERT_TRUE(m.hasMatch()) << c.lcAll << ": " << out.toStdString();
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(m.captured(1)).hasMatch())
            << c.lcAll << ": " << m.captured(1).toStdString();
    }
}
