// The real program, started headless in a network namespace of its own (so that its
// default probe hosts cannot be reached), closed by SIGTERM.
#include "tests/support/TestUtil.h"
#include "tests/support/WindowFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Copies the program into a folder of its own, so that its settings file lands there.
QString installProgram(const QTemporaryDir& dir) {
    const QString target = dir.path() + QStringLiteral("/AtalayaTCPPingRS232");
    QFile::copy(QStringLiteral(ATALAYA_PROGRAM), target);
    return target;
}

}  // namespace

TEST(Program, StartsHeadlessAndExitsZeroOnSigterm) {
    if (!atalaya::test::runningAsRoot()) GTEST_SKIP() << "needs root for a private network namespace";
    QTemporaryDir dir;
    const QString program = installProgram(dir);
    for (int n = 1; n <= 5; ++n) QFile::link(dir.path() + "/nowhere", dir.path() + QStringLiteral("/COM%1").arg(n));

    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("unshare"),
            {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("ip link set lo up && exec \"$0\""), program});
    ASSERT_TRUE(p.waitForStarted(5000));

    // The first show rewrites the settings file at once: wait for it to exist.
    const QString ini = dir.path() + QStringLiteral("/AtalayaTCP.ini");
    for (int i = 0; i < 100 && !QFileInfo::exists(ini); ++i) QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(ini)) << p.readAllStandardError().toStdString();

    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // The accepted close saved the settings.
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    EXPECT_TRUE(content.contains("FormVersion=0")) << content.toStdString();
    EXPECT_TRUE(content.contains("Timer1_Interval=")) << content.toStdString();
}
