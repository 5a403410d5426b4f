// The main window's settings: the form storage FS over the INI storage IAFS, kept in
// AtalayaTCP.ini in the program's folder.
#include "watchdog/MainWindow.h"

#include "platform/AppPaths.h"
#include "platform/EventGuard.h"
#include "platform/IniFileStorage.h"
#include "platform/Memo.h"
#include "platform/SerialPort.h"
#include "platform/Timer.h"
#include "watchdog/FormStorage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using atalaya::StoredProperty;

namespace {

const QString kSettingsFileName = QStringLiteral("AtalayaTCP.ini");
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
    IAFS = std::make_unique<atalaya::IniFileStorage>(atalaya::programDir() + kSettingsFileName);
    FS = std::make_unique<atalaya::FormStorage>(*this, *IAFS);
    FS->setStoredProps({
        textOf(QStringLiteral("edIPZ1.Text"), edIPZ1),
        textOf(QStringLiteral("edIPZ2.Text"), edIPZ2),
        textOf(QStringLiteral("edrele.Text"), edrele),
        textOf(QStringLiteral("edIPZ3.Text"), edIPZ3),
        textOf(QStringLiteral("edreleflash.Text"), edreleflash),
        linesOf(QStringLiteral("copiarA.Lines"), copiarA),
        textOf(QStringLiteral("edAsunto.Text"), edAsunto),
        textOf(QStringLiteral("edClave.Text"), edClave),
        textOf(QStringLiteral("edEnviarA.Text"), edEnviarA),
        textOf(QStringLiteral("edServidor.Text"), edServidor),
        textOf(QStringLiteral("edusuario.Text"), edusuario),
        linesOf(QStringLiteral("MemoTexto.Lines"), MemoTexto),
        textOf(QStringLiteral("edCC.Text"), edCC),
        textOf(QStringLiteral("edPuerto.Text"), edPuerto),
        textOf(QStringLiteral("edrespondera.Text"), edrespondera),
        textOf(QStringLiteral("edpuertoservidor.Text"), edpuertoservidor),
        textOf(QStringLiteral("prea.Text"), prea),
        textOf(QStringLiteral("iprea.Text"), iprea),
        textOf(QStringLiteral("edPMonitor.Text"), edPMonitor),
        textOf(QStringLiteral("edIPMonitor.Text"), edIPMonitor),
        textOf(QStringLiteral("ipreadb.Text"), ipreadb),
        textOf(QStringLiteral("preadb.Text"), preadb),
        textOf(QStringLiteral("edNODR.Text"), edNODR),
        textOf(QStringLiteral("edPNODR.Text"), edPNODR),
        textOf(QStringLiteral("edca.Text"), edca),
        textOf(QStringLiteral("edcp.Text"), edcp),
        checkedOf(QStringLiteral("ckNodr.Checked"), ckNodr),
        comNumberOf(QStringLiteral("ComPort.ComNumber"), ComPort),
        intervalOf(QStringLiteral("Timer1.Interval"), Timer1),
        textOf(QStringLiteral("edRouter.Text"), edRouter),
        textOf(QStringLiteral("edDNS.Text"), edDNS),
    });
    FS->setStoredValueNames(kStoredValueNames);
}

void TFMainAtalayaTCP::settingsApply() {
    // A file that could not be read is reported now that the window exists; the run
    // goes on with the defaults and leaves that file alone.
    if (!IAFS->loadError().isEmpty()) atalaya::reportException(IAFS->loadError());
    FS->apply();
}

void TFMainAtalayaTCP::settingsSaveOnClose() { FS->save(); }

void TFMainAtalayaTCP::settingsDestroy() noexcept {
    if (FS) atalaya::dispatch([this] { FS->saveIfNeeded(); });
    FS.reset();
    IAFS.reset();  // the storage's last rewrite
}
