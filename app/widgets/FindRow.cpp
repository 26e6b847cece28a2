/*
 * Builds the row of search controls and turns what the user does there into three signals; the
 * searching itself is left to whoever listens. Edits and switch flips become queryChanged, while
 * clicks on the arrows and keys caught by the event filter become stepRequested or
 * dismissRequested. The listener can then call matcher(), which reads the switches and sets or
 * clears the fault, and report its result through setCount(). A fault is one state shown in three
 * places (field colours, tool tip and underline), and setFault() keeps them in step.
 */
#include "widgets/FindRow.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace corvid {

void markFieldWrong(QLineEdit *field, const QPalette &valid, bool wrong)
{
    if (!wrong) {
        field->setPalette(valid);
        return;
    }
    QPalette red = valid;
    red.setColor(QPalette::Base, QColor(0xF8, 0xC8, 0xC8));
    // The text colour is set along with the pale base, since a dark theme's light text would be
    // hard to read on it.
    red.setColor(QPalette::Text, Qt::black);
    field->setPalette(red);
}

namespace {

QToolButton *titledButton(const QString &title, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setAutoRaise(true);
    // Focus comes by Tab alone, so a click on the button leaves the cursor in the search field.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Drawn over the field: a red line under the character where a fault is.
class FaultMark final : public QWidget
{
public:
    explicit FaultMark(QLineEdit *field) : QWidget(field), field_(field)
    {
        // The mark covers the whole field, so without this it would swallow the clicks meant for
        // the text.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void setAt(std::optional<int> at)
    {
        at_ = at;
        setVisible(at.has_value());
        // Moving a mark that is already visible changes nothing for setVisible(), so the repaint
        // is asked for here.
        update();
    }

    std::optional<QRectF> span() const
    {
        const QString text = field_->displayText();
        if (!at_ || *at_ < 0)
            return std::nullopt;
        // An offset past the text is drawn at its end: 7 in a text of 3 characters becomes 3, and
        // the mark is then one average character wide.
        const int at = std::min<int>(*at_, int(text.size()));
        // From where the field draws its cursor, which has the scrolling and the margins in it.
        const QFontMetricsF metrics(field_->font());
        const QRect cursor = field_->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // The x of the text's first character, negative once the field has scrolled. With the
        // cursor's centre at 40 and 30 pixels of text before it, the origin is 11; a character
        // with 12 pixels before it then starts at 23.
        const qreal origin = cursor.center().x() + 1
            - metrics.horizontalAdvance(text.left(field_->cursorPosition()));
        const qreal left = origin + metrics.horizontalAdvance(text.left(at));
        const qreal width = at < text.size() ? metrics.horizontalAdvance(text.mid(at, 1))
                                             : metrics.averageCharWidth();
        return QRectF(left, cursor.bottom() - 2, std::max<qreal>(width, 3), 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto mark = span();
        if (!mark)
            return;
        QPainter painter(this);
        painter.fillRect(*mark, QColor(0xC0, 0x1C, 0x28));
    }

private:
    QLineEdit *field_;
    std::optional<int> at_;
};

} // namespace

FieldKey takeFieldKey(QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return {};
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter && key->key() != Qt::Key_Escape)
        return {};
    // Qt sends an accepted override again as an ordinary key press. Reporting the step here as
    // well would move twice for one Enter.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return {.taken = true};
    }
    if (!enter)
        return {.taken = true, .dismiss = true};
    return {.taken = true, .step = key->modifiers() & Qt::ShiftModifier ? -1 : 1};
}

// The mark takes field_ as its parent, so field_ has to stay declared before faultMark_ in the
// class.
FindRow::FindRow(QWidget *parent)
    : QWidget(parent)
    , field_(new QLineEdit(this))
    , count_(new QLabel(this))
    , previous_(new QToolButton(this))
    , next_(new QToolButton(this))
    , close_(new QToolButton(this))
    , layout_(new QHBoxLayout(this))
    , faultMark_(new FaultMark(field_))
{
    field_->setPlaceholderText(tr("Buscar"));
    field_->setAccessibleName(tr("Buscar"));
    field_->setClearButtonEnabled(true);
    field_->installEventFilter(this);
    // Taken before any fault can colour the field, as this is the palette that clearing a fault
    // restores.
    validPalette_ = field_->palette();
    // Icons alone: the title is the tool tip and, since screen readers take a tool tip for the
    // description, the accessible name too.
    const std::pair<QToolButton *, QString> titles[] {
        {previous_, tr("Anterior")}, {next_, tr("Siguiente")}, {close_, tr("Cerrar")}};
    for (const auto &[button, title] : titles) {
        button->setToolTip(title);
        button->setAccessibleName(title);
        button->setAutoRaise(true);
    }
    previous_->setArrowType(Qt::UpArrow);
    next_->setArrowType(Qt::DownArrow);
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    // Room for this text from the start, so that shorter counts don't shift the buttons.
    count_->setMinimumWidth(fontMetrics().horizontalAdvance(tr("Sin resultados")));

    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    layout_->addWidget(field_, 1);
    layout_->addWidget(count_);
    layout_->addWidget(previous_);
    layout_->addWidget(next_);
    layout_->addWidget(close_);
    setFocusProxy(field_);

    connect(field_, &QLineEdit::textChanged, this, &FindRow::queryChanged);
    // The field scrolls its text with the cursor: the mark follows.
    connect(field_, &QLineEdit::cursorPositionChanged, faultMark_, qOverload<>(&QWidget::update));
    connect(previous_, &QToolButton::clicked, this, [this] { emit stepRequested(-1); });
    connect(next_, &QToolButton::clicked, this, [this] { emit stepRequested(1); });
    connect(close_, &QToolButton::clicked, this, &FindRow::dismissRequested);
}

QToolButton *FindRow::addSwitch(const QString &title, bool checked)
{
    QToolButton *button = titledButton(title, this);
    button->setCheckable(true);
    button->setChecked(checked);
    layout_->insertWidget(1 + switches_++, button);
    // Connected after setChecked(), so the initial state is not reported as a change of query.
    connect(button, &QToolButton::toggled, this, &FindRow::queryChanged);
    return button;
}

QToolButton *FindRow::addButton(const QString &title)
{
    QToolButton *button = titledButton(title, this);
    // Past the field, the switches, the count and earlier buttons. With three switches and no
    // buttons yet the index is 5, where "Anterior" stood until now.
    layout_->insertWidget(2 + switches_ + buttons_++, button);
    return button;
}

void FindRow::addMatchSwitches()
{
    matchCase_ = addSwitch(tr("Mayúsculas"));
    wholeWord_ = addSwitch(tr("Palabra completa"));
    regularExpression_ = addSwitch(tr("Expresión regular"));
}

std::optional<jsoncore::TextMatcher> FindRow::matcher(std::string_view query)
{
    // A switch that was never added counts as off.
    const jsoncore::MatchOptions options {.matchCase = matchCase_ && matchCase_->isChecked(),
        .wholeWord = wholeWord_ && wholeWord_->isChecked(),
        .regularExpression = regularExpression_ && regularExpression_->isChecked()};
    auto made = jsoncore::TextMatcher::make(query, options);
    if (!made) {
        setFault(tr("Expresión regular no válida (posición %1)").arg(made.error().offset));
        return std::nullopt;
    }
    setFault(std::nullopt);
    return std::move(*made);
}

void FindRow::setCount(const QString &text)
{
    count_->setText(text);
}

QString FindRow::countText() const
{
    return count_->text();
}

void FindRow::setFault(const std::optional<QString> &tip, std::optional<int> at)
{
    faulty_ = tip.has_value();
    markFieldWrong(field_, validPalette_, faulty_);
    field_->setToolTip(tip.value_or(QString()));
    // The offset is dropped when there is no tip, so clearing a fault also hides the underline.
    static_cast<FaultMark *>(faultMark_)->setAt(faulty_ ? at : std::nullopt);
}

std::optional<QRectF> FindRow::faultMark() const
{
    // isHidden() tells whether the mark itself was hidden, so a span is still given while the row
    // is not on screen.
    if (faultMark_->isHidden())
        return std::nullopt;
    return static_cast<FaultMark *>(faultMark_)->span();
}

bool FindRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != field_)
        return false;
    if (event->type() == QEvent::Resize)
        faultMark_->setGeometry(field_->rect());
    const FieldKey key = takeFieldKey(event);
    if (key.dismiss)
        emit dismissRequested();
    else if (key.step != 0)
        emit stepRequested(key.step);
    // Returning true keeps the key from the field's own handling.
    return key.taken;
}

void FindRow::keyPressEvent(QKeyEvent *event)
{
    // Reached when Escape is left unhandled by another control in the row; the field's own Escape
    // was already filtered out, so it is not reported twice.
    if (event->key() == Qt::Key_Escape) {
        emit dismissRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace corvid
