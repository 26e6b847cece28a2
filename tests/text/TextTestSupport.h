// What the text-mode tests share: a caret's place printed in QCOMPARE's failure messages.
//
//   QTRY_COMPARE(view.caret(), (LineColumn {1, 5}));   // "1:7" vs "1:5" when it fails
#pragma once

#include "document/LineColumn.h"

#include <QString>
#include <QTest>

namespace corvid {
inline char *toString(const LineColumn &place)
{
    return QTest::toString(QStringLiteral("%1:%2").arg(place.line).arg(place.column));
}
} // namespace corvid
