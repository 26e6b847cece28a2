// ShownNumber: how every count and index the user reads is written (node counts, child
// summaries, index labels, find counts): in the user's locale for numbers (LC_NUMERIC, as
// QLocale::system() reads it), by CLDR's rules through ICU, so "1.234.567" in Spain, "1,234,567"
// in the United States and "1234567" under the C locale, the same in every window and mode.
// Line and column numbers are positions, not quantities, and stay plain digits as jsoncore's
// messages write them.
//
//   label->setText(tr("%1 nodos").arg(shownNumber(count)));
#pragma once

#include <QLocale>
#include <QString>

namespace corvid {

QString shownNumber(qint64 number, const QLocale &locale = QLocale::system());

} // namespace corvid
