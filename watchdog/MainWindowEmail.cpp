// The alert e-mail trigger: the one place where the watchdog reaches the e-mail alerts.
#include "alerts/MsgEditor.h"
#include "platform/widgets/Memo.h"
#include "watchdog/MainWindow.h"

#include <QLineEdit>

#include <memory>

void TFMainAtalayaTCP::btEnviarClick() {
    // One editor for this send, freed when the send ends, whether it returns or raises. A
    // send started from the tick while this one's message box is open makes its own.
    const auto editor = std::make_unique<TfrmMessageEditor>();
    frmMessageEditor = editor.get();
    editor->enviar_mensaje(form_.MemoTexto->linesText(),  // body
                           form_.edusuario->text(),       // sender
                           form_.edEnviarA->text(),       // To
                           form_.edrespondera->text(),    // Reply-To
                           form_.copiarA->linesText(),    // copy list (not used by the send)
                           form_.edAsunto->text(),        // subject
                           form_.edCC->text(),            // Cc
                           form_.edusuario->text(),       // login user name
                           form_.edClave->text(),         // password
                           form_.edServidor->text(),      // mail server
                           form_.edPuerto->text());       // port text
}
