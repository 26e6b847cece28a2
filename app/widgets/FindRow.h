// FindRow: the row a find bar is built on, in one look for every mode: the search field, the
// bar's switches, the count, and the buttons "Anterior", "Siguiente" and "Cerrar".
//
// Enter and Shift+Enter in the field ask for the next and previous match, Escape (in the field
// or anywhere in the row) to dismiss the bar; the field takes those keys before a window
// shortcut can. Editing the field or flipping a switch reports queryChanged(). The switches of
// the one matching rule ("Mayúsculas", "Palabra completa", "Expresión regular") come from
// addMatchSwitches(), and matcher() makes the rule's matcher from them. setFault() turns
// the field red with the fault in its tool tip, until it is cleared.
//
//   auto *row = new FindRow(this);
//   QToolButton *matchCase = row->addSwitch(tr("Mayúsculas"));
//   connect(row, &FindRow::queryChanged, this, &Bar::search);
//   connect(row, &FindRow::stepRequested, this, &Bar::step);   // +1 or -1
#pragma once

#include <jsoncore/TextMatcher.h>

#include <QPalette>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <string_view>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace corvid {

class FindRow : public QWidget
{
    Q_OBJECT

public:
    explicit FindRow(QWidget *parent);

    // A checkable switch, placed after the ones added before it and before the count.
    QToolButton *addSwitch(const QString &title, bool checked = false);
    // "Mayúsculas", "Palabra completa" and "Expresión regular", after the switches so far.
    void addMatchSwitches();
    QToolButton *matchCaseSwitch() const { return matchCase_; }
    QToolButton *wholeWordSwitch() const { return wholeWord_; }
    QToolButton *regularExpressionSwitch() const { return regularExpression_; }
    // The matcher for `query` under those switches; none when ICU refuses the expression, the
    // field then red with where it is wrong in its tool tip (cleared otherwise).
    std::optional<jsoncore::TextMatcher> matcher(std::string_view query);
    // A push button with its title as text, placed after the count and before "Anterior".
    QToolButton *addButton(const QString &title);

    QLineEdit *field() const { return field_; }
    QToolButton *previousButton() const { return previous_; }
    QToolButton *nextButton() const { return next_; }
    QToolButton *closeButton() const { return close_; }

    void setCount(const QString &text);
    QString countText() const;
    // Red with `tip` as the field's tool tip, and with `at` (a UTF-16 offset in the field's
    // text) the character there underlined, or the end when it is past the text; none clears.
    void setFault(const std::optional<QString> &tip, std::optional<int> at = std::nullopt);
    // The underlined character's span in the field's coordinates, while one is; for tests.
    std::optional<QRectF> faultMark() const;
    bool hasFault() const { return faulty_; }

signals:
    void queryChanged();
    void stepRequested(int direction);
    void dismissRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *field_;
    QLabel *count_;
    QToolButton *previous_;
    QToolButton *next_;
    QToolButton *close_;
    QHBoxLayout *layout_;
    QToolButton *matchCase_ = nullptr;
    QToolButton *wholeWord_ = nullptr;
    QToolButton *regularExpression_ = nullptr;
    int switches_ = 0;
    int buttons_ = 0;
    QPalette validPalette_;
    bool faulty_ = false;
    QWidget *faultMark_;
};

// What a key event sent to a bar's field asks of the bar: a step (Enter +1, Shift+Enter -1) or
// to dismiss it (Escape). The shortcut override of those keys is accepted, so that no window
// shortcut takes them, and asks nothing yet. `taken`: the event is one of them, to filter out.
struct FieldKey
{
    bool taken = false;
    int step = 0;
    bool dismiss = false;
};
FieldKey takeFieldKey(QEvent *event);

// Paints `field` red while what it holds is wrong, or back in `valid`.
void markFieldWrong(QLineEdit *field, const QPalette &valid, bool wrong);

} // namespace corvid
