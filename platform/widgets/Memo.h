#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

class QTextBlock;

namespace atalaya {

// Multi-line text with word wrap. A "line" is a line as the memo shows it: a wrapped
// paragraph takes as many lines as it shows. A memo that was never shown counts its
// paragraphs, since nothing has laid it out yet.
// Every added line ends with a line break, so an empty last line after the text is not
// counted, while an empty line added on purpose is. Tab moves the focus on to the next
// control; it types no tab into the text.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr, bool wordWrap = true);

    int lineCount() const;               // lines as shown
    void addLine(const QString& text);   // as the new last line (may wrap or hold line breaks)
    // Deletes the first line as shown while lineCount() > n, in one step: the last n lines
    // as shown stay, a wrapped paragraph losing its first shown lines where the cut falls in it.
    void trimToLastLines(int n);
    void scrollToEnd();

    // The text's lines (paragraphs). Lines given to setLines() come back exactly as given,
    // no-break spaces and Unicode line and paragraph separators included, until the text
    // changes otherwise; only CR and LF break them.
    QStringList lines() const;
    void setLines(const QStringList& lines);
    QString linesText() const;           // each line followed by "\r\n"

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool laidOut() const;
    int shownLines(const QTextBlock& block) const;

    bool shownOnce_ = false;
    QStringList setLines_;      // as last given to setLines()
    QString setRawText_;        // the document's raw text that they gave
};

}  // namespace atalaya
