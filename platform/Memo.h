#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

namespace atalaya {

// Multi-line text with word wrap. A "line" is a line as the memo shows it: a wrapped
// paragraph takes as many lines as it shows. A memo that was never laid out counts
// its paragraphs.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr, bool wordWrap = true);

    int lineCount() const;
    void addLine(const QString& text);
    void deleteFirstLine();
    void trimToLastLines(int n);
    void scrollToEnd();

    QStringList lines() const;
    void setLines(const QStringList& lines);
    QString linesText() const;

private:
    bool laidOut() const;
};

}  // namespace atalaya
