// The alert e-mail trigger: the one place where the watchdog reaches the e-mail alerts.
#include "alerts/MsgEditor.h"
#include "platform/Memo.h"
#include "watchdog/MainWindow.h"

#include <QLineEdit>

#include <memory>

void TFMainAtalayaTCP::btEnviarClick() {
    // One editor for this send, freed when the send ends, whether it returns or raises. A
    // send started from the tick while this one's message box is open makes its own.
    const auto editor = std::make_unique<TfrmMessageEditor>();
    frmMessageEditor = editor.get();
    editor->enviar_mensaje(MemoTexto->linesText(),  // body
                           edusuario->text(),       // sender
                           edEnviarA->text(),       // To
                           edrespondera->text(),    // Reply-To
                           copiarA->linesText(),    // copy list (not used by the send)
                           edAsunto->text(),        // subject
                           edCC->text(),            // Cc
                           edusuario->text(),       // login user name
                           edClave->text(),         // password
                           edServidor->text(),      // mail server
                           edPuerto->text());       // port text
}
