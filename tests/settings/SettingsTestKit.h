#pragma once

// Shared by the tests that run the real program over its settings file: a site's file as a
// technician typed it, and runs of the program in private mount and network namespaces,
// driven by shell scripts.

#include "platform/settings/IniContent.h"
#include "platform/settings/IniFileStorage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

// Readable failures: texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace settings_test {

inline const QString kSection = QStringLiteral("FMainAtalayaTCP");
inline const QString kMemo = QStringLiteral("FMainAtalayaTCP\\MemoTexto_Lines");
constexpr uid_t kUser = 65534;
constexpr int kDeadlineMs = 120000;

// A site's settings as a technician typed them: LF line ends, so the first rewrite (CR LF)
// makes the file longer, a comment, a section of the technician's own and a three-line body.
inline QByteArray userFile() {
    return "; sitio 7, set up by the technician\n[Notes]\nwho=technician\n[FMainAtalayaTCP]\n"
           "edRouter_Text=127.0.0.1\nedDNS_Text=127.0.0.1\nedAsunto_Text=Reinicio del sitio 7\n"
           "edClave_Text=secreto\nedServidor_Text=127.0.0.1\nTimer1_Interval=60000\n"
           "[FMainAtalayaTCP\\MemoTexto_Lines]\nItem0=La camara del sitio 7\nItem1=se ha reiniciado\n"
           "Item2=tres veces\nCount=3\n";
}

// The user's values, whole.
inline void expectUserValues(const QByteArray& bytes) {
    const atalaya::IniContent ini = atalaya::IniContent::parse(atalaya::IniFileStorage::decode(bytes, nullptr));
    EXPECT_EQ(ini.value(QStringLiteral("Notes"), QStringLiteral("who")), QStringLiteral("technician"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("edRouter_Text")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("edDNS_Text")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("edAsunto_Text")), QStringLiteral("Reinicio del sitio 7"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("edClave_Text")), QStringLiteral("secreto"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("edServidor_Text")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("Timer1_Interval")), QStringLiteral("60000"));
    EXPECT_EQ(ini.value(kMemo, QStringLiteral("Count")), QStringLiteral("3"));
    EXPECT_EQ(ini.value(kMemo, QStringLiteral("Item0")), QStringLiteral("La camara del sitio 7"));
    EXPECT_EQ(ini.value(kMemo, QStringLiteral("Item1")), QStringLiteral("se ha reiniciado"));
    EXPECT_EQ(ini.value(kMemo, QStringLiteral("Item2")), QStringLiteral("tres veces"));
}

inline QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline QByteArray pathOf(const QString& p) { return QFile::encodeName(p); }

// Shell functions for the scripts of the settings tests. run_program FOLDER [COMMAND...]
// starts the program of FOLDER in it (through COMMAND, such as setpriv, when given), waits
// until it is up, lets it run one more second, ends it with SIGTERM and prints
// "alive=A exit=E": A is 1 when it still ran after that second; E is its exit code (137 when
// SIGTERM left it running 60 s, and it was killed). Optional variables: ERR, a file that
// takes the program's stderr; DURING, a command run once the program is up; HWM, a file that
// takes the program's peak memory (VmHWM, in kB) just before SIGTERM.
inline const char* const kPrelude = R"sh(set -u
mount --make-rprivate / || exit 90
ip link set lo up || exit 91
program_ready() {
    local m
    m=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
    [ -n "$m" ] && (( 0x$m & 0x4000 ))
}
run_program() {
    local folder=$1 i alive=0 e
    shift
    ( cd "$folder" && { [ -z "${ERR:-}" ] || exec 2>"$ERR"; } && exec env QT_QPA_PLATFORM=offscreen HOME="$folder" XDG_STATE_HOME="$STATE" "$@" \
        "$folder/AtalayaTCPPingRS232" ) &
    local p=$!
    for i in $(seq 6000); do program_ready $p && break; kill -0 $p 2>/dev/null || break; sleep 0.02; done
    [ -z "${DURING:-}" ] || eval "$DURING"
    sleep 1
    kill -0 $p 2>/dev/null && alive=1
    [ -z "${HWM:-}" ] || sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$p/status" >"$HWM"
    kill -TERM $p 2>/dev/null
    for i in $(seq 3000); do
        kill -0 $p 2>/dev/null || break  # ended, and reaped by bash already
        [ "$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$p/status" 2>/dev/null)" = Z ] && break
        sleep 0.02
    done
    kill -KILL $p 2>/dev/null
    wait $p
    e=$?
    echo "alive=$alive exit=$e"
}
)sh";

// Runs the script with bash in a new mount namespace (made private, so that its mounts
// vanish with it) and a network namespace with only loopback; its output, line by line.
// With tmp, that folder is the system's temporary folder (TMPDIR) of the script and the
// program; no runtime folder is given.
inline QStringList runInPrivateNamespaces(const QString& script, const QStringList& args, const QString& tmp = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!tmp.isEmpty()) env.insert(QStringLiteral("TMPDIR"), tmp);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("bash"),
                                                   QStringLiteral("-c"), QLatin1String(kPrelude) + script,
                                                   QStringLiteral("bash")} +
                                           args);
    if (!p.waitForStarted() || !p.waitForFinished(10 * kDeadlineMs)) {
        p.kill();
        p.waitForFinished();
        return {QStringLiteral("<the script did not end>")};
    }
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines << QStringLiteral("script exit=%1").arg(p.exitCode());
    return lines;
}

// A folder of root's holding a copy of the program in site/, a state folder of the user's,
// and a temporary folder (sticky, root's, as /tmp is) for the runs.
class SiteFolder : public ::testing::Test {
protected:
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/atalaya-settings-site-%1-XXXXXX").arg(::getpid())};
    QString site = dir.filePath(QStringLiteral("site"));
    QString state = dir.filePath(QStringLiteral("state"));
    QString tmp = dir.filePath(QStringLiteral("tmp"));
    QString file = site + QStringLiteral("/AtalayaTCP.ini");

    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "needs root: namespaces, mounts, device nodes, another user";
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(pathOf(dir.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkdir(site));
        ASSERT_TRUE(QDir().mkdir(state));
        ASSERT_EQ(::chown(pathOf(state).constData(), kUser, kUser), 0);
        ASSERT_TRUE(QDir().mkdir(tmp));
        ASSERT_EQ(::chmod(pathOf(tmp).constData(), 01777), 0);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ATALAYA_PROGRAM), site + QStringLiteral("/AtalayaTCPPingRS232")));
    }
    QStringList runScript(const QString& script, const QStringList& args) const {
        return runInPrivateNamespaces(script, args, tmp);
    }
    void put(const QString& name, const QByteArray& bytes) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

}  // namespace settings_test
