#pragma once

// Helpers of the unattended-operation tests: the main window set up so that its tick
// starts an alert in every power-on phase, with a mail server that cannot be reached, so
// that each alert opens the "Problemas para conectar" box from inside the tick.

#include "alerts/MsgEditor.h"
#include "platform/core/Timer.h"
#include "platform/widgets/Slider.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/WindowFixture.h"
#include "watchdog/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <memory>

namespace unattended_test {

inline const QString kProblemas = QStringLiteral("Problemas para conectar");

// Power-off and power-on thresholds at 10 s, resume at 12 s: the power-on phase is the
// clock second 11, and a cycle lasts 13 clock seconds.
constexpr int kApagar = 10;
constexpr int kEncender = 10;
constexpr int kIniciar = 12;
constexpr int kPowerOnClock = 11;

// A mail server address with no route in the test's private network: the echo cannot be
// sent, so every send shows the box at once.
inline const QString kUnreachableMailServer = QStringLiteral("192.0.2.77");

// The probe stays still (nothing resets the clock); the tick runs as in the program, with
// more than two restarts counted and the e-mail switch on.
inline void alertOnEveryPowerOnPhase(TFMainAtalayaTCP& w) {
    w.form().Timer1->setEnabled(false);
    w.form().slApagar->setValue(kApagar);
    w.form().SlEncender->setValue(kEncender);
    w.form().Sliniciar->setValue(kIniciar);
    w.form().edServidor->setText(kUnreachableMailServer);
    w.form().edPuerto->setText(QStringLiteral("25"));
    w.form().ckhabilitaremail->setChecked(true);
    w.state().cycle.reinicios = 3;
    w.form().ttrack->setValue(kPowerOnClock - 1);
}

// The shown window of a test, alone in a private network, alerting in every power-on phase.
class AlertingWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ATALAYA_SKIP_UNLESS_ROOT();
        ASSERT_TRUE(atalaya::test::enterPrivateNetwork());
        w = atalaya::test::makeShownWindow();
        alertOnEveryPowerOnPhase(*w);
    }

    atalaya::test::TestProgramDir dir;
    std::unique_ptr<TFMainAtalayaTCP> w;
};

// The open "Problemas para conectar" boxes.
inline QList<QMessageBox*> openBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() && box->text() == kProblemas) boxes.append(box);
    }
    return boxes;
}

inline int liveEditors() {
    int n = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) n += qobject_cast<TfrmMessageEditor*>(widget) != nullptr;
    return n;
}

}  // namespace unattended_test
