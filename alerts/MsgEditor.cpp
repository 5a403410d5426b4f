#include "alerts/MsgEditor.h"

#include "platform/core/Errors.h"
#include "platform/core/EventGuard.h"
#include "platform/core/IntegerText.h"
#include "platform/net/SmtpSession.h"
#include "platform/widgets/Application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTreeWidget>

QPointer<TfrmMessageEditor> frmMessageEditor;

namespace {

using atalaya::EmailAddress;
using atalaya::MessagePriority;

// Layout of the window, in pixels.
constexpr int kTopAreaHeight = 183;
constexpr int kLeftBlockWidth = 297;
constexpr int kToPanelHeight = 65;
constexpr int kButtonBarHeight = 34;
constexpr int kStatusBarHeight = 19;
constexpr int kFieldLeft = 56;
constexpr int kFieldWidth = 233;
constexpr int kFieldHeight = 21;
constexpr int kPriorityWidth = 113;
constexpr int kLabelWidth = 48;
constexpr int kFilesColumnWidth = 220;
constexpr int kFontPixelHeight = 11;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 25;
constexpr int kMargin = 8;

// Colours as the form gives them: 0x00BBGGRR.
constexpr unsigned kLeftBlockColour = 13295059;  // pale grey-green
constexpr unsigned kToPanelColour = 8454143;     // light yellow

const QString kProblemasParaConectar = QStringLiteral("Problemas para conectar");

// Whether a "Problemas para conectar" box is open. There is at most one: the tick goes on
// inside it and may alert again on every tick of a power-on phase, for as long as nobody
// closes it, so a later send whose server does not answer reports it as a failure (logged
// on the window's failure path) instead of opening one more box inside the first.
bool problemasBoxOpen = false;

void showProblemasBox() {
    if (problemasBoxOpen) throw atalaya::Exception(kProblemasParaConectar);
    problemasBoxOpen = true;
    struct Closed {
        ~Closed() { problemasBoxOpen = false; }
    } closed;
    atalaya::Application::showMessage(kProblemasParaConectar);
}

QColor formColour(unsigned bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

void paint(QWidget* w, unsigned bgr) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, formColour(bgr));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QLabel* label(QWidget* parent, const QString& text, int x, int y, QWidget* buddy) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, kLabelWidth, kFieldHeight);
    if (buddy != nullptr) l->setBuddy(buddy);
    return l;
}

QLineEdit* field(QWidget* parent, const QString& name, int y) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(kFieldLeft, y, kFieldWidth, kFieldHeight);
    return e;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption, const QString& hint) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
}

// The file-open dialog of the attachment button: one for the whole run, made when first
// needed. A file dialog writes its history into the user's Qt settings file when it is
// destroyed; this one never is, so the program writes no file but its own settings.
QFileDialog* attachmentDialog() {
    static QFileDialog* const dialog = [] {
        auto* d = new QFileDialog;
        d->setObjectName(QStringLiteral("OpenDialog1"));
        d->setOption(QFileDialog::DontUseNativeDialog);
        return d;
    }();
    return dialog;
}

// The port text as the client and the TLS handler take it: a 32-bit integer within 0..65535.
int portFromText(const QString& text) {
    return static_cast<int>(atalaya::rangeChecked(atalaya::strToInt(text), 0, atalaya::SmtpSession::kMaxPort));
}

// The fixed texts of the editor's own test send.
namespace testsend {
const QString kBody = QStringLiteral("Texto_cuerpo");
const QString kAddress = QStringLiteral("alertas.atalaya@example.com");
const QString kSecondAddress = QStringLiteral("soporte.atalaya@example.com");
const QString kSubject = QStringLiteral("Test");
const QString kUser = QStringLiteral("alertas.atalaya");
const QString kPassword = QStringLiteral("a482913570");
const QString kServer = QStringLiteral("smtp.example.com");
const QString kPort = QStringLiteral("25");
}  // namespace testsend

}  // namespace

TfrmMessageEditor::TfrmMessageEditor(QWidget* parent) : QDialog(parent), icmpFactory(&atalaya::makeIcmpClient) {
    setObjectName(QStringLiteral("frmMessageEditor"));
    setWindowTitle(QStringLiteral("Message Editor"));
    setFixedSize(kClientWidth, kClientHeight);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(kFontPixelHeight);
    setFont(f);

    buildTopArea();
    buildBodyArea();

    bindHandlers();
    FormCreate();
}

TfrmMessageEditor::~TfrmMessageEditor() = default;

void TfrmMessageEditor::buildTopArea() {
    auto* left = new QFrame(this);
    left->setGeometry(0, 0, kLeftBlockWidth, kTopAreaHeight);
    paint(left, kLeftBlockColour);

    auto* toPanel = new QFrame(left);
    toPanel->setGeometry(0, 0, kLeftBlockWidth, kToPanelHeight);
    paint(toPanel, kToPanelColour);
    edtTo = field(toPanel, QStringLiteral("edtTo"), kMargin);
    edtTo->setText(QStringLiteral("destinatario@example.com"));
    Label1 = label(toPanel, QStringLiteral("&To:"), kMargin, kMargin, edtTo);
    edtSubject = field(toPanel, QStringLiteral("edtSubject"), kMargin + kFieldHeight + kMargin);
    Label2 = label(toPanel, QStringLiteral("&Subject:"), kMargin, edtSubject->y(), edtSubject);

    const int rowStep = kFieldHeight + kMargin;
    edtCC = field(left, QStringLiteral("edtCC"), kToPanelHeight + kMargin);
    Label3 = label(left, QStringLiteral("&CC:"), kMargin, edtCC->y(), edtCC);
    edtBCC = field(left, QStringLiteral("edtBCC"), edtCC->y() + rowStep);
    Label4 = label(left, QStringLiteral("BCC:"), kMargin, edtBCC->y(), nullptr);

    cboPriority = new QComboBox(left);
    cboPriority->setObjectName(QStringLiteral("cboPriority"));
    cboPriority->addItems({QStringLiteral("Highest"), QStringLiteral("High"), QStringLiteral("Normal"),
                           QStringLiteral("Low"), QStringLiteral("Lowest")});
    cboPriority->setGeometry(kFieldLeft, edtBCC->y() + rowStep, kPriorityWidth, kFieldHeight);
    // A label shows its mnemonic only with a buddy; as its own buddy it takes no focus, so
    // the caption has its mnemonic and no focus target.
    Label5 = label(left, QStringLiteral("&Priority:"), kMargin, cboPriority->y(), nullptr);
    Label5->setBuddy(Label5);
    chkReturnReciept = new QCheckBox(QStringLiteral("Return &Reciept"), left);
    chkReturnReciept->setObjectName(QStringLiteral("chkReturnReciept"));
    chkReturnReciept->setGeometry(kFieldLeft + kPriorityWidth + kMargin, cboPriority->y(),
                                  kFieldWidth - kPriorityWidth - kMargin, kFieldHeight);
    chkReturnReciept->setChecked(true);

    auto* attachments = new QGroupBox(QStringLiteral("Attachments"), this);
    attachments->setGeometry(kLeftBlockWidth, 0, kClientWidth - kLeftBlockWidth, kTopAreaHeight);
    const int innerWidth = attachments->width() - 2 * kMargin;
    lvFiles = new QTreeWidget(attachments);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setHeaderLabels({QStringLiteral("Filename/ContentType")});
    lvFiles->setColumnWidth(0, kFilesColumnWidth);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setGeometry(kMargin, 2 * kMargin, innerWidth, kTopAreaHeight - 4 * kMargin - 2 * kButtonHeight);

    btnAttachment = button(attachments, QStringLiteral("btnAttachment"), QStringLiteral("File Attachment"),
                           QStringLiteral("Send a file as an attachment"));
    btnAttachment->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    btnAttachment->setGeometry(kMargin, lvFiles->geometry().bottom() + kMargin / 2, innerWidth, kButtonHeight);

    Edit1 = new QLineEdit(QStringLiteral("text/plain"), attachments);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    QPalette p = Edit1->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    Edit1->setPalette(p);
    const int textRowY = btnAttachment->geometry().bottom() + kMargin / 2;
    Edit1->setGeometry(kMargin, textRowY, innerWidth / 2 - kMargin, kFieldHeight);
    btnText = button(attachments, QStringLiteral("btnText"), QStringLiteral("Text Content Type"),
                     QStringLiteral("Send text in memo as Content Type set on left"));
    btnText->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    btnText->setGeometry(innerWidth / 2 + kMargin, textRowY, innerWidth / 2, kButtonHeight);
}

void TfrmMessageEditor::buildBodyArea() {
    const int bodyHeight = kClientHeight - kTopAreaHeight - kStatusBarHeight;
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setGeometry(0, kTopAreaHeight, kClientWidth, bodyHeight - kButtonBarHeight);
    Memo1->setPlainText(QStringLiteral("Bloque_falla"));

    auto* bar = new QFrame(this);
    bar->setGeometry(0, kTopAreaHeight + bodyHeight - kButtonBarHeight, kClientWidth, kButtonBarHeight);
    const int buttonY = (kButtonBarHeight - kButtonHeight) / 2;
    bbtnAdvanced = button(bar, QStringLiteral("bbtnAdvanced"), QStringLiteral("&Advanced"),
                          QStringLiteral("More options..."));
    bbtnAdvanced->setGeometry(kMargin, buttonY, kButtonWidth, kButtonHeight);
    bbtnOk = button(bar, QStringLiteral("bbtnOk"), QStringLiteral("Sen&d"), QStringLiteral("Send message now"));
    bbtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    bbtnOk->setGeometry(kClientWidth - kMargin - kButtonWidth, buttonY, kButtonWidth, kButtonHeight);
    bbtnOk->setDefault(true);
    bbtnCancel = button(bar, QStringLiteral("bbtnCancel"), QStringLiteral("Cancel"), QStringLiteral("Close window"));
    bbtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    bbtnCancel->setGeometry(bbtnOk->x() - kMargin - kButtonWidth, buttonY, kButtonWidth, kButtonHeight);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);
}

void TfrmMessageEditor::bindHandlers() {
    connect(btnAttachment, &QPushButton::clicked, this, [this] { atalaya::dispatch([this] { btnAttachmentClick(); }); });
    connect(btnText, &QPushButton::clicked, this, [this] { atalaya::dispatch([this] { btnTextClick(); }); });
    // Cancel, and the Esc key, close a modal editor with the result Cancel.
    connect(bbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The result OK is set before the handler runs, so the window closes whatever it does.
    connect(bbtnOk, &QPushButton::clicked, this, [this] {
        atalaya::dispatch([this] { bbtnOkClick(); });
        accept();
    });
}

void TfrmMessageEditor::FormCreate() { cboPriority->setCurrentIndex(static_cast<int>(IDMsgSend.priority)); }

void TfrmMessageEditor::btnAttachmentClick() {
    // The pick is not used: no attachment is added.
    OpenDialog1 = attachmentDialog();
    OpenDialog1->exec();
}

void TfrmMessageEditor::btnTextClick() {}

void TfrmMessageEditor::bbtnOkClick() {
    using namespace testsend;
    enviar_mensaje(kBody, kAddress, kAddress, kAddress, kAddress + QLatin1Char(';') + kSecondAddress, kSubject,
                   QString(), kUser, kPassword, kServer, kPort);
}

void TfrmMessageEditor::setMemo1Text(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Memo1->setPlainText(t);
}

QStringList TfrmMessageEditor::memo1Lines() const {
    // A line break at the end of the text closes its last line and opens none.
    QStringList lines;
    for (QTextBlock b = Memo1->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

bool TfrmMessageEditor::host_disponible(const QString& phost) {
    try {
        const std::unique_ptr<atalaya::IIcmpClient> client = icmpFactory();
        client->setHost(phost);
        client->ping(QByteArray(), 0);
        return client->replyStatusType() == atalaya::ReplyStatusType::rsEcho;
    } catch (const atalaya::EAbort&) {
        throw;  // the program is stopping: no answer to act on, no box about it
    } catch (...) {
        return false;  // whatever kept the echo from being sent counts as no answer
    }
}

void TfrmMessageEditor::enviar_mensaje(QString Texto_cuerpo, QString From_text, QString To_text, QString Replay_to,
                                       QString Recipientes, QString Asunto, QString CC, QString smptuser_name,
                                       QString smptpassword, QString smpt_server_name, QString smpt_server_port) {
    Q_UNUSED(Recipientes);  // the copy list goes nowhere
    setMemo1Text(Texto_cuerpo);
    if (!host_disponible(smpt_server_name)) {
        showProblemasBox();
        return;
    }

    IDMsgSend.body = memo1Lines();
    IDMsgSend.from = EmailAddress::parse(From_text);
    IDMsgSend.replyTo.setEMailAddresses(Replay_to);
    IDMsgSend.recipients.setEMailAddresses(To_text);
    IDMsgSend.subject = Asunto;
    IDMsgSend.priority = static_cast<MessagePriority>(
        atalaya::rangeChecked(cboPriority->currentIndex(), static_cast<int>(MessagePriority::mpHighest),
                              static_cast<int>(MessagePriority::mpLowest)));
    IDMsgSend.ccList.setEMailAddresses(CC);
    IDMsgSend.bccList.setEMailAddresses(edtBCC->text());
    IDMsgSend.receiptRecipient = chkReturnReciept->isChecked() ? IDMsgSend.from : EmailAddress{};

    atalaya::SmtpSession smtp(smpt_server_name, portFromText(smpt_server_port), smptuser_name, smptpassword);
    smtp.send(IDMsgSend.envelopeFrom(), IDMsgSend.envelopeRecipients(), IDMsgSend.text(QDateTime::currentDateTime()));
}
