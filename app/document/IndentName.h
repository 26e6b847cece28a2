// IndentName: the name the user sees for an indentation, one list of texts for the settings
// window's picker and the status bar's "Formato: …".
//
//   indentName(JSONStyle::Indent::tab, IndentName::standalone);  // "Tabulador"
//   indentName(JSONStyle::Indent::tab, IndentName::afterLabel);  // "tabulador"
#pragma once

#include <jsoncore/JSONStyle.h>

#include <QString>

namespace corvid {

// A name standing alone (a list item) starts with a capital; one after a label does not.
enum class IndentName { standalone, afterLabel };

// Translated in the context "IndentName", whoever shows it.
QString indentName(jsoncore::JSONStyle::Indent indent, IndentName form);

} // namespace corvid
