/*
 * A plain text widget that keeps the string it was given beside its document and hands that string
 * back until the first change. After that, the text is rebuilt from the document's blocks and the
 * line ends stored on them. Each change checks the text again, which may repaint the outline,
 * announce the new validity and resize the field. Return, Escape, Tab and loss of focus lead to
 * finish() or cancel(), which share one flag so that only the first of them reports.
 */
#include "tree/InlineField.h"

#include <jsoncore/JSONScalar.h>

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextBlockUserData>

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// The characters that ended a block when the text was loaded: the widget splits blocks on CR,
// CR LF, LF and U+2029 alike and would give every one back as LF.
class LineEnd : public QTextBlockUserData
{
public:
    explicit LineEnd(QString end) : end(std::move(end)) { }
    QString end;
};

constexpr int horizontalInset = 4;
constexpr int verticalInset = 2;

} // namespace

// Drawn above the text: the rounded border, and the red outline while the text is invalid.
class InlineField::InvalidOutline : public QWidget
{
public:
    explicit InvalidOutline(InlineField *field) : QWidget(field), field_(field)
    {
        // The outline covers the whole field, so clicks have to pass through it to reach the text.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // Half of the wider 1.5 pen, so the red stroke lies fully inside the widget and is not
        // clipped.
        QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QColor border = palette().color(QPalette::Mid);
        painter.setPen(QPen(border, 1.0));
        painter.drawRoundedRect(frame, 5, 5);
        if (!field_->isValid()) {
            painter.setPen(QPen(QColor(220, 38, 38), 1.5));
            painter.drawRoundedRect(frame, 5, 5);
        }
    }

private:
    InlineField *field_;
};

InlineField::InlineField(
    std::optional<jsoncore::NodeKind> kind, const QString &text, QWidget *parent)
    : QPlainTextEdit(parent), kind_(kind), original_(text)
{
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(isMultiline() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setLineWrapMode(isMultiline() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    document()->setDocumentMargin(1);
    // Loaded before contentsChanged is connected below; otherwise loading would count as an edit
    // and text() would stop returning the original.
    setPlainText(text);
    rememberLineEnds(text);
    valid_ = textIsValid();
    selectAll();
    setMinimumWidth(minimumFieldWidth);
    setMaximumWidth(maximumFieldWidth);

    outline_ = new InvalidOutline(this);
    outline_->setGeometry(rect());
    outline_->raise();
    connect(document(), &QTextDocument::contentsChanged, this, &InlineField::textEdited);
}

bool InlineField::isMultiline() const
{
    return kind_ == jsoncore::NodeKind::string;
}

// Walks the blocks and the given text in step and stores on each block the characters that ended
// it. For "a\r\nb\rc", block "a" gets CR LF and the position moves from 1 to 3, block "b" gets CR
// at 4, and "c" is last and gets nothing.
void InlineField::rememberLineEnds(const QString &text)
{
    qsizetype position = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        // Blocks before a mismatch keep the ends already stored.
        if (text.mid(position, line.size()) != line)
            return; // not laid out as expected: new line ends become LF
        position += line.size();
        if (!block.next().isValid() || position >= text.size())
            return;
        const qsizetype length = text.mid(position, 2) == QStringLiteral("\r\n") ? 2 : qsizetype(1);
        // The block takes ownership of the object.
        block.setUserData(new LineEnd(text.mid(position, length)));
        position += length;
    }
}

QString InlineField::text() const
{
    if (!edited_)
        return original_;
    QString result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        result += block.text();
        if (block.next().isValid()) {
            // The cast relies on LineEnd being the only user data put on these blocks. A block
            // without any ends in LF.
            auto *end = static_cast<LineEnd *>(block.userData());
            result += end ? end->end : QStringLiteral("\n");
        }
    }
    return result;
}

bool InlineField::textIsValid() const
{
    if (!kind_)
        return true;
    return jsoncore::JSONScalar::isValid(text().toStdString(), *kind_);
}

int InlineField::preferredHeight() const
{
    int lines = 1;
    if (isMultiline()) {
        // The layout of a plain text edit measures its height in lines, not pixels. With a line
        // spacing of 16, three lines give 3 * 16 + 2 + 4 = 54 pixels; twelve are clamped to eight
        // and give 134.
        const double laidOut = document()->documentLayout()->documentSize().height();
        lines = std::clamp(int(std::ceil(laidOut)), 1, maximumLines);
    }
    const double margin = document()->documentMargin();
    return lines * fontMetrics().lineSpacing() + int(std::ceil(2 * margin)) + 2 * verticalInset;
}

void InlineField::textEdited()
{
    // Set first, because textIsValid() reads text(), which would otherwise still return the
    // original.
    edited_ = true;
    const bool valid = textIsValid();
    if (valid != valid_) {
        valid_ = valid;
        outline_->update();
        emit validityChanged(valid);
    }
    if (isMultiline() && height() != preferredHeight())
        resize(width(), preferredHeight());
}

void InlineField::finish()
{
    if (finished_)
        return;
    // Set before the callback runs: closing the field there can take its focus away, which calls
    // finish() again.
    finished_ = true;
    const QString typed = text();
    if (valid_) {
        if (onCommit_)
            onCommit_(typed);
    } else if (onCancel_) {
        onCancel_();
    }
}

void InlineField::cancel()
{
    if (finished_)
        return;
    finished_ = true;
    if (onCancel_)
        onCancel_();
}

// Tab is caught here because QWidget::event() uses it to move focus before keyPressEvent() would
// see it.
bool InlineField::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The window's shortcuts must not take the keys that end the field.
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // triggering a shortcut.
            event->accept();
            return true;
        default:
            break;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool plainTab = key->key() == Qt::Key_Tab
            && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        if (plainTab && onTab_) {
            // Finishing may close this field; onTab runs on the copy.
            auto onTab = onTab_;
            finish();
            onTab();
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void InlineField::keyPressEvent(QKeyEvent *event)
{
    // Return is consumed in multiline fields too, so typing it never adds a line.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finish();
        event->accept();
        return;
    case Qt::Key_Escape:
        cancel();
        event->accept();
        return;
    default:
        QPlainTextEdit::keyPressEvent(event);
    }
}

void InlineField::focusOutEvent(QFocusEvent *event)
{
    // The base class goes first, since finish() may lead to the field being closed.
    QPlainTextEdit::focusOutEvent(event);
    // The field's own context menu takes focus for a moment without ending the edit.
    if (event->reason() != Qt::PopupFocusReason)
        finish();
}

void InlineField::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void InlineField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // Resizes can arrive before the constructor has created the outline, which is in no layout and
    // must be sized by hand.
    if (outline_)
        outline_->setGeometry(rect());
}

} // namespace corvid
