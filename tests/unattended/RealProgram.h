#pragma once

// The real program, run as a site runs it, for the unattended-operation tests: a copy in a
// folder of the test's own (where its settings file lives), started in a network namespace
// of its own.

#include "tests/support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

#include <string>

namespace unattended_test {

inline constexpr int kProgramWaitBoundMs = 60000;  // bounds against hanging on a fault

using atalaya::test::waitFor;

// The program, from a copy in a folder of the test's own (where its settings file lives),
// in a network namespace of its own with only loopback up.
class RealProgram {
public:
    RealProgram() {
        program_ = dir_.filePath(QStringLiteral("AtalayaTCPPingRS232"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(ATALAYA_PROGRAM), program_));
        for (int n = 1; n <= 5; ++n)
            QFile::link(dir_.filePath(QStringLiteral("nowhere")), dir_.filePath(QStringLiteral("COM%1").arg(n)));
    }
    ~RealProgram() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished();
        }
    }

    QString iniPath() const { return dir_.filePath(QStringLiteral("AtalayaTCP.ini")); }
    QByteArray ini() const {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeIni(const QByteArray& bytes) const {
        QFile f(iniPath());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // How the program is started when no named namespace is given: in a new network
    // namespace with only loopback; there with no X server to reach either; or there with
    // hang-ups ignored, as nohup starts a program, or interrupts ignored, as a shell starts
    // a background job.
    enum class Start { LoopbackOnly, NoXServers, HangUpsIgnored, InterruptsIgnored };

    void start(const QProcessEnvironment& env, Start how = Start::LoopbackOnly) {
        prepare(env);
        QString shell = QStringLiteral("ip link set lo up && exec \"$0\"");
        QStringList unshare = {QStringLiteral("-n")};
        if (how == Start::NoXServers) {
            // A mount namespace of its own as well, with an empty folder of X11 sockets: no X
            // server can be reached by its socket (nor, with only loopback, over TCP).
            unshare += {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private")};
            shell.prepend(QStringLiteral("mkdir -p -m 1777 /tmp/.X11-unix"
                                         " && mount -t tmpfs atalaya-no-x /tmp/.X11-unix && "));
        } else if (how == Start::HangUpsIgnored) {
            shell.prepend(QStringLiteral("trap '' HUP && "));
        } else if (how == Start::InterruptsIgnored) {
            shell.prepend(QStringLiteral("trap '' INT && "));
        }
        p_.start(QStringLiteral("unshare"),
                 unshare + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), shell, program_});
        EXPECT_TRUE(p_.waitForStarted(kProgramWaitBoundMs));
    }

    // In the named network namespace that the test made; with a host name given, under that
    // name (in a host-name namespace of its own).
    void start(const QProcessEnvironment& env, const std::string& netNamespace, const QString& hostName = {}) {
        prepare(env);
        QStringList command = {QStringLiteral("netns"), QStringLiteral("exec"), QString::fromStdString(netNamespace)};
        if (!hostName.isEmpty()) {
            command += {QStringLiteral("unshare"), QStringLiteral("-u"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("hostname \"$1\" && exec \"$0\"")};
        }
        command += program_;
        if (!hostName.isEmpty()) command += hostName;
        p_.start(QStringLiteral("ip"), command);
        EXPECT_TRUE(p_.waitForStarted(kProgramWaitBoundMs));
    }
    pid_t pid() const { return static_cast<pid_t>(p_.processId()); }

    // The program itself (no longer the shell that starts it) catches the signal.
    bool catches(int signal) const {
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid())).symLinkTarget();
        if (exe != QFileInfo(program_).canonicalFilePath()) return false;
        return atalaya::test::catchesSignal(pid(), signal);
    }

    bool finished(int boundMs) { return p_.waitForFinished(boundMs); }
    // Sends the signal and waits for the program's end: the milliseconds from the signal to
    // the end, or -1 when it did not end within the bound.
    qint64 msToEndAfter(int signal, int boundMs) {
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid(), signal);
        return p_.waitForFinished(boundMs) ? sinceSignal.elapsed() : -1;
    }
    QProcess& process() { return p_; }

private:
    // The stop signals come to the program at their default action, whatever the test was
    // started with (a background job starts with SIGINT ignored, which the program keeps).
    void prepare(const QProcessEnvironment& env) {
        p_.setWorkingDirectory(dir_.path());
        p_.setProcessEnvironment(env);
        p_.setChildProcessModifier([] {
            for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
        });
    }

    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/atalaya-stop-XXXXXX")};
    QString program_;
    QProcess p_;
};

inline QProcessEnvironment headless() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

}  // namespace unattended_test
