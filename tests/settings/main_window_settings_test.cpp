/*
 * Checks how the main window loads its settings from the ini file in the program folder, applies
 * them at the first show and writes them back on close, on destruction or on a direct save. SetUp
 * points the program folder at a fresh temporary folder. Each test may then write the file's bytes
 * with put and call start, which builds the window (the load), stops its four timers and shows it
 * (the apply, then FormShow). The test then reads the controls, the event memo and the command
 * list, closes or resets the window, and parses the file's bytes directly. TearDown destroys the
 * window before it clears the program folder, so a last save still lands in this test's folder.
 */
#include "platform/core/AppPaths.h"
#include "platform/core/Timer.h"
#include "platform/serial/SerialPort.h"
#include "platform/settings/FormPlacement.h"
#include "platform/settings/FormStorage.h"
#include "platform/settings/IniContent.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/settings/RewriteJournal.h"
#include "platform/widgets/Memo.h"
#include "watchdog/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <utility>
#include <ostream>

// Readable failures: texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The main form's section; valueOf reads its keys from this section alone.
const QString kSection = QStringLiteral("FMainAtalayaTCP");

// The main window over a program folder of the test's own. Its timers are stopped at
// once, so that nothing is probed while the test runs.
class MainWindowSettings : public ::testing::Test {
protected:
    // The pid in the name keeps the folders of parallel test processes apart; QTemporaryDir
    // removes the folder, settings file included, when the fixture ends.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/atalaya-window-settings-%1-XXXXXX").arg(::getpid())};
    QString file = dir.filePath(QStringLiteral("AtalayaTCP.ini"));
    // Owned here so that a test can destroy the window at a chosen point with reset; destruction
    // can write the file too, as the tests below check.
    std::unique_ptr<TFMainAtalayaTCP> window;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Must come before start: the window finds AtalayaTCP.ini through this folder, the same
        // path that file names.
        atalaya::setProgramDir(dir.path());
        // Otherwise, closing the only window could make the application quit its event loop
        // partway through the tests.
        qApp->setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        // The window goes first, so that any save made on its destruction still sees this test's
        // folder.
        window.reset();
        atalaya::setProgramDir(QString());
    }
    void put(const QByteArray& bytes) {
        QFile f(file);
        // Truncate, so that shorter bytes fully replace longer ones already written; the loop of
        // WholeNumberPropertiesTakeTheirWidth depends on this.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray fileBytes() const {
        QFile f(file);
        // A marker rather than empty bytes, so that a missing or unreadable file never passes for
        // the empty file of a first run.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
    }
    // Builds the window (the load) and shows it (the apply, then FormShow).
    void start() {
        window = std::make_unique<TFMainAtalayaTCP>();
        // Stopped before the show, so no timer fires during the test; an interval set from the
        // file can still be read back.
        for (atalaya::Timer* t :
             {window->form().Timer1, window->form().Tick, window->form().TLecturas, window->form().Tout})
            t->setEnabled(false);
        window->show();
    }
    QStringList eventLines() const { return window->form().RTE->lines(); }
    QStringList commands() const {
        QStringList items;
        // The command list in order; FormShow puts an APLCMB line here, which tells whether
        // FormShow ran.
        for (int i = 0; i < window->form().lcomandos->count(); ++i) items << window->form().lcomandos->item(i)->text();
        return items;
    }
    // The file's content, read without a storage (whose end would rewrite the file).
    atalaya::IniContent content() const {
        return atalaya::IniContent::parse(atalaya::IniFileStorage::decode(fileBytes(), nullptr));
    }
    QString valueOf(const QString& key) const {
        return content().value(kSection, key).value_or(QStringLiteral("<none>"));
    }
};

TEST_F(MainWindowSettings, FirstRunGivesAnEmptyFileThenTheFullOrderedContent) {
    start();
    // At the first show the file exists but stays empty; the content comes only with the close.
    EXPECT_EQ(fileBytes(), QByteArray());
    window->close();
    // The placement keys carry a desktop suffix, so the expected list uses the same suffix that
    // the window uses.
    const QString suffix = atalaya::FormPlacement::desktopSuffix();
    // Order counts: FormVersion, the 7 placement keys, 29 property keys in form order, then lpr,
    // ecos and rechazos, which makes 40 keys in all.
    const QStringList expectedKeys = {
        QStringLiteral("FormVersion"), QStringLiteral("ShowCmd"), QStringLiteral("Flags"),
        QStringLiteral("PixelsPerInch"), QStringLiteral("MinMaxPos") + suffix, QStringLiteral("MinMaxPos"),
        QStringLiteral("NormPos") + suffix, QStringLiteral("NormPos"), QStringLiteral("edIPZ1_Text"),
        QStringLiteral("edIPZ2_Text"), QStringLiteral("edrele_Text"), QStringLiteral("edIPZ3_Text"),
        QStringLiteral("edreleflash_Text"), QStringLiteral("edAsunto_Text"), QStringLiteral("edClave_Text"),
        QStringLiteral("edEnviarA_Text"), QStringLiteral("edServidor_Text"), QStringLiteral("edusuario_Text"),
        QStringLiteral("edCC_Text"), QStringLiteral("edPuerto_Text"), QStringLiteral("edrespondera_Text"),
        QStringLiteral("edpuertoservidor_Text"), QStringLiteral("prea_Text"), QStringLiteral("iprea_Text"),
        QStringLiteral("edPMonitor_Text"), QStringLiteral("edIPMonitor_Text"), QStringLiteral("ipreadb_Text"),
        QStringLiteral("preadb_Text"), QStringLiteral("edNODR_Text"), QStringLiteral("edPNODR_Text"),
        QStringLiteral("edca_Text"), QStringLiteral("edcp_Text"), QStringLiteral("ckNodr_Checked"),
        QStringLiteral("ComPort_ComNumber"), QStringLiteral("Timer1_Interval"), QStringLiteral("edRouter_Text"),
        QStringLiteral("edDNS_Text"), QStringLiteral("lpr"), QStringLiteral("ecos"), QStringLiteral("rechazos")};
    const atalaya::IniContent ini = content();
    EXPECT_EQ(ini.keys(kSection), expectedKeys);
    const auto& sections = ini.sections();
    // Three sections, in this order: the form's, the copiarA list, then the MemoTexto body.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[1].name, kSection + QStringLiteral("\\copiarA_Lines"));
    // Three items plus Count=3.
    EXPECT_EQ(sections[1].entries.size(), 4);
    EXPECT_EQ(sections[1].entries.last(), QStringLiteral("Count=3"));
    EXPECT_EQ(sections[2].name, kSection + QStringLiteral("\\MemoTexto_Lines"));
    // Two items plus Count=2.
    EXPECT_EQ(sections[2].entries.size(), 3);
    // The first line of the body is written with its blank at the end.
    EXPECT_TRUE(fileBytes().endsWith("[FMainAtalayaTCP\\MemoTexto_Lines]\r\n"
                                     "Item0=La c\xE1mara se ha reniciado dos veces sin lograr \r\n"
                                     "Item1=corregir la comunicaci\xF3n.\r\nCount=2\r\n\r\n"));
    // The form description's values, as the first save writes them.
    const struct {
        const char* key;
        const char* value;
    } written[] = {
        {"ShowCmd", "1"},
        {"edIPZ1_Text", "0.0.0.0"},
        {"edIPZ2_Text", "0.0.0.0"},
        {"edrele_Text", "1"},
        {"edIPZ3_Text", "0.0.0.0"},
        {"edreleflash_Text", "1"},
        {"edusuario_Text", "usuario"},
        {"edPuerto_Text", "25"},
        {"edpuertoservidor_Text", "5030"},
        {"prea_Text", "5000"},
        {"iprea_Text", "0.0.0.0"},
        {"edPMonitor_Text", "5029"},
        {"edIPMonitor_Text", "0.0.0.0"},
        {"ipreadb_Text", "0.0.0.0"},
        {"preadb_Text", "5010"},
        {"edNODR_Text", "0.0.0.0"},
        {"edPNODR_Text", "5029"},
        {"edca_Text", "/p0/p1"},
        {"edcp_Text", "/a0/a1"},
        {"ckNodr_Checked", "FALSE"},
        {"ComPort_ComNumber", "1"},
        {"Timer1_Interval", "1000"},
        {"edRouter_Text", "192.168.1.1"},
        {"edDNS_Text", "008.008.008.008"},
        {"lpr", "00000000000000000000"},
        {"rechazos", "00000000000000000000"},
    };
    // On a failure the key is printed beside the value that differs.
    for (const auto& c : written)
        EXPECT_EQ(valueOf(QString::fromLatin1(c.key)), QString::fromLatin1(c.value)) << c.key;
    // No sign is written in the code page: "á" and "ó" are one byte each.
    EXPECT_TRUE(fileBytes().contains("Asunto_Text=Reinicio de la c\xE1mara 1\r\n"));

    // After the close, destroying the window must neither save again nor let the storage's final
    // rewrite change a byte.
    const QByteArray afterClose = fileBytes();
    window.reset();  // no second save, and the storage's last rewrite gives the same content
    EXPECT_EQ(fileBytes(), afterClose);
}

TEST_F(MainWindowSettings, HandEditedFileReachesTheControlsBeforeFormShow) {
    // Lower-case section, keys in other cases and blanks around '=': the load matches names
    // without regard to case and trims values, as the trimmed "  uno  " below shows.
    put("; set by the technician\r\n"
        "[fmainatalayatcp]\r\n"
        "EDIPZ2_TEXT = 10.0.0.2\r\n"
        "edrele_text=3\r\n"
        "edIPZ3_Text=10.0.0.3\r\n"
        "edreleflash_Text=7\r\n"
        "ckNodr_Checked=yes\r\n"
        "ComPort_ComNumber=0\r\n"
        "Timer1_Interval=10000\r\n"
        "edDNS_Text=127.0.0.1\r\n"
        "edServidor_Text=mail.example.com\r\n"
        "[FMainAtalayaTCP\\MemoTexto_Lines]\r\n"
        "Count=1\r\n"
        "Item0=  uno  \r\n");
    start();
    EXPECT_EQ(window->form().edIPZ2->text(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(window->form().edrele->currentText(), QStringLiteral("3"));
    EXPECT_EQ(window->form().edreleflash->currentText(), QStringLiteral("7"));  // any text is carried
    // "yes" loads as checked and is saved back as TRUE.
    EXPECT_TRUE(window->form().ckNodr->isChecked());
    EXPECT_EQ(window->form().ComPort->comNumber(), 0);
    EXPECT_EQ(window->form().Timer1->interval(), 10000u);
    EXPECT_EQ(window->form().edDNS->text(), QStringLiteral("127.0.0.1"));
    // Absent from the file, so it keeps the form's default.
    EXPECT_EQ(window->form().edRouter->text(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(window->form().MemoTexto->lines(), QStringList{QStringLiteral("uno")});
    EXPECT_EQ(commands(), QStringList{QStringLiteral("APLCMB;10.0.0.2;3;F")});
    EXPECT_FALSE(fileBytes().contains("technician"));  // rewritten at the first show
    window->close();
    EXPECT_EQ(valueOf(QStringLiteral("ckNodr_Checked")), QStringLiteral("TRUE"));
    EXPECT_EQ(valueOf(QStringLiteral("ComPort_ComNumber")), QStringLiteral("0"));
    // The section keeps the file's spelling, each key takes the property's own spelling, and the
    // file's keys stay first, in their order.
    EXPECT_TRUE(fileBytes().startsWith("[fmainatalayatcp]\r\nedIPZ2_Text=10.0.0.2\r\nedrele_Text=3\r\n"));
}

// The two whole-number properties take a read number as their own unsigned width; a
// text that is no 32-bit whole number leaves them as they are.
TEST_F(MainWindowSettings, WholeNumberPropertiesTakeTheirWidth) {
    // Worked cases: "-1" and "$FFFFFFFF" become 4294967295 as a 32-bit interval and 65535 as a
    // 16-bit port. "65537" wraps to 1 for the port. "4294967295" and "10 s" are rejected, so the
    // interval keeps 1000 and the port keeps 1. The interval is saved as a signed number, so
    // 4294967295 is written back as "-1".
    struct Case {
        const char* text;
        std::uint32_t interval;
        std::uint16_t port;
        const char* saved;  // Timer1_Interval after the next save
    } cases[] = {
        {"59900", 59900, 59900, "59900"},
        {"", 0, 0, "0"},
        {"-1", 4294967295u, 65535, "-1"},
        {"$FFFFFFFF", 4294967295u, 65535, "-1"},
        {"65537", 65537, 1, "65537"},
        {"4294967295", 1000, 1, "1000"},
        {"10 s", 1000, 1, "1000"},
    };
    for (const Case& c : cases) {
        // Both keys get the same text through the one %1.
        put(QStringLiteral("[FMainAtalayaTCP]\r\nTimer1_Interval=%1\r\nComPort_ComNumber=%1\r\n")
                .arg(QLatin1String(c.text))
                .toLatin1());
        start();
        EXPECT_EQ(window->form().Timer1->interval(), c.interval) << c.text;
        EXPECT_EQ(window->form().ComPort->comNumber(), c.port) << c.text;
        window->close();
        // Destroyed in each pass, so that the next start reads the file afresh and the check below
        // sees the final rewrite.
        window.reset();
        EXPECT_EQ(valueOf(QStringLiteral("Timer1_Interval")), QLatin1String(c.saved));
    }
}

TEST_F(MainWindowSettings, BadShowCmdIsLoggedAndFormShowStillRuns) {
    // ShowCmd must be a whole number, so "normal" makes the apply fail.
    put("[FMainAtalayaTCP]\r\nShowCmd=normal\r\nedIPZ2_Text=10.0.0.2\r\nedDNS_Text=127.0.0.1\r\n");
    start();
    ASSERT_EQ(eventLines().size(), 1);
    EXPECT_TRUE(eventLines().first().endsWith(
        QStringLiteral(" Event OnException: 'normal' is not a valid integer value")))
        << eventLines().first().toStdString();
    EXPECT_EQ(window->form().edDNS->text(), QStringLiteral("008.008.008.008"));  // no property applied
    EXPECT_EQ(commands(), QStringList{QStringLiteral("APLCMB;0.0.0.0;1;F")});  // FormShow ran
    window->close();
    // The applied mark stayed unset: the save wrote FormVersion alone.
    EXPECT_EQ(fileBytes(), QByteArray("[FMainAtalayaTCP]\r\nShowCmd=normal\r\nedIPZ2_Text=10.0.0.2\r\n"
                                      "edDNS_Text=127.0.0.1\r\nFormVersion=0\r\n\r\n"));
}

// The list property's load is given no valid Count.
TEST_F(MainWindowSettings, AFailedSaveIsLoggedAndTheWindowStillCloses) {
    put("[FMainAtalayaTCP\\copiarA_Lines]\r\nCount=x\r\n");
    start();
    // The bad Count leaves the list empty at load time and logs nothing then; the save is what
    // reports it.
    EXPECT_TRUE(window->form().copiarA->lines().isEmpty());
    EXPECT_TRUE(eventLines().isEmpty());
    window->close();
    // The failed save does not keep the window open.
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(eventLines().size(), 1);
    EXPECT_TRUE(eventLines().first().endsWith(QStringLiteral(" Event OnException: 'x' is not a valid integer value")));
    EXPECT_FALSE(fileBytes().contains("edDNS_Text"));  // written after the list: never reached
}

TEST_F(MainWindowSettings, UnreadableFileIsReportedOnceTheWindowExistsAndLeftAlone) {
    // A folder under the file's name makes the file impossible to open.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("AtalayaTCP.ini")));
    start();
    ASSERT_EQ(eventLines().size(), 1);
    // The message names the file with native separators.
    EXPECT_TRUE(eventLines().first().contains(
        QStringLiteral(" Event OnException: Cannot open file \"%1\".").arg(QDir::toNativeSeparators(file))))
        << eventLines().first().toStdString();
    // Nothing was loaded, so the defaults stay.
    EXPECT_EQ(window->form().edDNS->text(), QStringLiteral("008.008.008.008"));
    window->close();
    window.reset();
    EXPECT_TRUE(QFileInfo(file).isDir());
    // The folder is left as it was, and no other entry, such as a replacement or a leftover,
    // appears beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("AtalayaTCP.ini")});
}

// A save cut short left its journal (new text and the text it replaced); the file then
// changed. The window keeps the file's text, and one line in the event memo says that the
// interrupted save was dropped. A file that still holds the replaced text gets the journal's.
TEST_F(MainWindowSettings, ADroppedInterruptedSaveIsOneLineInTheEventMemo) {
    const QString state = dir.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkdir(state));
    // The journal is found through XDG_STATE_HOME, so it points at a folder of the test's own; it
    // is unset at the end so that later tests do not share it.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const QByteArray oldText("[FMainAtalayaTCP]\r\nedDNS_Text=127.0.0.1\r\n\r\n");
    const QByteArray newText("[FMainAtalayaTCP]\r\nedDNS_Text=127.0.0.2\r\n\r\n");
    for (const bool edited : {true, false}) {
        SCOPED_TRACE(edited ? "edited since" : "not edited");
        put(oldText);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        const QByteArray target = QFile::encodeName(file);
        // The entry records the target path, its device and inode, the new text and the text it
        // replaced.
        ASSERT_TRUE(atalaya::RewriteJournal(target).write({target, st.st_dev, st.st_ino, newText, oldText}));
        // put truncates the same file, so the device and inode still match and only the content
        // differs from the journal's old text.
        if (edited) put("[FMainAtalayaTCP]\r\nedDNS_Text=127.0.0.3\r\n");
        start();
        if (edited) {
            EXPECT_EQ(window->form().edDNS->text(), QStringLiteral("127.0.0.3"));
            ASSERT_EQ(eventLines().size(), 1);
            EXPECT_TRUE(eventLines().first().endsWith(
                QStringLiteral(" Interrupted save dropped: \"%1\" was changed since").arg(file)))
                << eventLines().first().toStdString();
        } else {
            EXPECT_EQ(window->form().edDNS->text(), QStringLiteral("127.0.0.2"));
            EXPECT_EQ(eventLines(), QStringList());
        }
        // In both cases the journal entry is gone once the window has started.
        EXPECT_FALSE(atalaya::RewriteJournal(target).read().has_value());
        window.reset();
    }
    qunsetenv("XDG_STATE_HOME");
}

// The save of a run that ends without a close (the display went away) answers why the
// settings did not reach the file: the file's name and the system's reason.
TEST_F(MainWindowSettings, ASaveThatDoesNotReachTheFileSaysWhy) {
    put("[FMainAtalayaTCP]\r\nedDNS_Text=127.0.0.1\r\n");
    start();
    // An empty text means that the settings reached the file.
    EXPECT_EQ(window->saveSettingsNow(), QString());
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);  // made read-only under the run
    // Unchanged settings need no write, so the read-only file causes no failure.
    EXPECT_EQ(window->saveSettingsNow(), QString());  // the file holds the settings already
    window->form().edDNS->setText(QStringLiteral("127.0.0.2"));
    // A changed field forces a write, which fails with the file's name and the system's reason.
    EXPECT_EQ(window->saveSettingsNow(), QStringLiteral("\"%1\": Permission denied").arg(file));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    EXPECT_EQ(window->saveSettingsNow(), QString());
}

// Nothing written in the file comes back cut or changed: field texts of any length, memo
// lines with no-break spaces and Unicode line and paragraph separators.
TEST_F(MainWindowSettings, TextsComeBackAsWrittenAtAnyLength) {
    // 40000 characters ending in a non-Latin-1-only pair ("ó" then "z"), long enough to show that
    // no length limit cuts a value.
    const QString longText = QString(40000, QLatin1Char('a')) + QStringLiteral("\u00f3z");
    // The last line is a no-break space alone, which must survive even though blanks are trimmed
    // elsewhere; U+2028 and U+2029 must not split a line.
    const QStringList bodyLines = {QStringLiteral("sin\u00a0cortar"), QStringLiteral("uno\u2028dos"),
                                   QStringLiteral("tres\u2029cuatro"), QStringLiteral("\u00a0")};
    const QStringList copyLines = {longText + QStringLiteral("@example.com;"), QStringLiteral("b@example.com")};
    struct Field {
        const char* key;
        std::function<QString(TFMainAtalayaTCP&)> text;
    } fields[] = {
        {"edAsunto_Text", [](TFMainAtalayaTCP& w) { return w.form().edAsunto->text(); }},
        {"edEnviarA_Text", [](TFMainAtalayaTCP& w) { return w.form().edEnviarA->text(); }},
        {"edrele_Text", [](TFMainAtalayaTCP& w) { return w.form().edrele->currentText(); }},
        {"edIPZ1_Text", [](TFMainAtalayaTCP& w) { return w.form().edIPZ1->text(); }},
    };
    QString text = QStringLiteral("[FMainAtalayaTCP]\r\nedDNS_Text=127.0.0.1\r\nedRouter_Text=127.0.0.1\r\n");
    for (const Field& f : fields) text += QLatin1String(f.key) + QLatin1Char('=') + longText + QStringLiteral("\r\n");
    const auto listSection = [](const char* name, const QStringList& lines) {
        QString section = QStringLiteral("[FMainAtalayaTCP\\%1]\r\n").arg(QLatin1String(name));
        // Items are numbered from 0, with Count after them, as the program writes its lists.
        for (int i = 0; i < lines.size(); ++i) section += QStringLiteral("Item%1=%2\r\n").arg(i).arg(lines[i]);
        return section + QStringLiteral("Count=%1\r\n").arg(lines.size());
    };
    text += listSection("copiarA_Lines", copyLines) + listSection("MemoTexto_Lines", bodyLines);
    // Written as UTF-8, so that the separators and no-break spaces survive in the file.
    put(atalaya::IniFileStorage::encode(text, atalaya::IniFileStorage::Encoding::Utf8));

    start();
    for (const Field& f : fields) EXPECT_EQ(f.text(*window), longText) << f.key;
    EXPECT_EQ(window->form().MemoTexto->lines(), bodyLines);
    EXPECT_EQ(window->form().copiarA->lines(), copyLines);
    window->close();
    window.reset();

    // Read after the reset, so this is the storage's final rewrite.
    const atalaya::IniContent ini = content();
    for (const Field& f : fields) EXPECT_EQ(valueOf(QLatin1String(f.key)), longText) << f.key;
    for (const auto& [name, lines] : {std::pair{"MemoTexto_Lines", bodyLines}, std::pair{"copiarA_Lines", copyLines}}) {
        const QString section = kSection + QStringLiteral("\\") + QLatin1String(name);
        EXPECT_EQ(ini.value(section, QStringLiteral("Count")), QString::number(lines.size())) << name;
        for (int i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(ini.value(section, QStringLiteral("Item%1").arg(i)), lines[i]) << name << " " << i;
        }
    }
}

// The form is freely resizable: a stored rectangle of any size comes back as it was.
TEST_F(MainWindowSettings, ASmallStoredRectangleComesBackUnchanged) {
    // NormPos holds left, top, right and bottom: 10,20,310,220 is a 300 by 200 rectangle at
    // (10,20).
    put("[FMainAtalayaTCP]\r\nedDNS_Text=127.0.0.1\r\nedRouter_Text=127.0.0.1\r\nNormPos=10,20,310,220\r\n");
    start();
    EXPECT_EQ(window->geometry(), QRect(10, 20, 300, 200));
    window->close();
    EXPECT_EQ(valueOf(QStringLiteral("NormPos")), QStringLiteral("10,20,310,220"));
}

TEST_F(MainWindowSettings, RestoresTheSavedPlacementAndShowState) {
    start();
    // Only the corner is required; the window may settle on another size than 1 by 1, and normal
    // keeps whatever it settled on.
    window->setGeometry(20, 10, 1, 1);
    const QRect normal = window->geometry();
    ASSERT_EQ(normal.topLeft(), QPoint(20, 10));
    // Maximized before the close, so the save must keep both the show state and the normal
    // rectangle behind it.
    window->setWindowState(Qt::WindowMaximized);
    window->close();
    window.reset();
    // A second window on the same file.
    start();
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(window->normalGeometry(), normal);
}

}  // namespace
