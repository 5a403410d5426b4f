#pragma once

// The system's texts for its error numbers, and the socket layer's message built from them.

#include <QString>

namespace atalaya {

// The system's own text for an error number, as strerror gives it in the current locale
// ("Connection refused").
QString systemErrorText(int errnum);

// The socket layer's message: "Socket Error # <code>", CR LF, the text.
QString socketErrorText(int code, const QString& text);

// The same for a system error number, its text ending as a sentence does:
// "Socket Error # 111", CR LF, "Connection refused.".
QString socketErrorText(int errnum);

}  // namespace atalaya
