// offset(): where a go-to request puts the caret. Lines are the parser's and the gutter's: a line
// starts at 0 and after every line feed, so a CR (alone or before its LF), U+0085, U+2028 and
// U+2029 are characters of their line; columns count extended grapheme clusters. A column past
// a line's content stops after its line feed. Line 0, negative lines and line 1 are the first
// line, a line past the last is the last. The reverse, a position's column, is ColumnCounter's.
#pragma once

#include "document/TextLocation.h"

#include <QStringView>

class QTextDocument;

namespace corvid {

// The UTF-16 length of the first `clusters` extended grapheme clusters of `text`, or all of it.
qsizetype clusterPrefix(QStringView text, qint64 clusters);

// A UTF-16 offset into `text`.
qsizetype offset(const TextLocation &location, QStringView text);

// A cursor position in `document`, loaded by DocumentTextBuffer: a block separator that stands
// for a line feed (LF, or a CR LF, one separator there) ends a line; any other is one character.
int offset(const TextLocation &location, const QTextDocument &document);

} // namespace corvid
