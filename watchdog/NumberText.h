#pragma once

#include <QLocale>
#include <QString>

namespace atalaya {

// Figures on the window are shown as "%10.2n" texts: two decimals, the thousands and
// decimal separators of the given locale, right-aligned with leading blanks to at least
// kNumberTextWidth characters; a longer text is never cut.
inline constexpr int kNumberTextWidth = 10;
inline constexpr int kNumberTextDecimals = 2;

// Rounds half away from zero on the value's 18 significant decimal digits (what an
// extended-precision value carries), groups the whole part by three.
QString numberText(long double value, const QLocale& locale);

}  // namespace atalaya
