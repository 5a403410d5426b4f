#pragma once

#include "platform/widgets/Memo.h"

#include <QApplication>
#include <QFontMetrics>

namespace atalaya::test {

// A memo as the window has it: shown, of a fixed size, word wrap on.
struct ShownMemo {
    Memo memo;
    ShownMemo(int widthPx, int heightPx) {
        memo.setFixedSize(widthPx, heightPx);
        memo.show();
        QApplication::processEvents();
    }
    // A paragraph of short words about two and a half times the width the memo writes
    // in, so it shows as exactly three lines whatever the font.
    QString threeLineParagraph(const QString& word = QStringLiteral("enlace")) const {
        const QFontMetrics metrics(memo.font());
        const int writable = memo.viewport()->width() - 2 * static_cast<int>(memo.document()->documentMargin());
        QString text;
        while (metrics.horizontalAdvance(text) < writable * 5 / 2) text += word + QLatin1Char(' ');
        return text.trimmed();
    }
};

}  // namespace atalaya::test
