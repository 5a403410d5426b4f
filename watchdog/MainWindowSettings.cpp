// The main window's settings: the form storage FS over the INI storage IAFS, kept in
// AtalayaTCP.ini in the program's folder.
#include "watchdog/MainWindow.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Errors.h"
#include "platform/core/EventGuard.h"
#include "platform/core/Timer.h"
#include "platform/serial/SerialPort.h"
#include "platform/settings/FormStorage.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/widgets/Memo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <cstdio>

using atalaya::StoredProperty;

namespace {

const QByteArray kSettingsFileName("AtalayaTCP.ini");
const QString kFormName = QStringLiteral("FMainAtalayaTCP");
const QStringList kStoredValueNames = {QStringLiteral("lpr"), QStringLiteral("ecos"), QStringLiteral("rechazos")};

StoredProperty textOf(const QString& entry, QLineEdit* edit) {
    return {entry, StoredProperty::Kind::Text, [edit] { return QVariant(edit->text()); },
            [edit](const QVariant& v) { edit->setText(v.toString()); }};
}

StoredProperty textOf(const QString& entry, QComboBox* combo) {
    return {entry, StoredProperty::Kind::Text, [combo] { return QVariant(combo->currentText()); },
            [combo](const QVariant& v) {
                if (combo->isEditable()) {
                    combo->setEditText(v.toString());
                } else {
                    combo->setCurrentText(v.toString());
                }
            }};
}

StoredProperty linesOf(const QString& entry, atalaya::Memo* memo) {
    return {entry, StoredProperty::Kind::TextList, [memo] { return QVariant(memo->lines()); },
            [memo](const QVariant& v) { memo->setLines(v.toStringList()); }};
}

StoredProperty checkedOf(const QString& entry, QCheckBox* box) {
    return {entry, StoredProperty::Kind::Boolean, [box] { return QVariant(box->isChecked()); },
            [box](const QVariant& v) { box->setChecked(v.toBool()); }};
}

// The port number is a 16-bit unsigned property: a stored number is taken as its low
// 16 bits, with no range check.
StoredProperty comNumberOf(const QString& entry, atalaya::SerialPort* port) {
    return {entry, StoredProperty::Kind::Integer, [port] { return QVariant(qint64{port->comNumber()}); },
            [port](const QVariant& v) { port->setComNumber(static_cast<std::uint16_t>(v.toLongLong())); }};
}

// The interval is a 32-bit unsigned property kept as its 32-bit pattern: a stored -1
// is 4294967295 ms, and an interval beyond the signed range is written as negative.
StoredProperty intervalOf(const QString& entry, atalaya::Timer* timer) {
    return {entry, StoredProperty::Kind::Integer,
            [timer] { return QVariant(qint64{static_cast<std::int32_t>(timer->interval())}); },
            [timer](const QVariant& v) { timer->setInterval(static_cast<std::uint32_t>(v.toLongLong())); }};
}

}  // namespace

void TFMainAtalayaTCP::settingsLoad() {
    if (objectName().isEmpty()) setObjectName(kFormName);
    form_.IAFS = std::make_unique<atalaya::IniFileStorage>(
        atalaya::IniFileStorage::NativeName{atalaya::programDirPath() + kSettingsFileName});
    form_.FS = std::make_unique<atalaya::FormStorage>(*this, *form_.IAFS);
    form_.FS->setStoredProps({
        textOf(QStringLiteral("edIPZ1.Text"), form_.edIPZ1),
        textOf(QStringLiteral("edIPZ2.Text"), form_.edIPZ2),
        textOf(QStringLiteral("edrele.Text"), form_.edrele),
        textOf(QStringLiteral("edIPZ3.Text"), form_.edIPZ3),
        textOf(QStringLiteral("edreleflash.Text"), form_.edreleflash),
        linesOf(QStringLiteral("copiarA.Lines"), form_.copiarA),
        textOf(QStringLiteral("edAsunto.Text"), form_.edAsunto),
        textOf(QStringLiteral("edClave.Text"), form_.edClave),
        textOf(QStringLiteral("edEnviarA.Text"), form_.edEnviarA),
        textOf(QStringLiteral("edServidor.Text"), form_.edServidor),
        textOf(QStringLiteral("edusuario.Text"), form_.edusuario),
        linesOf(QStringLiteral("MemoTexto.Lines"), form_.MemoTexto),
        textOf(QStringLiteral("edCC.Text"), form_.edCC),
        textOf(QStringLiteral("edPuerto.Text"), form_.edPuerto),
        textOf(QStringLiteral("edrespondera.Text"), form_.edrespondera),
        textOf(QStringLiteral("edpuertoservidor.Text"), form_.edpuertoservidor),
        textOf(QStringLiteral("prea.Text"), form_.prea),
        textOf(QStringLiteral("iprea.Text"), form_.iprea),
        textOf(QStringLiteral("edPMonitor.Text"), form_.edPMonitor),
        textOf(QStringLiteral("edIPMonitor.Text"), form_.edIPMonitor),
        textOf(QStringLiteral("ipreadb.Text"), form_.ipreadb),
        textOf(QStringLiteral("preadb.Text"), form_.preadb),
        textOf(QStringLiteral("edNODR.Text"), form_.edNODR),
        textOf(QStringLiteral("edPNODR.Text"), form_.edPNODR),
        textOf(QStringLiteral("edca.Text"), form_.edca),
        textOf(QStringLiteral("edcp.Text"), form_.edcp),
        checkedOf(QStringLiteral("ckNodr.Checked"), form_.ckNodr),
        comNumberOf(QStringLiteral("ComPort.ComNumber"), form_.ComPort),
        intervalOf(QStringLiteral("Timer1.Interval"), form_.Timer1),
        textOf(QStringLiteral("edRouter.Text"), form_.edRouter),
        textOf(QStringLiteral("edDNS.Text"), form_.edDNS),
    });
    form_.FS->setStoredValueNames(kStoredValueNames);
}

void TFMainAtalayaTCP::settingsApply() {
    // A file that could not be read is reported now that the window exists; the run
    // goes on with the defaults and leaves that file alone. A journal that the load dropped
    // (the file was changed since its save was cut short) leaves one line in the event memo.
    if (!form_.IAFS->loadNotice().isEmpty()) form_.RTE->addLine(showLogLine(form_.IAFS->loadNotice()));
    if (!form_.IAFS->loadError().isEmpty()) atalaya::reportException(form_.IAFS->loadError());
    form_.FS->apply();
}

void TFMainAtalayaTCP::settingsSaveOnClose() { form_.FS->save(); }

QString TFMainAtalayaTCP::saveSettingsNow() noexcept {
    try {
        if (form_.FS) form_.FS->save();
        if (form_.IAFS && !form_.IAFS->rewriteFailure().isEmpty()) {
            return QString::fromLocal8Bit(form_.IAFS->rewriteFailure());
        }
        return {};
    } catch (const atalaya::Exception& e) {
        return e.message().isEmpty() ? QStringLiteral("the save failed") : e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("the save failed");
    }
}

void TFMainAtalayaTCP::settingsDestroy() noexcept {
    if (form_.FS) atalaya::dispatch([this] { form_.FS->saveIfNeeded(); });
    form_.FS.reset();
    if (form_.IAFS) {
        // The storage's last rewrite. The window stays silent on a failed save; a run whose
        // settings did not reach the file at its end says so once, on stderr.
        form_.IAFS->finalRewrite();
        if (!form_.IAFS->rewriteFailure().isEmpty()) {
            std::fprintf(stderr, "Atalaya TCP: the settings could not be saved: %s\n",
                         form_.IAFS->rewriteFailure().constData());
        }
    }
    form_.IAFS.reset();
}
