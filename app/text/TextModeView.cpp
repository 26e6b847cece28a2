#include "text/TextModeView.h"

#include "text/JSONTextView.h"

#include <utility>

namespace corvid {

TextModeView *TextModeView::create(JSONDocument &document, QUndoStack *undoStack,
    std::function<void()> onUserEdit, QWidget *parent)
{
    auto *view = new JSONTextView(document, undoStack, std::move(onUserEdit), parent);
    // The document area fills the window between the toolbar and the status bar's divider.
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

} // namespace corvid
