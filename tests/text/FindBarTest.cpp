// FindBar below a plain QPlainTextEdit in a QVBoxLayout: incremental search from the caret,
// next and previous with wrap-around, Escape, the count label, highlights merged with the
// editor's own extra selections and limited to the visible lines, refresh after edits and after
// a replaced document, window edges of the scan, and a large text scanned over many event-loop
// passes with a keystroke restarting the scan; the accessible names of the field and buttons.

#include "text/FindBar.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace corvid;

namespace {

// Each test makes one Host on the stack with its own text and window, so no caret, scan or
// highlight carries over from another test or data row.
struct Host
{
    explicit Host(const QString &text)
    {
        editor = new QPlainTextEdit(&window);
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        // The text is set before the bar exists, so the bar's first sight of the editor is the
        // finished document and the setup does not count as an edit to refresh after.
        editor->setPlainText(text);
        bar = new FindBar(editor, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        layout->addWidget(bar);
        // The fixed size bounds how many lines are visible. The scrolling test relies on this when
        // it expects fewer than 100 highlights for 2000 matching lines.
        window.resize(500, 300);
        window.show();
    }

    // Sets a bare caret, dropping any selection. Positions are UTF-16 units of the document, so an
    // emoji takes two and a line break takes one.
    void placeCaret(int position)
    {
        QTextCursor cursor(editor->document());
        cursor.setPosition(position);
        editor->setTextCursor(cursor);
    }

    // Returns -1 when nothing is selected, because 0 is a valid match position at the start of the
    // text.
    int selectionStart() const
    {
        const QTextCursor cursor = editor->textCursor();
        return cursor.hasSelection() ? cursor.selectionStart() : -1;
    }

    // Opens the bar and types `text` into it in one key event (any script).
    void search(const QString &text)
    {
        bar->open();
        // The event goes straight to the field, so it does not depend on which window has the
        // focus. One event carries the whole string, which makes it one change of the search text
        // instead of one per character.
        QTest::sendKeyEvent(
            QTest::Click, bar->searchField(), Qt::Key_unknown, text, Qt::NoModifier);
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(bar->searchField(), key, modifiers);
    }

    // Runs the event loop until the scan ends, and returns at once if none is running. The result
    // is false on a timeout, so callers wrap it in QVERIFY.
    bool finished() const
    {
        return QTest::qWaitFor([this] { return !bar->isSearching(); });
    }

    // Looks a button up by its exact tool tip, as the bar's interface is in Spanish: "Siguiente",
    // "Anterior", "Cerrar". Returns nullptr when no button has that tip.
    QToolButton *button(const QString &toolTip) const
    {
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            if (button->toolTip() == toolTip)
                return button;
        }
        return nullptr;
    }

    // Reads what the editor really shows, not what the bar offers through highlights(). The
    // property tells the bar's selections from those set by others, and the list's order is kept,
    // so the tests expect ascending positions.
    QList<int> ownHighlightStarts() const
    {
        QList<int> starts;
        for (const QTextEdit::ExtraSelection &selection : editor->extraSelections()) {
            if (selection.format.boolProperty(FindBar::highlightProperty))
                starts << selection.cursor.selectionStart();
        }
        return starts;
    }

    // Owns the editor and the bar as its child widgets, so both raw pointers below are valid for
    // as long as the Host is and need no delete.
    QWidget window;
    QPlainTextEdit *editor = nullptr;
    FindBar *bar = nullptr;
};

QString repeated(const QString &line, int count)
{
    QString text;
    text.reserve(line.size() * count);
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot of the same name without the suffix then runs once for each row.
class FindBarTest : public QObject
{
    Q_OBJECT

private slots:
    void typingSelectsFirstMatchAtOrAfterCaret_data();
    void typingSelectsFirstMatchAtOrAfterCaret();
    void typingRefinesFromTheCurrentMatch();
    void lineBreaksNeverMatch_data();
    void lineBreaksNeverMatch();
    void nextAndPreviousWrapAround();
    void enterBeforeScanEndsIsCarriedOut();
    void escapeClosesClearsHighlightsAndFocusesText();
    void reopeningSearchesAgain();
    void highlightsCoverVisibleLinesAndFollowScrolling();
    void hostCanMergeHighlightsItself();
    void editsRefreshTheMatches();
    void enterRightAfterAnEditUsesTheEditedText();
    void replacedDocumentIsSearched();
    void windowEdgesOfTheScan_data();
    void windowEdgesOfTheScan();
    void largeTextIsScannedOverManyPassesAndRestartedByAKey();
    void fieldAndButtonsHaveAccessibleNames_data();
    void fieldAndButtonsHaveAccessibleNames();
};

// The caret and the expected selection are UTF-16 positions. The count reads "current de total",
// with the current match numbered from the start of the text and not from the caret.
void FindBarTest::typingSelectsFirstMatchAtOrAfterCaret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("selected"); // -1: nothing selected
    QTest::addColumn<QString>("count");

    QTest::newRow("after the caret") << "abc abc abc" << 1 << "abc" << 4 << "2 de 3";
    QTest::newRow("caret on a match start") << "abc abc abc" << 4 << "abc" << 4 << "2 de 3";
    // The match at 3 has already begun before caret 4, so it is passed over and the one at 6 is
    // selected, the third of three.
    QTest::newRow("caret inside a match") << "ab ab ab" << 4 << "ab" << 6 << "3 de 3";
    // Caret 9 is inside the last match, which starts at 8. No match starts at or after the caret,
    // so the search goes round to 0.
    QTest::newRow("wraps to the first") << "abc abc abc" << 9 << "abc" << 0 << "1 de 3";
    QTest::newRow("on a later line") << "abc\nxyz\nabc" << 5 << "abc" << 8 << "2 de 2";
    // The part before the caret's line is scanned last: the first match there is the first.
    QTest::newRow("wraps over lines") << "x abc\nabc\nzzz" << 11 << "abc" << 2 << "1 de 2";
    QTest::newRow("earlier on the caret's line") << "abc zzz" << 5 << "abc" << 0 << "1 de 1";
    QTest::newRow("case-insensitive") << "Clave: clave" << 0 << "CLAVE" << 0 << "1 de 2";
    QTest::newRow("non-ASCII, case-insensitive") << "año, AÑO" << 1 << "año" << 5 << "2 de 2";
    // The emoji are surrogate pairs at 1 and 4, with "y" at 3. Counting characters instead of
    // UTF-16 units would put the second one at 3.
    QTest::newRow("emoji") << "x😀y😀" << 3 << "😀" << 4 << "2 de 2";
    // Matches are taken at 0 and 2, each starting where the last one ended. The fifth "a" is left
    // over, so the total is 2 and not 4.
    QTest::newRow("no overlapping matches") << "aaaaa" << 0 << "aa" << 0 << "1 de 2";
    QTest::newRow("no match") << "abc" << 0 << "zz" << -1 << "Sin resultados";
    QTest::newRow("empty text") << "" << 0 << "a" << -1 << "Sin resultados";
}

// The caret has to be placed before the search is typed, since the first match is chosen from it.
void FindBarTest::typingSelectsFirstMatchAtOrAfterCaret()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, typed);
    QFETCH(int, selected);
    QFETCH(QString, count);

    Host host(text);
    host.placeCaret(caret);
    host.search(typed);
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), selected);
    // The selection must span the whole typed text. The length is checked only for a hit, because
    // with no match there is no selection to measure.
    if (selected >= 0)
        QCOMPARE(host.editor->textCursor().selectionEnd() - selected, typed.size());
    QCOMPARE(host.bar->countText(), count);
}

// Matches of "ab" start at 0, 6 and 10, and "abc" only at 6. Each key is followed by a wait, so
// that every refinement starts from a selected match and not from a scan still under way.
void FindBarTest::typingRefinesFromTheCurrentMatch()
{
    Host host("ab ax abc ab");
    host.search("a");
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 0);
    QTest::keyClick(host.bar->searchField(), Qt::Key_B);
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 0);
    QTest::keyClick(host.bar->searchField(), Qt::Key_C);
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 6);
    // Backspace keeps the match that still matches rather than jumping back.
    QTest::keyClick(host.bar->searchField(), Qt::Key_Backspace);
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 6);
    QCOMPARE(host.bar->countText(), "2 de 3");
}

// The editor turns LF, CR LF and U+2029 into boundaries between text blocks, so a search text that
// holds one of them can never be found inside a line. U+2028 stays a character within its block.
void FindBarTest::lineBreaksNeverMatch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("searched");
    QTest::addColumn<QString>("count");

    QTest::newRow("line feed") << "ab\ncd"
                               << "b\nc"
                               << "Sin resultados";
    QTest::newRow("carriage return") << "ab\r\ncd"
                                     << "b\r"
                                     << "Sin resultados";
    QTest::newRow("paragraph separator") << "ab\u2029cd"
                                         << "b\u2029c"
                                         << "Sin resultados";
    // A line separator stays inside its line, so it matches like any character.
    QTest::newRow("line separator") << "ab\u2028cd"
                                    << "b\u2028c"
                                    << "1 de 1";
}

void FindBarTest::lineBreaksNeverMatch()
{
    QFETCH(QString, text);
    QFETCH(QString, searched);
    QFETCH(QString, count);

    Host host(text);
    host.bar->open();
    host.bar->searchField()->insert(searched); // as a paste would
    // Makes sure that the field kept the break character. If it had been dropped or replaced, the
    // row would be testing another search text.
    QCOMPARE(host.bar->searchField()->text(), searched);
    QVERIFY(host.finished());
    QCOMPARE(host.bar->countText(), count);
}

// The matches are at 0, 3 and 6. The steps run on one Host and build on each other: every expected
// position assumes the selection left by the row before it.
void FindBarTest::nextAndPreviousWrapAround()
{
    Host host("x1 x2\nx3");
    host.search("x");
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 0);

    const struct
    {
        const char *action;
        int selected;
        const char *count;
    } steps[] = {
        {"enter", 3, "2 de 3"},
        {"enter", 6, "3 de 3"},
        {"enter", 0, "1 de 3"}, // wraps to the first
        {"shift+enter", 6, "3 de 3"}, // wraps to the last
        {"shift+enter", 3, "2 de 3"},
        {"Siguiente", 6, "3 de 3"},
        {"Anterior", 3, "2 de 3"},
        {"keypad enter", 6, "3 de 3"},
    };
    for (const auto &step : steps) {
        const QByteArray action = step.action;
        if (action == "enter")
            host.press(Qt::Key_Return);
        else if (action == "keypad enter")
            host.press(Qt::Key_Enter);
        else if (action == "shift+enter")
            host.press(Qt::Key_Return, Qt::ShiftModifier);
        else
            QTest::mouseClick(host.button(QString::fromUtf8(action)), Qt::LeftButton);
        // With a finished scan the selection moves within the key or click event itself, so it is
        // compared directly. The label is allowed to follow later and is therefore waited for.
        QCOMPARE(host.selectionStart(), step.selected);
        QTRY_COMPARE(host.bar->countText(), QString::fromUtf8(step.count));
    }
    QVERIFY(host.bar->isVisible());
}

// Two Enter presses arrive while the scan is still pending. They must be remembered and applied to
// the result: the first match at 0, then two steps on to 2 and 4.
void FindBarTest::enterBeforeScanEndsIsCarriedOut()
{
    Host host("a a a");
    host.search("a");
    // Without this check the scan might already be over, and the test would only repeat ordinary
    // stepping.
    QVERIFY(host.bar->isSearching());
    host.press(Qt::Key_Return);
    host.press(Qt::Key_Return);
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 4);
    QCOMPARE(host.bar->countText(), "3 de 3");
}

// The window has to be exposed and active first, because the focus checks below mean nothing in an
// inactive window.
void FindBarTest::escapeClosesClearsHighlightsAndFocusesText()
{
    Host host("uno dos uno");
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    host.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    // An extra selection of the editor's own (a go-to indicator) survives the bar.
    QTextEdit::ExtraSelection indicator;
    indicator.cursor = QTextCursor(host.editor->document());
    indicator.cursor.select(QTextCursor::LineUnderCursor);
    indicator.format.setBackground(Qt::yellow);
    host.editor->setExtraSelections({indicator});

    host.search("uno");
    QVERIFY(host.finished());
    QTRY_VERIFY(host.bar->searchField()->hasFocus());
    QTRY_COMPARE(host.ownHighlightStarts(), (QList<int> {0, 8}));
    // Two highlights and the indicator. The bar has to add to the editor's list, since
    // setExtraSelections() replaces the whole of it.
    QCOMPARE(host.editor->extraSelections().size(), 3);

    host.press(Qt::Key_Escape);
    QVERIFY(host.bar->isHidden());
    QVERIFY(host.bar->highlights().isEmpty());
    QVERIFY(host.ownHighlightStarts().isEmpty());
    QCOMPARE(host.editor->extraSelections().size(), 1);
    // One selection is left. Its colour shows that it is the indicator and not a highlight left
    // behind.
    QCOMPARE(
        host.editor->extraSelections().first().format.background().color(), QColor(Qt::yellow));
    QTRY_VERIFY(host.editor->hasFocus());
    QCOMPARE(host.selectionStart(), 0); // the match stays selected in the text
}

// The matches are at 0 and 8. With the caret moved to 5 while the bar is closed, opening it again
// must search from there and select 8, without going back to the old match.
void FindBarTest::reopeningSearchesAgain()
{
    Host host("uno dos uno");
    host.search("uno");
    QVERIFY(host.finished());
    host.bar->dismiss();
    host.placeCaret(5);
    host.bar->open();
    // The last search text is kept and selected, so typing replaces it and Enter can reuse it.
    QCOMPARE(host.bar->searchField()->selectedText(), "uno");
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 8);
    QTRY_COMPARE(host.ownHighlightStarts(), (QList<int> {0, 8}));

    // Hidden with its window and shown again, the bar highlights again and moves nothing.
    host.window.hide();
    QVERIFY(host.ownHighlightStarts().isEmpty());
    // Moves the caret off any match start while the window is hidden. A search that selected
    // something on showing would change this position.
    host.placeCaret(1);
    host.window.show();
    QTRY_COMPARE(host.ownHighlightStarts(), (QList<int> {0, 8}));
    QVERIFY(host.finished());
    QCOMPARE(host.editor->textCursor().position(), 1);
    // No match is current now, as the caret stands at 1 with nothing selected, so the label gives
    // the total alone.
    QCOMPARE(host.bar->countText(), "2 coincidencias");
}

// Every line holds one match, six units apart including the break. The count covers all 2000 of
// them, while highlights are made only for the lines on screen.
void FindBarTest::highlightsCoverVisibleLinesAndFollowScrolling()
{
    const int lines = 2000;
    Host host(repeated("clave\n", lines));
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    host.search("clave");
    QVERIFY(host.finished());
    QCOMPARE(host.bar->countText(), QString("1 de %1").arg(lines));

    QTRY_VERIFY(!host.ownHighlightStarts().isEmpty());
    const QList<int> top = host.ownHighlightStarts();
    QVERIFY(top.size() < 100);
    QCOMPARE(top.first(), 0);
    // The current match in the selection's colours, the others in another.
    const QList<QTextEdit::ExtraSelection> highlights = host.bar->highlights();
    const QColor highlight = host.editor->palette().color(QPalette::Highlight);
    QCOMPARE(highlights.first().format.background().color(), highlight);
    QVERIFY(highlights.at(1).format.background().color() != highlight);
    QVERIFY(highlights.at(1).format.background().color()
        != host.editor->palette().color(QPalette::Base));

    QScrollBar *scroll = host.editor->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    // The text ends with a line feed, so the last block is empty and the last match is in the one
    // before it, at 1999 * 6 = 11994.
    const int lastLine = host.editor->document()->lastBlock().previous().position();
    QTRY_VERIFY(host.ownHighlightStarts().contains(lastLine));
    QVERIFY(!host.ownHighlightStarts().contains(6)); // the second line scrolled out of view
    QVERIFY(host.ownHighlightStarts().size() < 100);
}

// With setAppliesHighlights(false) the bar still computes its highlights and signals the change,
// but leaves the editor's list alone. It is switched off before the search so that nothing is
// written even once.
void FindBarTest::hostCanMergeHighlightsItself()
{
    Host host("uno dos uno");
    host.bar->setAppliesHighlights(false);
    QSignalSpy changed(host.bar, &FindBar::highlightsChanged);
    host.search("uno");
    QVERIFY(host.finished());
    QTRY_COMPARE(host.bar->highlights().size(), 2);
    QVERIFY(!changed.isEmpty());
    QVERIFY(host.editor->extraSelections().isEmpty());
    for (const QTextEdit::ExtraSelection &selection : host.bar->highlights())
        QVERIFY(selection.format.boolProperty(FindBar::highlightProperty));
}

// The edits go through separate cursors, so the editor's own selection at 0 is not touched. The
// text becomes "a b a a", then "a b z a". The second edit keeps the length, so a refresh cannot be
// decided by comparing lengths.
void FindBarTest::editsRefreshTheMatches()
{
    Host host("a b a");
    host.search("a");
    QVERIFY(host.finished());
    QCOMPARE(host.bar->countText(), "1 de 2");

    QTextCursor end(host.editor->document());
    end.movePosition(QTextCursor::End);
    end.insertText(" a");
    QTRY_COMPARE(host.bar->countText(), "1 de 3");
    QCOMPARE(host.selectionStart(), 0); // a refresh moves nothing
    QTRY_COMPARE(host.ownHighlightStarts(), (QList<int> {0, 4, 6}));

    QTextCursor first(host.editor->document());
    first.setPosition(4);
    first.setPosition(5, QTextCursor::KeepAnchor);
    first.insertText("z"); // same length, other characters
    QTRY_COMPARE(host.bar->countText(), "1 de 2");
    QTRY_COMPARE(host.ownHighlightStarts(), (QList<int> {0, 6}));
}

// Enter comes before the event loop can refresh the matches, while the last scan still knows a
// single match at 2. Stepping has to wait for a scan of "ab a", whose matches are at 0 and 3;
// after 3 comes 0.
void FindBarTest::enterRightAfterAnEditUsesTheEditedText()
{
    Host host("b a");
    host.search("a");
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 2);

    QTextCursor start(host.editor->document());
    start.insertText("a"); // "ab a": the selection moves along to 3
    QCOMPARE(host.selectionStart(), 3);
    host.press(Qt::Key_Return);
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 0); // wrapped to the new first match
    QCOMPARE(host.bar->countText(), "1 de 2");
}

void FindBarTest::replacedDocumentIsSearched()
{
    Host host("uno");
    host.search("dos");
    QVERIFY(host.finished());
    QCOMPARE(host.bar->countText(), "Sin resultados");

    auto other = std::make_unique<QTextDocument>();
    // QPlainTextEdit accepts only documents that have a QPlainTextDocumentLayout, and a new
    // QTextDocument does not come with one.
    other->setDocumentLayout(new QPlainTextDocumentLayout(other.get()));
    other->setPlainText("x dos dos");
    host.editor->setExtraSelections({}); // what a host does before replacing the document
    // The editor does not take ownership. The last lines of this test detach the document again,
    // because `other` is declared after the Host and so is destroyed before it.
    host.editor->setDocument(other.get());
    host.press(Qt::Key_Return);
    QVERIFY(host.finished());
    QCOMPARE(host.editor->textCursor().document(), other.get());
    QCOMPARE(host.selectionStart(), 2);
    QTRY_COMPARE(host.bar->countText(), "1 de 2");
    host.editor->setExtraSelections({});
    host.editor->setDocument(nullptr);
}

// Most rows put a match where two windows of the scan meet, where a search confined to each window
// would miss it or count it twice. The run of "a" has length 3 * window + 1: it gives exactly
// `window` matches of "aaa" and leaves one letter over.
void FindBarTest::windowEdgesOfTheScan_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("searched");
    QTest::addColumn<int>("first"); // -1: nothing found
    QTest::addColumn<int>("matches");

    // One unit short of a window, so whatever is appended puts its first unit last in the first
    // window and the rest in the next.
    const QString before = QString(FindBar::window - 1, u'x');
    QTest::newRow("match across a window edge") << before + "ab"
                                                << "ab" << FindBar::window - 1 << 1;
    QTest::newRow("surrogate pair across a window edge") << before + "😀"
                                                         << "😀" << FindBar::window - 1 << 1;
    QTest::newRow("match ending at the text's end") << before + "a"
                                                    << "xa" << FindBar::window - 2 << 1;
    // Non-overlapping matches keep their rhythm from one window to the next.
    QTest::newRow("run of matches across edges")
        << QString(3 * FindBar::window + 1, u'a') << "aaa" << 0 << (3 * FindBar::window + 1) / 3;
    // The text is a single line longer than two passes, so a scan must be able to stop and go on
    // in the middle of a line.
    QTest::newRow("line across many passes")
        << QString(2 * FindBar::charactersPerPass, u'y') + "fin"
        << "fin" << 2 * FindBar::charactersPerPass << 1;
}

void FindBarTest::windowEdgesOfTheScan()
{
    QFETCH(QString, text);
    QFETCH(QString, searched);
    QFETCH(int, first);
    QFETCH(int, matches);

    Host host(text);
    host.search(searched);
    QVERIFY(host.finished());
    QCOMPARE(host.bar->matchCount(), matches);
    QCOMPARE(host.selectionStart(), first);
    // Matches must come in ascending order, and each must start no earlier than the end of the one
    // before. The right total alone would not show an overlap at an edge.
    for (int i = 1; i < matches; ++i)
        QVERIFY(host.bar->matchPosition(i) >= host.bar->matchPosition(i - 1) + searched.size());
}

// Typing "n" starts a scan with a match on every line, and "e" then narrows it to the needles. The
// old scan has to be dropped without leaving matches in the result or reporting that it finished.
void FindBarTest::largeTextIsScannedOverManyPassesAndRestartedByAKey()
{
    // About 3 MB; "ne" only in the three needles, "n" on every line.
    const QString line = QStringLiteral("  \"nombre\": \"valor de relleno\", \"x\": 12345,\n");
    const int lines = 3'000'000 / int(line.size());
    QString text = repeated(line, lines);
    const int lineLength = int(line.size());
    const QList<int> needles {
        lines / 4 * lineLength, lines / 2 * lineLength, (lines - 2) * lineLength};
    // Inserts from the back, so that the earlier offsets in `needles` stay valid while the text
    // grows.
    for (int i = int(needles.size()) - 1; i >= 0; --i)
        text.insert(needles[i], "needle");
    Host host(text);
    host.placeCaret(needles[0] + 1); // the first needle is behind the caret

    int ticks = 0;
    QTimer ticker;
    // A zero interval fires on each turn of the event loop, so the count shows whether the scan
    // gives control back between its passes.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
    ticker.start();
    QSignalSpy finished(host.bar, &FindBar::searchFinished);

    host.search("n");
    QVERIFY(host.bar->isSearching()); // nothing is scanned before the event loop runs
    QCOMPARE(host.bar->countText(), "Buscando…");
    // Lets the scan for "n" get started but not finished, so that the next key interrupts work in
    // progress.
    QCoreApplication::processEvents();
    QVERIFY(host.bar->isSearching());
    QTest::keyClick(host.bar->searchField(), Qt::Key_E);
    QVERIFY(host.bar->isSearching());

    QVERIFY(QTest::qWaitFor([&] { return !host.bar->isSearching(); }, 60'000));
    QCOMPARE(finished.size(), 1); // the scan for "n" never finished
    QVERIFY(ticks > 1); // the event loop ran while the text was scanned
    QCOMPARE(host.bar->matchCount(), 3);
    // The first needle was inserted ahead of this one and shifted it by the six letters of
    // "needle".
    QCOMPARE(host.selectionStart(), needles[1] + int(QStringLiteral("needle").size()));
    QCOMPARE(host.bar->countText(), "2 de 3");
}

void FindBarTest::fieldAndButtonsHaveAccessibleNames_data()
{
    QTest::addColumn<QString>("toolTip"); // the button's; empty for the field
    QTest::addColumn<QString>("name");
    QTest::newRow("field") << QString() << QStringLiteral("Buscar");
    QTest::newRow("previous") << QStringLiteral("Anterior") << QStringLiteral("Anterior");
    QTest::newRow("next") << QStringLiteral("Siguiente") << QStringLiteral("Siguiente");
    QTest::newRow("close") << QStringLiteral("Cerrar") << QStringLiteral("Cerrar");
}

// A screen reader reads the name; a tool tip reaches it only as the description.
void FindBarTest::fieldAndButtonsHaveAccessibleNames()
{
    QFETCH(QString, toolTip);
    QFETCH(QString, name);
    Host host(QStringLiteral("[1]"));
    host.bar->open();
    // Both branches of the conditional need a common type, hence the cast to QWidget. The row with
    // an empty tool tip stands for the field.
    QWidget *widget = toolTip.isEmpty() ? static_cast<QWidget *>(host.bar->searchField())
                                        : host.button(toolTip);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(FindBarTest)
#include "FindBarTest.moc"
