// offset(): where a go-to request puts the caret. Lines end with LF, CR, CR LF, U+0085, U+2028 or
// U+2029, each line's range including its end; columns count extended grapheme clusters.
// Line 0, negative lines and line 1 are the first line, a line past the last is the last; a
// column past a line's end stops after its line end. The reverse, a position's column, is
// ColumnCounter's.
#pragma once

#include "document/TextLocation.h"

#include <QStringView>

class QTextDocument;

namespace corvid {

// The UTF-16 length of the first `clusters` extended grapheme clusters of `text`, or all of it.
qsizetype clusterPrefix(QStringView text, qint64 clusters);

// A UTF-16 offset into `text`.
qsizetype offset(const TextLocation &location, QStringView text);

// A cursor position in `document`, where each block separator counts as one line end (a CR LF
// in the loaded text is one separator there).
int offset(const TextLocation &location, const QTextDocument &document);

} // namespace corvid
