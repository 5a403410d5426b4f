// What a newcomer meets at the first `tools/atalaya.sh run` on a machine that lacks a
// package: root installs it, a user with sudo installs it through sudo, and a user with
// neither is told in one line what to do, before anything is tried. The script runs with a
// PATH of stand-ins only: the package query finds nothing installed, and the installing
// commands write down how they were called and fail, so that nothing is installed or built.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kScript = QStringLiteral(ATALAYA_SOURCE_DIR "/tools/atalaya.sh");

struct ScriptRun {
    int exitCode = -1;
    QString out;
    QString err;
    QString calls;  // the installing commands, one call a line
};

class FirstRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bin_.isValid());
        for (const char* tool : {"bash", "dirname", "grep", "cat"}) {
            const QString real = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            ASSERT_FALSE(real.isEmpty()) << tool;
            ASSERT_TRUE(QFile::link(real, bin_.filePath(QString::fromLatin1(tool)))) << tool;
        }
        // Nothing is installed; whatever would install writes its call down and fails.
        stub("dpkg-query", "exit 1\n");
        for (const char* installer : {"apt-get", "debconf-set-selections", "localedef"})
            stub(installer, "echo \"" + QByteArray(installer) + " $*\" >> calls\nexit 100\n");
    }

    void stub(const QString& name, const QByteArray& body) {
        QFile f(bin_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!" + QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("bash"))) + "\n" + body);
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void runAs(int uid) { stub("id", "echo " + QByteArray::number(uid) + "\n"); }
    void withSudo() { stub("sudo", "echo \"sudo $*\" >> calls\nexit 1\n"); }

    ScriptRun run() {
        QProcess p;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), bin_.path());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(bin_.path());
        p.start(QStandardPaths::findExecutable(QStringLiteral("bash")), {kScript, QStringLiteral("run")});
        ScriptRun r;
        if (!p.waitForFinished(30000)) return r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        QFile calls(bin_.filePath(QStringLiteral("calls")));
        if (calls.open(QIODevice::ReadOnly)) r.calls = QString::fromUtf8(calls.readAll());
        return r;
    }

private:
    QTemporaryDir bin_;
};

// The packages named in a line: what follows its fixed start, up to the line's end. Every
// package of the run is missing here, so the line names the build's tools and Qt.
QString packagesAfter(const QString& start, const QString& text) {
    if (!text.startsWith(start) || !text.endsWith(QLatin1Char('\n')) || text.count(QLatin1Char('\n')) != 1)
        return QString();
    return text.mid(start.size()).chopped(1);
}

}  // namespace

TEST_F(FirstRun, WithoutRootOrSudoOneLineSaysWhatToDo) {
    runAs(1000);
    const ScriptRun r = run();
    EXPECT_EQ(r.exitCode, 1);
    const QString packages = packagesAfter(QStringLiteral("Atalaya TCP: missing packages and no sudo: run ") +
                                               kScript +
                                               QStringLiteral(" run as root, or have root run: apt-get install "),
                                           r.err);
    EXPECT_TRUE(packages.startsWith(QStringLiteral("cmake ninja-build g++ "))) << r.err.toStdString();
    EXPECT_TRUE(packages.contains(QStringLiteral(" qt6-base-dev "))) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.calls, QString());  // nothing was tried
}

TEST_F(FirstRun, RootInstallsWithoutSudo) {
    runAs(0);
    const ScriptRun r = run();
    EXPECT_EQ(r.exitCode, 100);
    EXPECT_TRUE(packagesAfter(QStringLiteral("Installing: "), r.out).startsWith(QStringLiteral("cmake ninja-build g++ ")))
        << r.out.toStdString();
    EXPECT_EQ(r.calls, QStringLiteral("debconf-set-selections \n"));
}

TEST_F(FirstRun, AUserWithSudoInstallsThroughIt) {
    runAs(1000);
    withSudo();
    const ScriptRun r = run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(packagesAfter(QStringLiteral("Installing: "), r.out).startsWith(QStringLiteral("cmake ninja-build g++ ")))
        << r.out.toStdString();
    EXPECT_EQ(r.calls, QStringLiteral("sudo debconf-set-selections\n"));
}
