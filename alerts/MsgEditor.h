#pragma once

#include "alerts/MailMessage.h"
#include "platform/net/IcmpClient.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;

// The message editor: a dialog for composing an e-mail. The system never shows it: it is
// made for one alert send, holds the message and the few controls that the send reads,
// and is freed when the send has ended.
class TfrmMessageEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 574;
    static constexpr int kClientHeight = 442;

    explicit TfrmMessageEditor(QWidget* parent = nullptr);
    ~TfrmMessageEditor() override;

    // ---- The send
    // Checks the mail server with one echo; when it does not answer shows "Problemas para
    // conectar" and returns; otherwise fills IDMsgSend and hands it to the server in one
    // SMTP session. Every other failure leaves as an atalaya::Exception. At most one such
    // box is open at a time: while one is, a server that does not answer is an
    // atalaya::Exception with the box's text. Recipientes is not used.
    void enviar_mensaje(QString Texto_cuerpo, QString From_text, QString To_text, QString Replay_to,
                        QString Recipientes, QString Asunto, QString CC, QString smptuser_name,
                        QString smptpassword, QString smpt_server_name, QString smpt_server_port);

    // True only when the host answers one echo with an echo reply; never raises, save the
    // silent abort of a stop request during the echo.
    bool host_disponible(const QString& phost);

    // How host_disponible makes its ICMP client; tests put a fake here.
    atalaya::IcmpClientFactory icmpFactory;

    // ---- Handlers
    void FormCreate();
    void btnAttachmentClick();
    void btnTextClick();
    void bbtnOkClick();

    // The lines of Memo1 as the memo holds them.
    QStringList memo1Lines() const;
    void setMemo1Text(const QString& text);

    // ---- Message
    atalaya::MailMessage IDMsgSend;

    // ---- Left block of the top area
    QLabel* Label1 = nullptr;
    QLineEdit* edtTo = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtSubject = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtCC = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* edtBCC = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* cboPriority = nullptr;
    QCheckBox* chkReturnReciept = nullptr;

    // ---- Attachments
    QTreeWidget* lvFiles = nullptr;
    QPushButton* btnAttachment = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* btnText = nullptr;

    // ---- Body area and status bar
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* bbtnAdvanced = nullptr;
    QPushButton* bbtnCancel = nullptr;
    QPushButton* bbtnOk = nullptr;
    QStatusBar* StatusBar = nullptr;

    // ---- Components
    QFileDialog* OpenDialog1 = nullptr;  // the run's file-open dialog, once the attachment button has run

private:
    void buildTopArea();
    void buildBodyArea();
    void bindHandlers();
};

// The editor of the send under way, as the trigger last set it; nothing reads it.
extern QPointer<TfrmMessageEditor> frmMessageEditor;  // empty again once that editor is freed
