/*
 * Fills a one-line row with the verdict, schema errors, node count, format, running tasks and
 * either the selected node's path or the caret's place. Signals from the model's parts lead to
 * refresh(), which reads everything afresh, or to the narrower showCaret() and showSchema().
 * Colours take a separate path: applyColours() runs when the palette, style, font or verdict
 * changes, because the icons are pixmaps drawn in a given colour and size. The task indicator
 * takes its extra height from the row's margins while it shows.
 */
#include "StatusBar.h"

#include "EditorModel.h"
#include "SymbolIcons.h"
#include "TaskIndicator.h"
#include "document/IndentName.h"
#include "document/JSONDocument.h"
#include "document/PaletteTone.h"
#include "document/TextValidator.h"
#include "platform/ShownNumber.h"
#include "tree/TreeEditor.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONStyle.h>
#include <jsoncore/JSONTree.h>

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <initializer_list>

#include "document/SchemaCheck.h"

namespace corvid {

using jsoncore::JSONStyle;

// The selected node's path: cut at its start with an ellipsis when it does not fit, so the
// selected key stays visible, and selectable. Copying the whole shown text copies the whole
// path, not the cut one.
class ElidedPathLabel final : public QLabel
{
public:
    using QLabel::QLabel;

    const QString &fullText() const { return full_; }
    void setFullText(const QString &text)
    {
        // refresh() passes the path on each call, often the same one; an unchanged path costs no
        // new layout.
        if (text == full_)
            return;
        full_ = text;
        setToolTip(text);
        // The size hint depends on the full text, so the layout has to ask again. elide() is still
        // needed after it, as no resize event comes if the width stays the same.
        updateGeometry();
        elide();
    }

    // Asks for the width of the whole path, not of the cut text: a label that had once been cut
    // would otherwise not ask for its room back.
    QSize sizeHint() const override
    {
        const QSize hint = QLabel::sizeHint();
        return {fontMetrics().horizontalAdvance(full_) + 2, hint.height()};
    }
    // Only as wide as the ellipsis, so a long path can be squeezed and does not force the window
    // to be wide.
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2,
            QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // Another font changes the width of the path though the label keeps its own, so the cut is
        // worked out again.
        if (event->type() == QEvent::FontChange)
            elide();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // With "abcdef" shown as "…def", selecting all of it copies "abcdef", while selecting "de"
        // copies just that through QLabel. An uncut path also takes QLabel's way.
        if (event->matches(QKeySequence::Copy) && hasSelectedText() && selectedText() == text()
            && text() != full_) {
            QApplication::clipboard()->setText(full_);
            event->accept();
            return;
        }
        QLabel::keyPressEvent(event);
    }

private:
    void elide()
    {
        // The 2 pixels taken off are those sizeHint() adds, so a label given the width it asked
        // for shows its path uncut.
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideLeft, width() - 2);
        if (shown != text())
            setText(shown);
    }

    QString full_;
};

namespace {

// Green and red that read well on the window's background, light or dark.
QColor validColour(const QPalette &palette)
{
    return isDark(palette, QPalette::Window) ? QColor(0x4c, 0xd9, 0x64) : QColor(0x1e, 0x8e, 0x3e);
}

QColor invalidColour(const QPalette &palette)
{
    return errorColour(palette, QPalette::Window);
}

// The row's secondary foreground: the text colour halfway to the background.
QColor secondaryColour(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    // Each channel is three parts text to two parts background: black text (0) on white (255)
    // gives 510 / 5 = 102.
    return QColor((text.red() * 3 + back.red() * 2) / 5, (text.green() * 3 + back.green() * 2) / 5,
        (text.blue() * 3 + back.blue() * 2) / 5);
}

QString styleName(JSONStyle style)
{
    if (style.isCompact())
        return StatusBar::tr("compacto");
    return indentName(style.indent(), IndentName::afterLabel);
}

// Digits of equal width, so the text does not shift as the number changes.
QString monospaceDigits(const QString &number)
{
    // The result is markup, so it suits only labels set to rich text, as the count and caret
    // labels are.
    return QStringLiteral("<span style=\"font-family:'DejaVu Sans Mono'\">%1</span>").arg(number);
}

void setForeground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    // A label paints its text with WindowText and a tool button with ButtonText; setting the roles
    // together lets one function serve both.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

StatusBar::StatusBar(EditorModel &model, QWidget *parent)
    : QWidget(parent)
    , model_(model)
    , verdictIcon_(new QLabel)
    , verdictLabel_(new QLabel)
    , errorButton_(new QToolButton)
    , schemaButton_(new QToolButton)
    , countLabel_(new QLabel)
    , styleLabel_(new QLabel)
    , pathLabel_(new ElidedPathLabel)
    , caretLabel_(new QLabel)
    , taskIndicator_(new TaskIndicator(model.tasks()))
{
    // The platform's caption size: a little smaller than the body text.
    QFont caption = font();
    // A body font of 10 points gives a caption of 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    // This can already reach changeEvent(), and through it applyColours(), which touches the child
    // widgets. They must therefore exist by now, which is why they are created in the initializer
    // list.
    setFont(caption);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    verdictIcon_->setObjectName(QStringLiteral("verdictIcon"));
    verdictLabel_->setObjectName(QStringLiteral("verdict"));
    errorButton_->setObjectName(QStringLiteral("errorButton"));
    errorButton_->setAutoRaise(true);
    errorButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    errorButton_->setToolTip(tr("Ir al error"));
    errorButton_->setCursor(Qt::PointingHandCursor);
    schemaButton_->setObjectName(QStringLiteral("schemaButton"));
    schemaButton_->setAutoRaise(true);
    schemaButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    schemaButton_->setCursor(Qt::PointingHandCursor);
    schemaButton_->setVisible(false);
    countLabel_->setObjectName(QStringLiteral("count"));
    countLabel_->setTextFormat(Qt::RichText);
    styleLabel_->setObjectName(QStringLiteral("style"));
    pathLabel_->setObjectName(QStringLiteral("path"));
    caretLabel_->setObjectName(QStringLiteral("caret"));
    caretLabel_->setTextFormat(Qt::RichText);
    // Keys in a path may hold characters such as < or &, which plain text shows as they are
    // instead of reading them as markup.
    pathLabel_->setTextFormat(Qt::PlainText);
    pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pathLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The path has a font of its own at the caption's size. The style hint asks for another
    // fixed-width font where this one is not installed.
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(caption.pointSizeF());
    pathLabel_->setFont(mono);
    for (QLabel *label : std::initializer_list<QLabel *> {
             verdictLabel_, countLabel_, styleLabel_, pathLabel_, caretLabel_})
        label->setWordWrap(false);

    auto *verdict = new QHBoxLayout;
    verdict->setContentsMargins(0, 0, 0, 0);
    verdict->setSpacing(4);
    verdict->addWidget(verdictIcon_);
    verdict->addWidget(verdictLabel_);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, rowMargin, 10, rowMargin);
    row->setSpacing(14);
    row->addLayout(verdict);
    row->addWidget(errorButton_);
    row->addWidget(schemaButton_);
    row->addWidget(countLabel_);
    row->addWidget(styleLabel_);
    row->addWidget(taskIndicator_);
    // While the path label is hidden, this spacer takes the free width and keeps the caret at the
    // right end.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(pathLabel_, 1);
    // At the right end, where tree mode shows the path.
    row->addWidget(caretLabel_);

    connect(errorButton_, &QToolButton::clicked, this, [this] { model_.goToError(); });
    taskIndicator_->installEventFilter(this);
    connect(schemaButton_, &QToolButton::clicked, this, [this] {
        // The same button also shows a fault in the schema itself, and then there is no list to
        // open, so a click does nothing.
        if (model_.schemaCheck().result().state == SchemaCheck::Result::State::violations)
            model_.setSchemaListShown(!model_.isSchemaListShown());
    });
    connect(&model_.schemaCheck(), &SchemaCheck::resultChanged, this, &StatusBar::showSchema);

    JSONDocument &document = model_.document();
    connect(&document, &JSONDocument::contentChanged, this, &StatusBar::refresh);
    connect(&document, &JSONDocument::modeChanged, this, &StatusBar::refresh);
    connect(&model_.validator(), &TextValidator::stateChanged, this, &StatusBar::refresh);
    connect(&model_.tree(), &TreeEditor::selectionChanged, this, &StatusBar::refresh);
    // A caret move changes just its own label, so it skips the rest of refresh().
    connect(&model_, &EditorModel::caretChanged, this, &StatusBar::showCaret);

    // showVerdict() applies colours only when the verdict changes. If refresh() finds the verdict
    // the bar started with, this call is what gives it its icon and colours.
    applyColours();
    refresh();
}

StatusBar::~StatusBar() = default;

void StatusBar::refresh()
{
    const JSONDocument &document = model_.document();
    const jsoncore::JSONContent &content = document.content();
    const bool treeMode = document.mode() == EditorMode::tree;
    const TextValidator::State &state = model_.validator().state();
    using Case = TextValidator::State::Case;

    std::optional<std::int64_t> count;
    // A document in tree mode always has a tree, so it is valid whatever the validator said.
    if (treeMode || state.type() == Case::valid)
        showVerdict(Verdict::valid, tr("JSON válido"));
    else if (state.type() == Case::invalid)
        showVerdict(Verdict::invalid, QString::fromStdString(state.error().errorDescription()));
    else
        showVerdict(Verdict::idle, tr("Sin validar"));
    // The count comes from the tree itself in tree mode, and from the validator in text mode,
    // where it exists only for valid text. In the other cases it stays empty and the label is
    // hidden.
    if (treeMode) {
        if (content.tree())
            count = content.tree()->nodeCount();
    } else if (state.type() == Case::valid) {
        count = state.nodeCount();
    }

    if (count) {
        const QString number = shownNumber(*count);
        // count_ keeps the plain wording for countText(), while the label gets the same wording
        // with markup around the digits.
        count_ = tr("%1 nodos").arg(number);
        countLabel_->setText(tr("%1 nodos").arg(monospaceDigits(number)));
    } else {
        // The label keeps its old text, which is not seen because it is hidden below.
        count_.clear();
    }
    countLabel_->setVisible(count.has_value());

    styleLabel_->setText(tr("Formato: ") + styleName(content.style()));

    QString path;
    if (treeMode && content.tree()) {
        const jsoncore::JSONTree &tree = *content.tree();
        // The selection's number is tested against the tree's slots before parent() is asked about
        // it: with a slotCount() of 5, only 1 to 4 get that far.
        const auto selection = model_.tree().selection();
        // Only a node attached to the tree has a path; the root's parent is the sentinel.
        if (selection && selection->raw > 0 && selection->raw < tree.slotCount()
            && tree.parent(*selection))
            path = QString::fromStdString(tree.path(*selection));
    }
    // An empty path, as in text mode, is still set, so that pathText() does not return the
    // previous one.
    pathLabel_->setFullText(path);
    pathLabel_->setVisible(!path.isEmpty());
    // Needed here too: a change of mode shows or hides the caret, and it arrives only through
    // refresh().
    showCaret();
    showSchema();
}

void StatusBar::showSchema()
{
    const SchemaCheck::Result &result = model_.schemaCheck().result();
    using State = SchemaCheck::Result::State;
    QString text;
    QString tip;
    // A fault in the schema shows its short form, with the whole text as the tooltip. The state
    // none leaves the text empty, which hides the button, and the remaining states show the number
    // of violations.
    if (result.state == State::schemaFault) {
        text = shortFault(result.schemaFault);
        tip = result.schemaFault;
    } else if (result.state != State::none) {
        const auto count = std::int64_t(result.violations.size());
        text = count == 1 ? tr("1 error de esquema")
                          : tr("%1 errores de esquema").arg(shownNumber(count));
    }
    schemaButton_->setText(text);
    schemaButton_->setToolTip(tip);
    schemaButton_->setVisible(!text.isEmpty());
    // The valid state takes the quiet colour of the rest of the row, so its count does not look
    // like an error.
    setForeground(schemaButton_,
        result.state == State::valid ? secondaryColour(palette()) : invalidColour(palette()));
}

QString StatusBar::shortFault(const QString &fault)
{
    // Starts at the full length, so a fault with none of the marks comes back unchanged. Otherwise
    // the earliest mark wins: in "Tipo desconocido «foo»: línea 3" the quote is found at 16 and
    // the colon at 22, which leaves "Tipo desconocido…".
    qsizetype cut = fault.size();
    for (const QString &detail :
        {QStringLiteral(":"), QStringLiteral(" «"), QStringLiteral(" (")}) {
        const qsizetype at = fault.indexOf(detail);
        // A mark at the very start is passed over, since cutting there would leave nothing but the
        // ellipsis.
        if (at > 0)
            cut = std::min(cut, at);
    }
    if (cut == fault.size())
        return fault;
    return fault.left(cut).trimmed() + QStringLiteral("…");
}

QString StatusBar::schemaText() const
{
    // Asks whether the button would show if the bar did, so the answer holds while the window
    // itself is not on screen.
    return schemaButton_->isVisibleTo(this) ? schemaButton_->text() : QString();
}

QString StatusBar::schemaToolTip() const
{
    return schemaButton_->toolTip();
}

void StatusBar::showCaret()
{
    const std::optional<LineColumn> &caret = model_.caret();
    // Positions as a parse error's place writes them: plain digits.
    if (caret && model_.document().mode() == EditorMode::text) {
        // One template makes both the plain caret_ and the marked-up label, so their wording
        // cannot drift apart.
        const QString text = tr("Línea %1, columna %2");
        caret_ = text.arg(QString::number(caret->line), QString::number(caret->column));
        caretLabel_->setText(text.arg(monospaceDigits(QString::number(caret->line)),
            monospaceDigits(QString::number(caret->column))));
    } else {
        caret_.clear();
    }
    caretLabel_->setVisible(!caret_.isEmpty());
}

QString StatusBar::verdictText() const
{
    // Read from the widget in use: showVerdict() fills only that one, and the hidden one may still
    // hold an earlier verdict.
    return verdict_ == Verdict::invalid ? errorButton_->text() : verdictLabel_->text();
}

bool StatusBar::isVerdictButton() const
{
    return verdict_ == Verdict::invalid;
}

QString StatusBar::countText() const
{
    return count_;
}

QString StatusBar::styleText() const
{
    return styleLabel_->text();
}

QString StatusBar::pathText() const
{
    return pathLabel_->fullText();
}

QString StatusBar::caretText() const
{
    return caret_;
}

bool StatusBar::eventFilter(QObject *watched, QEvent *event)
{
    // These two events tell of the indicator's own showing and hiding, even while the window is
    // not on screen. They are only watched, and go on to the indicator.
    if (watched == taskIndicator_
        && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        fitTaskIndicator();
    return QWidget::eventFilter(watched, event);
}

void StatusBar::fitTaskIndicator()
{
    // The indicator's button is a little taller than the text: it takes that from the margins,
    // so that the bar and the content above it do not move while work shows.
    const int spare = taskIndicator_->isHidden()
        ? 0
        : std::max(0, taskIndicator_->sizeHint().height() - verdictLabel_->sizeHint().height());
    // An odd pixel comes off the bottom: a spare of 5 takes 2 from the top and 3 from below.
    // Margins stop at 0, so once they are used up the row does grow.
    const int top = std::max(0, rowMargin - spare / 2);
    const int bottom = std::max(0, rowMargin - (spare - spare / 2));
    layout()->setContentsMargins(10, top, 10, bottom);
}

void StatusBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The font counts as well because the icons are sized from it. applyColours() sets palettes on
    // the children only, so it does not bring a palette change back to this widget.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::FontChange)
        applyColours();
}

void StatusBar::showVerdict(Verdict verdict, const QString &text)
{
    // Compared before verdict_ is overwritten. A new text under the same verdict needs no new icon
    // or colours.
    const bool changed = verdict != verdict_;
    verdict_ = verdict;
    if (verdict == Verdict::invalid)
        errorButton_->setText(text);
    else
        verdictLabel_->setText(text);
    // The button stands in for the icon and label together, so exactly one of the two forms is
    // left visible.
    errorButton_->setVisible(verdict == Verdict::invalid);
    verdictIcon_->setVisible(verdict != Verdict::invalid);
    verdictLabel_->setVisible(verdict != Verdict::invalid);
    if (changed)
        applyColours();
}

void StatusBar::applyColours()
{
    const QPalette &palette = this->palette();
    const QColor secondary = secondaryColour(palette);
    // One text line high, so that the icons follow the caption font.
    const int size = QFontMetrics(font()).height();
    const qreal ratio = devicePixelRatioF();
    for (QWidget *widget :
        std::initializer_list<QWidget *> {countLabel_, styleLabel_, pathLabel_, caretLabel_})
        setForeground(widget, secondary);
    switch (verdict_) {
    case Verdict::valid:
        setForeground(verdictLabel_, validColour(palette));
        verdictIcon_->setPixmap(symbolPixmap(Symbol::valid, validColour(palette), size, ratio));
        break;
    case Verdict::idle:
        setForeground(verdictLabel_, secondary);
        verdictIcon_->setPixmap(symbolPixmap(Symbol::unvalidated, secondary, size, ratio));
        break;
    // The icon and label are hidden under this verdict; the button that replaces them is coloured
    // below whatever the verdict is.
    case Verdict::invalid:
        break;
    }
    setForeground(errorButton_, invalidColour(palette));
    // The schema button's colour depends on the check's state, so showSchema() picks it, from the
    // palette as it is now.
    showSchema();
    errorButton_->setIcon(
        QIcon(symbolPixmap(Symbol::invalid, invalidColour(palette), size, ratio)));
    errorButton_->setIconSize(QSize(size, size));
    // As tall as a label, so the bar does not grow when the verdict becomes a button.
    errorButton_->setFixedHeight(qMax(verdictLabel_->sizeHint().height(), size) + 2);
}

} // namespace corvid
