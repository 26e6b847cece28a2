#include "text/JSONTextView.h"

#include "document/JSONDocument.h"
#include "document/PaletteTone.h"
#include "text/FindBar.h"
#include "text/LineNumberGutter.h"
#include "text/SyntaxHighlighter.h"
#include "text/TextEditStep.h"
#include "text/TextOffset.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFuture>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace corvid {

namespace {

// Deletes on the document's own thread, whichever thread drops a result nobody installed.
struct DeleteLater
{
    void operator()(QTextDocument *document) const { document->deleteLater(); }
};

// A document built on a worker, with its gutter index, so the GUI thread only installs both.
struct BuiltText
{
    std::unique_ptr<QTextDocument, DeleteLater> document;
    LineIndex lines;
};

} // namespace

JSONTextView::JSONTextView(
    JSONDocument &document, std::function<void()> onTextChange, QWidget *parent)
    : QPlainTextEdit(parent), document_(document), onTextChange_(std::move(onTextChange))
{
    setUndoRedoEnabled(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    setFont(SyntaxHighlighter::font());
    // The viewport margins around the text show the widget's own background: make it the text's.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    gutter_ = new LineNumberGutter(this);
    gutter_->setLineFeedRule(DocumentTextBuffer::endsWithLineFeed);
    connect(gutter_, &LineNumberGutter::widthChanged, this, [this](int) { placeGutter(); });

    indicatorTimer_.setSingleShot(true);
    indicatorTimer_.setInterval(indicatorMilliseconds);
    connect(&indicatorTimer_, &QTimer::timeout, this, [this] {
        indicator_.clear();
        showExtraSelections();
    });

    caretTimer_.setSingleShot(true);
    caretTimer_.setInterval(0);
    connect(&caretTimer_, &QTimer::timeout, this, &JSONTextView::countCaret);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { caretTimer_.start(); });

    findBar_ = new FindBar(this, this);
    findBar_->hide();
    findBar_->setAppliesHighlights(false);
    findBar_->installEventFilter(this);
    connect(findBar_, &FindBar::highlightsChanged, this, &JSONTextView::showExtraSelections);

    // Attached on the empty document, so a load colours the text in the same edit.
    attach();
    buffer_ = std::make_unique<DocumentTextBuffer>(QPlainTextEdit::document());
    std::string initial = document_.currentText();
    if (initial.size() > largeText)
        startBuild(std::move(initial));
    else
        registerBuffer(initial);
    placeGutter();

    setFocus();
    // Once shown in a window, so typing goes to the text at once.
    QMetaObject::invokeMethod(
        this, [this] { setFocus(); }, Qt::QueuedConnection);
}

JSONTextView::~JSONTextView()
{
    // The base class deletes the document later: nothing of it may reach this half-destroyed view.
    disconnect(QPlainTextEdit::document(), nullptr, this, nullptr);
    if (document_.textBuffer() == buffer_.get())
        document_.setTextBuffer(nullptr);
}

void JSONTextView::attach()
{
    QTextDocument *text = QPlainTextEdit::document();
    // Either setter lays the whole text out again, even unchanged: a built one already has both.
    if (text->defaultFont() != SyntaxHighlighter::font())
        text->setDefaultFont(SyntaxHighlighter::font());
    if (text->documentMargin() != horizontalInset)
        text->setDocumentMargin(horizontalInset);
    // A built document brings its own, already coloured.
    highlighter_ = text->findChild<SyntaxHighlighter *>(QString(), Qt::FindDirectChildrenOnly);
    if (!highlighter_)
        highlighter_ = new SyntaxHighlighter(text, palette());
    sentinel_ = QTextCursor(text);
    sentinel_.movePosition(QTextCursor::End);
    connect(text, &QTextDocument::contentsChange, this, &JSONTextView::contentsChange);
    connect(text, &QTextDocument::cursorPositionChanged, this, [this](const QTextCursor &) {
        if (pending_)
            pending_->charactersMoved = true;
    });
    connect(text, &QTextDocument::contentsChanged, this, &JSONTextView::contentsChanged);
    connect(text, &QTextDocument::undoCommandAdded, this, &JSONTextView::undoStepAdded);
}

void JSONTextView::undoStepAdded()
{
    // A reformat's replacement is the "Formato" step itself, already on the stack or about to be.
    if (undoStack_ && !(buffer_ && buffer_->isProgramEdit()))
        undoStack_->push(new TextEditStep(this));
}

void JSONTextView::registerBuffer(std::string_view text)
{
    buffer_->load(text);
    document_.setTextBuffer(buffer_.get());
    // The load left the caret after the inserted text.
    moveCursor(QTextCursor::Start);
}

void JSONTextView::startBuild(std::string text)
{
    loading_ = true;
    // Fixed before the text arrives, so it is laid out once.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setReadOnly(true);
    setPlaceholderText(QStringLiteral("Cargando…"));
    const quint64 generation = document_.contentGeneration();
    // A watcher rather than then(this, ...): Qt 6.4 asserts when a continuation's context has
    // gone. The watcher goes with the view, and the result nobody takes with the future.
    auto *watcher = new QFutureWatcher<BuiltText>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        BuiltText built = watcher->future().takeResult();
        watcher->deleteLater();
        if (document_.contentGeneration() == generation) {
            install(built.document.release(), std::move(built.lines));
            return;
        }
        // The content changed meanwhile (a reformat, say): load what it is now.
        deferredError_.reset();
        std::string text = document_.currentText();
        if (text.size() > largeText) {
            startBuild(std::move(text));
        } else {
            registerBuffer(text);
            finishLoading();
        }
    });
    watcher->setFuture(QtConcurrent::run([text = std::move(text), font = SyntaxHighlighter::font(),
                                             colours = palette(), gui = thread()] {
        BuiltText built;
        built.document.reset(DocumentTextBuffer::build(text, font).release());
        built.document->setDocumentMargin(horizontalInset);
        // Attached to a full document, a highlighter colours it all on its next event-loop
        // pass: run that pass here, not on the GUI thread.
        auto *highlighter = new SyntaxHighlighter(built.document.get(), colours);
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        built.lines
            = LineNumberGutter::indexOf(*built.document, DocumentTextBuffer::endsWithLineFeed);
        // Installing lays the text out again, making each block's layout object when it has
        // none, at about half a microsecond a block: for many blocks they are made here, and
        // the GUI thread only resets them.
        if (built.document->blockCount() > manyBlocks) {
            for (QTextBlock block = built.document->begin(); block.isValid(); block = block.next())
                block.layout();
        }
        built.document->moveToThread(gui);
        return built;
    }));
}

void JSONTextView::install(QTextDocument *built, LineIndex lines)
{
    pending_.reset();
    disconnect(QPlainTextEdit::document(), nullptr, this, nullptr);
    buffer_.reset();
    highlighter_ = nullptr; // goes with its document
    QPointer<QTextDocument> old = QPlainTextEdit::document();
    // The widget keeps its extra selections across setDocument, and would later read them out
    // of the deleted document.
    indicator_.clear();
    errorMark_.clear();
    gutter_->setErrorLine(0);
    setExtraSelections({});
    columns_.clear();
    // The gutter sized first: margins changed after the text is installed lay it all out again.
    gutter_->setLineIndex(std::move(lines));
    placeGutter();
    built->setParent(this);
    setDocument(built);
    // setDocument deletes the previous document only when the editor is its parent.
    if (old && old != built)
        delete old.data();
    setUndoRedoEnabled(true);
    attach();
    buffer_ = std::make_unique<DocumentTextBuffer>(built);
    document_.setTextBuffer(buffer_.get());
    finishLoading();
}

void JSONTextView::finishLoading()
{
    setPlaceholderText({});
    setReadOnly(busy_);
    loading_ = false;
    placeGutter();
    setFocus();
    caretTimer_.start();
    if (deferredError_)
        showParseError(*std::exchange(deferredError_, std::nullopt));
    if (deferredGoTo_) {
        const TextLocation location = *std::exchange(deferredGoTo_, std::nullopt);
        moveCaret(location);
    }
    emit loaded();
}

void JSONTextView::contentsChange(int position, int removed, int added)
{
    columns_.textEdited(position);
    // Remembered until the edit's contentsChanged, by which time any moved cursor has reported.
    pending_ = PendingEdit {position, removed, added, buffer_ && buffer_->isProgramEdit(), false};
}

void JSONTextView::contentsChanged()
{
    if (!pending_)
        return; // a recolouring by the highlighter: no contentsChange at all
    const PendingEdit edit = *pending_;
    pending_.reset();
    // Only an insertion or removal moves a cursor; the sentinel makes sure one exists to move.
    if (!edit.charactersMoved && edit.removed == edit.added)
        return;
    gutter_->textEdited(edit.position, edit.removed, edit.added);
    clearParseError();
    caretTimer_.start();
    if (edit.program)
        return;
    document_.setTextBufferEdited(true);
    if (onTextChange_)
        onTextChange_();
}

void JSONTextView::setBusy(bool busy)
{
    busy_ = busy;
    setReadOnly(busy_ || loading_);
}

void JSONTextView::goTo(const TextLocation &location)
{
    if (lastGoTo_ == location)
        return;
    lastGoTo_ = location;
    if (loading_)
        deferredGoTo_ = location;
    else
        moveCaret(location);
}

void JSONTextView::moveCaret(const TextLocation &location)
{
    QTextCursor cursor(QPlainTextEdit::document());
    cursor.setPosition(offset(location, *QPlainTextEdit::document()));
    setTextCursor(cursor);
    ensureCursorVisible();
    setFocus();

    QTextEdit::ExtraSelection line;
    line.cursor = cursor;
    line.cursor.movePosition(QTextCursor::StartOfBlock);
    // Through the line end, so that the full width flag reaches the right edge of each of the
    // paragraph's lines; an empty line shows it too.
    if (!line.cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor))
        line.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QColor colour = palette().color(QPalette::Highlight);
    colour.setAlpha(110); // translucent, so the token colours stay readable
    line.format.setBackground(colour);
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    indicator_ = {line};
    showExtraSelections();
    indicatorTimer_.start();
}

void JSONTextView::showExtraSelections()
{
    QList<QTextEdit::ExtraSelection> all = indicator_;
    if (findBar_->isVisible())
        all += findBar_->highlights();
    all += errorMark_; // last, so no highlight covers it
    setExtraSelections(all);
}

void JSONTextView::setOnCaretMove(std::function<void()> onCaretMove)
{
    onCaretMove_ = std::move(onCaretMove);
}

QString JSONTextView::textBetween(qint64 from, qint64 to) const
{
    // Block by block, not through a QTextCursor: placing one computes its x, which lays out the
    // whole of a long line.
    const QTextDocument *text = QPlainTextEdit::document();
    to = std::min<qint64>(to, text->characterCount() - 1);
    QString stretch;
    for (QTextBlock block = text->findBlock(int(from)); block.isValid() && from < to;
         block = block.next()) {
        const qint64 start = block.position();
        // One block's text is copied once per caret count, however many stretches it gives.
        if (block.blockNumber() != blockTextNumber_) {
            blockText_ = block.text();
            blockTextNumber_ = block.blockNumber();
        }
        const qint64 end = start + blockText_.size();
        if (from < end) {
            const qint64 take = std::min(to, end) - from;
            stretch += QStringView(blockText_).sliced(from - start, take);
            from += take;
        }
        if (from == end && from < to) {
            stretch += QChar::ParagraphSeparator;
            ++from;
        }
    }
    return stretch;
}

void JSONTextView::countCaret()
{
    const LineIndex &lines = gutter_->lineIndex();
    const qint64 position = std::min<qint64>(textCursor().position(), lines.length());
    const qint64 line = lines.lineOf(position);
    const qint64 start = lines.lineStarts()[std::size_t(line - 1)];
    const std::optional<qint64> column = columns_.column(
        start, position, [this](qint64 from, qint64 to) { return textBetween(from, to); },
        caretBudget);
    forgetBlockText();
    if (!column) {
        caretTimer_.start(); // the rest on the next pass
        return;
    }
    const LineColumn now {line, *column};
    if (now == caret_)
        return;
    caret_ = now;
    if (onCaretMove_)
        onCaretMove_();
}

QTextCharFormat JSONTextView::errorFormat() const
{
    const QColor red = errorColour(palette());
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(red);
    QColor tint = red;
    tint.setAlpha(45); // a space or a quote under the wave still shows where it is
    format.setBackground(tint);
    return format;
}

void JSONTextView::showParseError(const std::optional<jsoncore::JSONParseError> &error)
{
    if (loading_) {
        deferredError_ = error; // the text it was found in is not shown yet
        return;
    }
    errorMark_.clear();
    qint64 errorLine = 0;
    const LineIndex &lines = gutter_->lineIndex();
    if (error && error->line >= 1 && error->line <= lines.lineCount()) {
        errorLine = error->line;
        const auto &starts = lines.lineStarts();
        const qint64 start = starts[std::size_t(errorLine - 1)];
        const qint64 end
            = errorLine < lines.lineCount() ? starts[std::size_t(errorLine)] - 1 : lines.length();
        const qint64 clusters = std::max<qint64>(error->column - 1, 0);
        // Only as much of a long line as the column needs, twice more while it falls short.
        qint64 window = std::min(end - start, clusters * 2 + 64);
        QString text = textBetween(start, start + window);
        qsizetype at = clusterPrefix(text, clusters);
        while (at == text.size() && window < end - start) {
            window = std::min(end - start, window * 2);
            text = textBetween(start, start + window);
            at = clusterPrefix(text, clusters);
        }
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(QPlainTextEdit::document());
        mark.cursor.setPosition(int(start + at));
        const qsizetype length = clusterPrefix(QStringView(text).sliced(at), 1);
        if (length > 0)
            mark.cursor.setPosition(int(start + at + length), QTextCursor::KeepAnchor);
        else if (at > 0) // at the line's end: the character before
            mark.cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        mark.format = errorFormat();
        if (mark.cursor.hasSelection())
            errorMark_ = {mark};
    }
    forgetBlockText();
    gutter_->setErrorLine(errorLine);
    showExtraSelections();
}

void JSONTextView::forgetBlockText()
{
    blockText_.clear();
    blockText_.squeeze();
    blockTextNumber_ = -1;
}

void JSONTextView::clearParseError()
{
    if (errorMark_.isEmpty() && gutter_->errorLine() == 0)
        return;
    errorMark_.clear();
    gutter_->setErrorLine(0);
    showExtraSelections();
}

void JSONTextView::openFindBar()
{
    findBar_->open();
}

bool JSONTextView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == findBar_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        placeGutter();
        showExtraSelections();
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void JSONTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Find)) {
        openFindBar();
        event->accept();
        return;
    }
    if (undoStack_ && (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))) {
        if (!isReadOnly()) {
            if (event->matches(QKeySequence::Undo))
                undoStack_->undo();
            else
                undoStack_->redo();
        }
        event->accept();
        return;
    }
    const bool lineEnd = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Shift+Return too: the widget's own would insert a U+2028.
    if (lineEnd && !(event->modifiers() & commands) && !isReadOnly()) {
        QTextCursor cursor = textCursor();
        buffer_->insertLineEnd(cursor);
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void JSONTextView::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (undoStack_) {
        // The widget's items would step its document alone, behind the window's history.
        for (QAction *action : menu->actions()) {
            const bool undo = action->objectName() == QLatin1String("edit-undo");
            if (!undo && action->objectName() != QLatin1String("edit-redo"))
                continue;
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            action->setEnabled(
                !isReadOnly() && (undo ? undoStack_->canUndo() : undoStack_->canRedo()));
            QPointer<QUndoStack> stack = undoStack_;
            connect(action, &QAction::triggered, this, [stack, undo] {
                if (stack)
                    undo ? stack->undo() : stack->redo();
            });
        }
    }
    menu->exec(event->globalPos());
}

void JSONTextView::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void JSONTextView::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        if (highlighter_)
            highlighter_->setPalette(palette());
        for (QTextEdit::ExtraSelection &mark : errorMark_)
            mark.format = errorFormat();
        if (!errorMark_.isEmpty())
            showExtraSelections();
    }
}

void JSONTextView::placeGutter()
{
    if (!gutter_)
        return;
    const int width = gutter_->width();
    const int extra = verticalInset - horizontalInset;
    const int bar = findBar_ && findBar_->isVisibleTo(this) ? findBar_->sizeHint().height() : 0;
    setViewportMargins(width, bar + extra, 0, extra);
    const QRect area = contentsRect();
    gutter_->setGeometry(area.left(), area.top() + bar, width, area.height() - bar);
    if (bar)
        findBar_->setGeometry(
            area.left(), area.top(), viewport()->geometry().right() + 1 - area.left(), bar);
}

} // namespace corvid
