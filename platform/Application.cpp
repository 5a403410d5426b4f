/*
 * Registers the platform resources, keeps one process-wide title, shows modal message boxes
 * captioned with it, and applies a style sheet picked by name from the resources. Set the title
 * first, since both boxes read it.
 */
#include "platform/Application.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

static void initPlatformResources() { Q_INIT_RESOURCE(platform); }

namespace atalaya {

void Application::initResources() { initPlatformResources(); }

namespace {
// A function-local static, created on first use, so title() and setTitle() work before any other
// setup.
QString& titleField() {
    static QString t;
    return t;
}
}  // namespace

QString Application::title() { return titleField(); }

void Application::setTitle(const QString& title) { titleField() = title; }

void Application::processMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void Application::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title(), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ShowMessageBox"));
    box.exec();
}

QString Application::styleNotFoundText(const QString& name) {
    return QStringLiteral("Style '%1' not found").arg(name);
}

bool Application::trySetStyle(const QString& name) {
    // Styles are carried as resources under :/styles/<name>.qss.
    QDirIterator it(QStringLiteral(":/styles"), {QStringLiteral("*.qss")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        // The name matches the file's base name ignoring case, so "metropolis ui blue" finds
        // "Metropolis UI Blue.qss".
        if (QFileInfo(path).completeBaseName().compare(name, Qt::CaseInsensitive) != 0) continue;
        QFile f(path);
        // A match that cannot be opened ends the search and falls through to the not-found box,
        // returning false.
        if (!f.open(QIODevice::ReadOnly)) break;
        qApp->setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(QString::fromUtf8(f.readAll()));
        return true;
    }
    QMessageBox box(QMessageBox::Critical, title(), styleNotFoundText(name), QMessageBox::Ok);
    box.exec();
    return false;
}

}  // namespace atalaya
