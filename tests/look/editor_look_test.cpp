// The message editor: its captions fit and show their mnemonics, and neither the editor
// nor its file dialog writes the user's Qt settings file.
#include "alerts/MsgEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {


// Every file under a folder, as paths relative to it.
QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    return files;
}

}  // namespace

TEST(MessageEditorLook, CaptionsShowTheirMnemonicsAndFit) {
    const TfrmMessageEditor e;
    const struct {
        QLabel* label;
        const char* caption;
    } cases[] = {{e.Label1, "&To:"}, {e.Label2, "&Subject:"}, {e.Label3, "&CC:"}, {e.Label4, "BCC:"},
                 {e.Label5, "&Priority:"}};
    for (const auto& c : cases) {
        const QString caption = QString::fromUtf8(c.caption);
        EXPECT_EQ(c.label->text(), caption);
        // What shows is the caption without its "&", whole, colon included.
        const QSize shown = QFontMetrics(c.label->font()).size(Qt::TextShowMnemonic, caption);
        EXPECT_EQ(c.label->sizeHint().width(), shown.width()) << c.caption;
        EXPECT_LE(shown.width(), c.label->contentsRect().width()) << c.caption;
        EXPECT_LE(shown.height(), c.label->contentsRect().height()) << c.caption;
    }
}

TEST(MessageEditorLook, PriorityMnemonicMovesNoFocus) {
    TfrmMessageEditor e;
    e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    e.activateWindow();
    e.edtTo->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(e.edtTo->hasFocus());

    QTest::keyClick(&e, Qt::Key_S, Qt::AltModifier);  // a caption with a focus target, for contrast
    EXPECT_TRUE(e.edtSubject->hasFocus());
    QTest::keyClick(&e, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(e.edtSubject->hasFocus());
    EXPECT_FALSE(e.cboPriority->hasFocus());
}

// Run only as a child of the test below, with its home and configuration folders (a plain run
// leaves it out).
TEST(DISABLED_MessageEditorChild, MakesEditorsAndRunsTheFileDialog) {
    // As the alert e-mail trigger does at every send: an editor made and freed.
    for (int send = 0; send < 3; ++send) TfrmMessageEditor().FormCreate();
    // The attachment button, its dialog cancelled and then used to pick a file.
    for (int result : {QDialog::Rejected, QDialog::Accepted}) {
        auto editor = std::make_unique<TfrmMessageEditor>();
        QTimer close;
        QObject::connect(&close, &QTimer::timeout, &close, [result] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialog->selectFile(QCoreApplication::applicationFilePath());
                static_cast<QDialog*>(dialog)->done(result);
            }
        });
        close.start(10);
        editor->btnAttachment->click();
        ASSERT_NE(editor->OpenDialog1, nullptr);
    }
    std::printf("editor-child-done\n");
}

TEST(MessageEditorLook, WritesNoQtSettingsFile) {
    QTemporaryDir home;
    QTemporaryDir config;
    ASSERT_TRUE(home.isValid() && config.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DISABLED_MessageEditorChild.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_TRUE(out.contains(QStringLiteral("editor-child-done"))) << out.toStdString();

    for (const QString& folder : {config.path(), home.path() + QStringLiteral("/.config")}) {
        const QStringList written = filesUnder(folder);
        EXPECT_TRUE(written.isEmpty()) << folder.toStdString() << ": "
                                       << written.join(QStringLiteral(", ")).toStdString();
    }
}
