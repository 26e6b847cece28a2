#include "ShownNumber.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace corvid {

QString shownNumber(qint64 number, const QLocale &locale)
{
    // The C locale groups nothing; ICU's root locale would group by commas.
    if (locale.language() == QLocale::C)
        return QString::number(number);
    // Qt 6.4 groups Spanish wrongly ("1234.567"); ICU has CLDR's minimum grouping right.
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(
        icu::Locale(locale.name().toLatin1().constData()))
                                        .formatInt(number, status)
                                        .toString(status);
    if (U_FAILURE(status))
        return locale.toString(number);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace corvid
