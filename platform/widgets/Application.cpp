#include "platform/widgets/Application.h"

#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

static void initPlatformResources() { Q_INIT_RESOURCE(platform); }

namespace atalaya {

void Application::initResources() { initPlatformResources(); }

namespace {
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

void Application::stopRun(QWidget* mainWindow) {
    // Each box's own loop ends, and with it the wait of the handler that opened it.
    QList<QPointer<QDialog>> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(w);
        if (box != nullptr && box->isVisible() && box->isModal()) boxes.append(box);
    }
    for (const QPointer<QDialog>& box : boxes) {
        if (box) box->done(QDialog::Rejected);
    }
    if (mainWindow != nullptr && mainWindow->isVisible()) mainWindow->close();
    // Every running loop ends, and a box that a handler opens from now on returns at once.
    QCoreApplication::exit(0);
}

QString Application::styleNotFoundText(const QString& name) {
    return QStringLiteral("Style '%1' not found").arg(name);
}

bool Application::trySetStyle(const QString& name) {
    // Styles are carried as resources under :/styles/<name>.qss.
    QDirIterator it(QStringLiteral(":/styles"), {QStringLiteral("*.qss")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).completeBaseName().compare(name, Qt::CaseInsensitive) != 0) continue;
        QFile f(path);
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
