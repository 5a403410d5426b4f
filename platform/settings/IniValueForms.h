#pragma once

#include "platform/settings/Extended80.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace atalaya {

// How values are written into the settings file and read back from it.
class IniValueForms {
public:
    // "TRUE" or "FALSE".
    static QString formatBoolean(bool value);
    // "TRUE", "YES", "Y" and "FALSE", "NO", "N" in any letter case; otherwise a whole
    // number, non-zero meaning true; otherwise nothing.
    static std::optional<bool> parseBoolean(const QString& text);

    // Decimal, "-" in front when negative.
    static QString formatInteger(std::int64_t value);
    // An optional sign, then decimal digits within the 32-bit signed range, or up to
    // eight hexadecimal digits after "$" or "0x" taken as a 32-bit pattern; an empty
    // text is 0. Anything else gives nothing.
    static std::optional<std::int32_t> parseInteger(const QString& text);
    // As parseInteger, raising "'%s' is not a valid integer value" on a bad text.
    static std::int32_t readInteger(const QString& text);

    // The floating form: the 20 hexadecimal digits of the 80-bit value.
    static QString formatFloating(const Extended80& value);
    // A floating value as stored: a text of odd length gets a "0" in front and is taken
    // in pairs, at most ten. Ten hexadecimal pairs are the new value; fewer leave the
    // current one. A pair that is not hexadecimal makes the whole text a number in the
    // user's number format, raising "'%s' is not a valid floating point value" when it
    // is not one either.
    static Extended80 readFloating(const QString& text, const Extended80& current,
                                   const QLocale& locale = QLocale::system());
    // A number in the given number format: blanks around it, an optional sign, digits
    // with the locale's decimal separator and an optional exponent.
    static std::optional<long double> parseLocaleFloat(const QString& text, const QLocale& locale);
    static QString invalidFloatText(const QString& text);
};

}  // namespace atalaya
