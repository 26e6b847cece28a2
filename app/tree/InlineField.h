// InlineField: the one-shot text field that a tree row shows in place of its key or value. It
// reports exactly once: a commit with the typed text when that text is valid for the field's
// kind, otherwise a cancel.
//
//   auto *field = new InlineField(jsoncore::NodeKind::number, u"42"_s, parent);
//   field->setOnCommit([](const QString &text) { ... });
//   field->setOnCancel([] { ... });
//
// Return finishes, Escape cancels, losing focus finishes. Tab finishes and runs onTab when one
// is set; without one it moves focus on, which finishes the field. A field without a kind (a
// key) accepts any text. A string value wraps and grows downwards to eight lines; every other
// field is one line high.
//
// The text is read back exactly as given: line ends (CR, CR LF, U+2029) and characters that a
// text widget normalises (U+00A0, U+2028) come back unchanged, so committing an untouched field
// never alters the value.
#pragma once

#include <jsoncore/NodeKind.h>

#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <optional>

namespace corvid {

class InlineField : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int minimumFieldWidth = 120;
    static constexpr int maximumFieldWidth = 520;
    static constexpr int maximumLines = 8;

    // `kind` none is a key field.
    InlineField(std::optional<jsoncore::NodeKind> kind, const QString &text, QWidget *parent);

    std::optional<jsoncore::NodeKind> kind() const { return kind_; }
    // The field's text with every line end as it was given or typed.
    QString text() const;
    bool isValid() const { return valid_; }
    bool isFinished() const { return finished_; }
    // Whether the field wraps and grows (a string value).
    bool isMultiline() const;
    // One line, or for a string value as many as the text wraps to, up to maximumLines.
    int preferredHeight() const;

    void setOnCommit(std::function<void(const QString &)> onCommit)
    {
        onCommit_ = std::move(onCommit);
    }
    void setOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }
    void setOnTab(std::function<void()> onTab) { onTab_ = std::move(onTab); }

    // Commit when valid, else cancel; nothing once the field has reported.
    void finish();
    void cancel();

signals:
    void validityChanged(bool valid);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class InvalidOutline;

    void rememberLineEnds(const QString &text);
    bool textIsValid() const;
    void textEdited();

    std::optional<jsoncore::NodeKind> kind_;
    QString original_;
    bool edited_ = false;
    bool valid_ = true;
    bool finished_ = false;
    std::function<void(const QString &)> onCommit_;
    std::function<void()> onCancel_;
    std::function<void()> onTab_;
    InvalidOutline *outline_ = nullptr;
};

} // namespace corvid
