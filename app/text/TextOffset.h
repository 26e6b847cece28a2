// offset(): where a go-to request puts the caret. Lines end with LF, CR, CR LF, U+0085, U+2028 or
// U+2029, each line's range including its end; columns count extended grapheme clusters.
// Line 0, negative lines and line 1 are the first line, a line past the last is the last; a
// column past a line's end stops after its line end.
#pragma once

#include "document/TextLocation.h"

#include <QStringView>

class QTextDocument;

namespace corvid {

// A UTF-16 offset into `text`.
qsizetype offset(const TextLocation &location, QStringView text);

// A cursor position in `document`, where each block separator counts as one line end (a CR LF
// in the loaded text is one separator there).
int offset(const TextLocation &location, const QTextDocument &document);

} // namespace corvid
