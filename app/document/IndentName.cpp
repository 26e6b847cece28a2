/*
 * Maps an indentation to its translated name; only the tab's name depends on the form, since the
 * others start with a digit.
 */
#include "IndentName.h"

#include <QCoreApplication>

namespace corvid {

QString indentName(jsoncore::JSONStyle::Indent indent, IndentName form)
{
    using Indent = jsoncore::JSONStyle::Indent;
    switch (indent) {
    case Indent::twoSpaces:
        return QCoreApplication::translate("IndentName", "2 espacios");
    case Indent::fourSpaces:
        return QCoreApplication::translate("IndentName", "4 espacios");
    case Indent::tab:
        return form == IndentName::standalone
            ? QCoreApplication::translate("IndentName", "Tabulador")
            : QCoreApplication::translate("IndentName", "tabulador");
    }
    // A value that matches no case above gives a null string.
    return {};
}

} // namespace corvid
