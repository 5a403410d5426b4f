#pragma once

// The log memos' cut as it was made before the one-step cut: the first line as the memo
// shows it deleted, one at a time. The program no longer cuts this way; it stays here as
// the reference that the one-step cut must match, and for the memo cut benchmark.
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace atalaya::test {

// Deletes the first shown line of a memo that has been shown: a wrapped paragraph loses
// the text of its first shown line (the rest wraps anew), another paragraph goes with its
// line break. An empty memo stays as it is.
inline void deleteFirstShownLine(QPlainTextEdit& memo) {
    QTextDocument* doc = memo.document();
    if (doc->isEmpty()) return;
    const QTextBlock first = doc->firstBlock();
    if (auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout())) layout->ensureBlockLayout(first);
    QTextCursor cursor(doc);
    cursor.setPosition(first.position());
    if (first.layout() != nullptr && first.layout()->lineCount() > 1) {
        cursor.setPosition(first.position() + first.layout()->lineAt(1).textStart(), QTextCursor::KeepAnchor);
    } else if (first.next().isValid()) {
        cursor.setPosition(first.next().position(), QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

}  // namespace atalaya::test
