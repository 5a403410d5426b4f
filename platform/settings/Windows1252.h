#pragma once

#include <QByteArray>
#include <QString>

namespace atalaya {

// The single-byte code page in which settings files without a mark are read and written.
// It holds the Spanish letters of the default texts ("á", "ó", "ñ"...). The five bytes the
// code page leaves undefined map to the control characters of the same number, both ways;
// a character the code page cannot hold is written as "?".
class Windows1252 {
public:
    static QString decode(const QByteArray& bytes);
    static QByteArray encode(const QString& text);
};

}  // namespace atalaya
