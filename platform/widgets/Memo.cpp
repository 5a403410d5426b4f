#include "platform/widgets/Memo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace atalaya {

namespace {
const QChar kBreak = QLatin1Char('\n');
const QString kLinesTextBreak = QStringLiteral("\r\n");

// Line breaks of any convention become the document's own.
QString normalizedBreaks(QString text) {
    text.replace(QLatin1String("\r\n"), QString(kBreak));
    text.replace(QLatin1Char('\r'), kBreak);
    return text;
}
}  // namespace

Memo::Memo(QWidget* parent, bool wordWrap) : QPlainTextEdit(parent) {
    setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A log memo is added to and cut for months: an undo history would keep every line
    // that ever passed through it. Typing still works; it just cannot be undone.
    setUndoRedoEnabled(false);
    // Tab leaves the memo for the next control, as in every other field of the window; a
    // memo that should keep its tabs would have to ask for them.
    setTabChangesFocus(true);
}

void Memo::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    shownOnce_ = true;
}

bool Memo::laidOut() const { return shownOnce_ && lineWrapMode() != QPlainTextEdit::NoWrap; }

int Memo::shownLines(const QTextBlock& block) const {
    if (!laidOut()) return 1;
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    if (layout == nullptr) return 1;
    layout->ensureBlockLayout(block);
    const int count = block.layout() != nullptr ? block.layout()->lineCount() : 0;
    return count > 0 ? count : 1;
}

int Memo::lineCount() const {
    int count = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        count += shownLines(block);
    }
    // The empty line after a final line break is not a line of the text.
    if (document()->lastBlock().length() <= 1) --count;
    return count;
}

void Memo::addLine(const QString& text) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QString added = normalizedBreaks(text);
    added.append(kBreak);
    if (!document()->isEmpty() && document()->lastBlock().length() > 1) added.prepend(kBreak);
    cursor.insertText(added);
}

void Memo::trimToLastLines(int n) {
    // What deleting the first line while more than n remain would take, found from the end
    // and removed in one step: the last n lines as shown stay, with the paragraphs they
    // belong to; the first paragraph kept may lose its first shown lines (the rest of it
    // wraps as it did). Only the paragraphs that are kept are laid out, and everything
    // before them goes at once, so the cost follows the length of the text, not its square.
    QTextDocument* doc = document();
    QTextBlock block = doc->lastBlock();
    // The empty line after a final line break is not a line of the text.
    if (block.length() <= 1) block = block.previous();
    int end = 0;  // the text before this position goes
    for (int kept = 0; block.isValid(); block = block.previous()) {
        const int shown = shownLines(block);
        if (kept + shown >= n) {
            const int cut = kept + shown - n;  // first shown lines of this paragraph that go
            end = n <= 0 ? doc->characterCount() - 1
                         : block.position() + (cut == 0 ? 0 : block.layout()->lineAt(cut).textStart());
            break;
        }
        kept += shown;
    }
    if (end <= 0) return;
    QTextCursor cursor(doc);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void Memo::scrollToEnd() {
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QStringList Memo::lines() const {
    if (!setRawText_.isNull() && document()->toRawText() == setRawText_) return setLines_;
    // The blocks' own texts: the plain text would turn no-break spaces into blanks and
    // line separators into breaks.
    QStringList result;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        result.append(block.text());
    }
    if (result.last().isEmpty()) result.removeLast();
    return result;
}

void Memo::setLines(const QStringList& lines) {
    QString text;
    QStringList kept;
    for (const QString& line : lines) {
        const QString normalized = normalizedBreaks(line);
        text += normalized + kBreak;
        kept += normalized.split(kBreak);
    }
    setPlainText(text);
    setLines_ = kept;
    setRawText_ = document()->toRawText();
}

QString Memo::linesText() const {
    QString text;
    for (const QString& line : lines()) text += line + kLinesTextBreak;
    return text;
}

}  // namespace atalaya
