// TextFindBar on a JSONTextView: incremental search from the caret, next and previous with
// wrap-around, Enter before the worker is done, Escape, the count label, highlights limited to
// what shows (also of a long line) and following scrolling, refresh after edits (and Enter right
// after one), a keystroke stopping a large text's search so that only the last one's result
// shows, the switches (case, whole word, regular expression), an invalid expression and one that
// reaches the time limit, and the accessible names of the field and buttons. Offsets are bytes.

#include "text/TextFindBar.h"

#include "document/JSONDocument.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"
#include "text/JSONTextView.h"

#include <jsoncore/JSONContent.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>
#include <string>
#include <vector>

#include "../document/DocumentTestSupport.h"

using namespace corvid;

namespace {

struct Host
{
    explicit Host(const std::string &text)
    {
        document.applyRead(jsoncore::JSONContent(text));
        view = new JSONTextView(
            document, &undoStack, [] {}, &window);
        bar = view->findBar(); // the view makes its own
        view->resize(500, 300);
        window.resize(500, 300);
        window.show();
        loaded = QTest::qWaitFor([this] { return !view->isLoading(); }, 20'000);
    }

    void placeCaret(std::size_t offset) { view->setSelection(offset, offset); }

    long long selectionStart() const
    {
        if (view->anchorOffset() == view->caretOffset())
            return -1;
        return (long long)std::min(view->anchorOffset(), view->caretOffset());
    }
    std::size_t selectionLength() const
    {
        return std::max(view->anchorOffset(), view->caretOffset())
            - std::min(view->anchorOffset(), view->caretOffset());
    }

    // Opens the bar and types `text` into it in one key event (any script).
    void search(const QString &text)
    {
        bar->open();
        QTest::sendKeyEvent(
            QTest::Click, bar->searchField(), Qt::Key_unknown, text, Qt::NoModifier);
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(bar->searchField(), key, modifiers);
    }

    bool finished() const
    {
        return QTest::qWaitFor([this] { return !bar->isSearching(); }, 20'000);
    }

    QToolButton *button(const QString &toolTip) const
    {
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            if (button->toolTip() == toolTip)
                return button;
        }
        return nullptr;
    }

    std::vector<std::size_t> highlightStarts() const
    {
        std::vector<std::size_t> starts;
        for (const JSONTextView::Highlight &h : view->highlights())
            starts.push_back(h.begin);
        return starts;
    }

    JSONDocument document;
    QUndoStack undoStack;
    QWidget window;
    JSONTextView *view = nullptr;
    bool loaded = false; // a large text, indexed on the view's worker
    TextFindBar *bar = nullptr;
};

std::string repeated(const std::string &line, std::size_t count)
{
    std::string text;
    text.reserve(line.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += line;
    return text;
}

using Starts = std::vector<std::size_t>;

} // namespace

Q_DECLARE_METATYPE(Starts)

class TextFindBarTest : public QObject
{
    Q_OBJECT

private slots:
    void typingSelectsFirstMatchAtOrAfterCaret_data();
    void typingSelectsFirstMatchAtOrAfterCaret();
    void typingRefinesFromTheCurrentMatch();
    void lineBreaksNeverMatch_data();
    void lineBreaksNeverMatch();
    void nextAndPreviousWrapAround();
    void enterBeforeTheSearchEndsIsCarriedOut();
    void escapeClosesClearsHighlightsAndFocusesText();
    void reopeningSearchesAgain();
    void highlightsCoverVisibleLinesAndFollowScrolling();
    void aLongLineHighlightsOnlyWhatShows();
    void editsRefreshTheMatches();
    void editsDropOnlyTheMatchesTheyTouch_data();
    void editsDropOnlyTheMatchesTheyTouch();
    void enterRightAfterAnEditUsesTheEditedText();
    void aKeystrokeStopsTheSearchOfALargeText();
    void anEditDuringTheSearchDropsItsResult();
    void aViewDeletedWithTheBarOpen();
    void switchesChangeTheMatches_data();
    void switchesChangeTheMatches();
    void anInvalidExpressionOnlyMarksTheField();
    void aPathologicalExpressionStopsAtTheTimeLimit();
    void anEmptyQueryClearsTheHighlights();
    void fieldAndButtonsHaveAccessibleNames_data();
    void fieldAndButtonsHaveAccessibleNames();
    void cancelInTheStatusBarStopsTheWork();
    void replaceAllIsOneUndoStep_data();
    void replaceAllIsOneUndoStep();
    void replaceReplacesTheCurrentMatchAndSteps();
    void anInvalidExpressionOrReplacementReplacesNothing();
    void textTypedDuringReplaceAllIsKept();
    void repeatSearchWithTheBarClosed();
};

void TextFindBarTest::typingSelectsFirstMatchAtOrAfterCaret_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("selected"); // -1: nothing selected
    QTest::addColumn<int>("length"); // bytes of the selected match
    QTest::addColumn<QString>("count");

    QTest::newRow("after the caret")
        << std::string("abc abc abc") << 1 << "abc" << 4 << 3 << "2 de 3";
    QTest::newRow("caret on a match start")
        << std::string("abc abc abc") << 4 << "abc" << 4 << 3 << "2 de 3";
    QTest::newRow("caret inside a match")
        << std::string("ab ab ab") << 4 << "ab" << 6 << 2 << "3 de 3";
    QTest::newRow("wraps to the first")
        << std::string("abc abc abc") << 9 << "abc" << 0 << 3 << "1 de 3";
    QTest::newRow("on a later line")
        << std::string("abc\nxyz\nabc") << 5 << "abc" << 8 << 3 << "2 de 2";
    // The part before the caret's line is searched last: the first match there is the first.
    QTest::newRow("wraps over lines")
        << std::string("x abc\nabc\nzzz") << 11 << "abc" << 2 << 3 << "1 de 2";
    QTest::newRow("earlier on the caret's line")
        << std::string("abc zzz") << 5 << "abc" << 0 << 3 << "1 de 1";
    QTest::newRow("case-insensitive")
        << std::string("Clave: clave") << 0 << "CLAVE" << 0 << 5 << "1 de 2";
    QTest::newRow("non-ASCII, case-insensitive")
        << std::string("año, AÑO") << 1 << "año" << 6 << 4 << "2 de 2";
    // The Kelvin sign folds to k: the match is three bytes for a one-letter search.
    QTest::newRow("a match longer than the search text")
        << std::string("x \u212A") << 0 << "k" << 2 << 3 << "1 de 1";
    QTest::newRow("emoji") << std::string("x😀y😀") << 5 << "😀" << 6 << 4 << "2 de 2";
    QTest::newRow("no overlapping matches")
        << std::string("aaaaa") << 0 << "aa" << 0 << 2 << "1 de 2";
    QTest::newRow("no match") << std::string("abc") << 0 << "zz" << -1 << 0 << "Sin resultados";
    QTest::newRow("empty text") << std::string() << 0 << "a" << -1 << 0 << "Sin resultados";
}

void TextFindBarTest::typingSelectsFirstMatchAtOrAfterCaret()
{
    QFETCH(std::string, text);
    QFETCH(int, caret);
    QFETCH(QString, typed);
    QFETCH(int, selected);
    QFETCH(int, length);
    QFETCH(QString, count);

    Host host(text);
    host.placeCaret(std::size_t(caret));
    host.search(typed);
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), selected);
    if (selected >= 0)
        QCOMPARE(host.selectionLength(), std::size_t(length));
    QCOMPARE(host.bar->countText(), count);
}

void TextFindBarTest::typingRefinesFromTheCurrentMatch()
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

void TextFindBarTest::lineBreaksNeverMatch_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("searched");
    QTest::addColumn<QString>("count");

    QTest::newRow("line feed") << std::string("ab\ncd") << "b\nc"
                               << "Sin resultados";
    QTest::newRow("carriage return") << std::string("ab\r\ncd") << "b\r"
                                     << "Sin resultados";
    QTest::newRow("paragraph separator") << std::string("ab\u2029cd") << "b\u2029c"
                                         << "Sin resultados";
    // A line separator stays inside its line, so it matches like any character.
    QTest::newRow("line separator") << std::string("ab\u2028cd") << "b\u2028c"
                                    << "1 de 1";
}

void TextFindBarTest::lineBreaksNeverMatch()
{
    QFETCH(std::string, text);
    QFETCH(QString, searched);
    QFETCH(QString, count);

    Host host(text);
    host.bar->open();
    host.bar->searchField()->insert(searched); // as a paste would
    QCOMPARE(host.bar->searchField()->text(), searched);
    QVERIFY(host.finished());
    QCOMPARE(host.bar->countText(), count);
}

void TextFindBarTest::nextAndPreviousWrapAround()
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
        QCOMPARE(host.selectionStart(), step.selected);
        QTRY_COMPARE(host.bar->countText(), QString::fromUtf8(step.count));
    }
    QVERIFY(host.bar->isVisible());
}

void TextFindBarTest::enterBeforeTheSearchEndsIsCarriedOut()
{
    Host host("a a a");
    host.search("a");
    QVERIFY(host.bar->isSearching()); // the worker's result comes through the event loop
    QCOMPARE(host.bar->countText(), "Buscando…");
    host.press(Qt::Key_Return);
    host.press(Qt::Key_Return);
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 4);
    QCOMPARE(host.bar->countText(), "3 de 3");
}

void TextFindBarTest::escapeClosesClearsHighlightsAndFocusesText()
{
    Host host("uno dos uno");
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    host.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host.window));

    host.search("uno");
    QVERIFY(host.finished());
    QTRY_VERIFY(host.bar->searchField()->hasFocus());
    QTRY_COMPARE(host.highlightStarts(), (Starts {0, 8}));
    // The current match in the selection's colours, the other not.
    QVERIFY(host.view->highlights().at(0).current);
    QVERIFY(!host.view->highlights().at(1).current);

    host.press(Qt::Key_Escape);
    QVERIFY(host.bar->isHidden());
    QVERIFY(host.view->highlights().empty());
    QTRY_VERIFY(host.view->hasFocus());
    QCOMPARE(host.selectionStart(), 0); // the match stays selected in the text
}

void TextFindBarTest::reopeningSearchesAgain()
{
    Host host("uno dos uno");
    host.search("uno");
    QVERIFY(host.finished());
    host.bar->dismiss();
    host.placeCaret(5);
    host.bar->open();
    QCOMPARE(host.bar->searchField()->selectedText(), "uno");
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 8);
    QTRY_COMPARE(host.highlightStarts(), (Starts {0, 8}));

    // Hidden with its window and shown again, the bar highlights again and moves nothing.
    host.window.hide();
    QVERIFY(host.highlightStarts().empty());
    host.placeCaret(1);
    host.window.show();
    QTRY_COMPARE(host.highlightStarts(), (Starts {0, 8}));
    QVERIFY(host.finished());
    QCOMPARE(host.view->caretOffset(), 1u);
    QCOMPARE(host.bar->countText(), "2 coincidencias");
}

void TextFindBarTest::highlightsCoverVisibleLinesAndFollowScrolling()
{
    const std::size_t lines = 2000;
    Host host(repeated("clave\n", lines));
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    host.search("clave");
    QVERIFY(host.finished());
    QCOMPARE(host.bar->countText(), QString("1 de %1").arg(lines));

    QTRY_VERIFY(!host.highlightStarts().empty());
    const Starts top = host.highlightStarts();
    QVERIFY(top.size() < 100);
    QCOMPARE(top.front(), 0u);
    QVERIFY(host.view->highlights().front().current);

    QScrollBar *scroll = host.view->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    const std::size_t lastLine = (lines - 1) * 6;
    QTRY_VERIFY(std::ranges::count(host.highlightStarts(), lastLine) == 1);
    QCOMPARE(std::ranges::count(host.highlightStarts(), 6u), 0); // scrolled out of view
    QVERIFY(host.highlightStarts().size() < 100);
}

void TextFindBarTest::aLongLineHighlightsOnlyWhatShows()
{
    // One line of 300,000 matches, below the size the view loads on a worker.
    Host host(repeated("ab ", 300'000));
    host.search("ab");
    QVERIFY(host.finished());
    QCOMPARE(host.bar->countText(), "1 de 300000");
    QTRY_VERIFY(!host.highlightStarts().empty());
    QVERIFY(host.highlightStarts().size() < 200);

    // Far along the line, the highlights are those around the current match.
    host.view->setSelection(600'000, 600'000);
    host.press(Qt::Key_Return);
    QCOMPARE(host.selectionStart(), 600'000);
    QTRY_VERIFY(std::ranges::count(host.highlightStarts(), 600'003u) == 1);
    QVERIFY(host.highlightStarts().size() < 200);
}

void TextFindBarTest::editsRefreshTheMatches()
{
    Host host("a b a");
    host.search("a");
    QVERIFY(host.finished());
    QCOMPARE(host.bar->countText(), "1 de 2");

    // Edits by someone else than the user's typing, as a reformat or the document would.
    host.view->buffer().replace(5, 0, " a", true);
    QTRY_COMPARE(host.bar->countText(), "1 de 3");
    QCOMPARE(host.selectionStart(), 0); // a refresh moves nothing
    QTRY_COMPARE(host.highlightStarts(), (Starts {0, 4, 6}));

    host.view->buffer().replace(4, 1, "z", true); // same length, other characters
    // At once the touched match is gone and the others stay highlighted.
    QCOMPARE(host.highlightStarts(), (Starts {0, 6}));
    QTRY_COMPARE(host.bar->countText(), "1 de 2");
    QTRY_COMPARE(host.highlightStarts(), (Starts {0, 6}));

    host.view->buffer().replace(0, 0, "aa ", true); // before every match: they move along
    QCOMPARE(host.highlightStarts(), (Starts {3, 9}));
    QTRY_COMPARE(host.bar->countText(), "3 de 4");
    QTRY_COMPARE(host.highlightStarts(), (Starts {0, 1, 3, 9}));
}

void TextFindBarTest::editsDropOnlyTheMatchesTheyTouch_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<Starts>("shown"); // at once, before the refresh
    QTest::addColumn<Starts>("refreshed");

    // "ab ab ab": matches at 0, 3 and 6.
    QTest::newRow("typed right after a match")
        << 2 << 0 << "x" << Starts {0, 4, 7} << Starts {0, 4, 7};
    QTest::newRow("typed right before a match")
        << 3 << 0 << "x" << Starts {0, 4, 7} << Starts {0, 4, 7};
    QTest::newRow("typed inside a match") << 4 << 0 << "x" << Starts {0, 7} << Starts {0, 7};
    QTest::newRow("the end of a match removed") << 4 << 1 << "" << Starts {0, 5} << Starts {0, 5};
    // A two-byte letter ahead of a match: a match's start is a byte offset.
    QTest::newRow("a wider letter before") << 0 << 1 << "á" << Starts {4, 7} << Starts {4, 7};
    QTest::newRow("a match made by the edit")
        << 2 << 1 << "a" << Starts {0, 3, 6} << Starts {0, 3, 6};
    QTest::newRow("everything") << 0 << 8 << "ab" << Starts {} << Starts {0};
}

void TextFindBarTest::editsDropOnlyTheMatchesTheyTouch()
{
    QFETCH(int, offset);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    QFETCH(Starts, shown);
    QFETCH(Starts, refreshed);

    Host host("ab ab ab");
    host.search("ab");
    QVERIFY(host.finished());
    QTRY_COMPARE(host.highlightStarts(), (Starts {0, 3, 6}));
    QSignalSpy refresh(host.bar, &TextFindBar::searchFinished);
    host.view->buffer().replace(
        std::size_t(offset), std::size_t(removed), inserted.toStdString(), true);
    QCOMPARE(host.highlightStarts(), shown);
    QTRY_COMPARE(refresh.size(), 1);
    QTRY_COMPARE(host.highlightStarts(), refreshed);
}

void TextFindBarTest::enterRightAfterAnEditUsesTheEditedText()
{
    Host host("b a");
    host.search("a");
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 2);

    host.view->buffer().replace(0, 0, "a", true); // "ab a": the selection moves along to 3
    QCOMPARE(host.selectionStart(), 3);
    host.press(Qt::Key_Return);
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 0); // wrapped to the new first match
    QCOMPARE(host.bar->countText(), "1 de 2");
}

void TextFindBarTest::aKeystrokeStopsTheSearchOfALargeText()
{
    // About 12 MB; "ne" only in the three needles, "n" on every line.
    const std::string line = "  \"nombre\": \"valor de relleno\", \"x\": 12345,\n";
    const std::size_t lines = 12'000'000 / line.size();
    std::string text = repeated(line, lines);
    const std::vector<std::size_t> needles {
        lines / 4 * line.size(), lines / 2 * line.size(), (lines - 2) * line.size()};
    for (std::size_t i = needles.size(); i-- > 0;)
        text.insert(needles[i], "needle");
    Host host(text);
    QVERIFY(host.loaded);
    host.placeCaret(needles[0] + 1); // the first needle is behind the caret

    QSignalSpy finished(host.bar, &TextFindBar::searchFinished);
    host.search("n");
    QVERIFY(host.bar->isSearching());
    QCOMPARE(host.bar->countText(), "Buscando…");
    QTest::keyClick(host.bar->searchField(), Qt::Key_E);
    QVERIFY(host.bar->isSearching());

    QVERIFY(host.finished());
    QCOMPARE(finished.size(), 1); // the search for "n" never finished
    QCOMPARE(host.bar->matchCount(), 3);
    QCOMPARE(host.selectionStart(), (long long)(needles[1] + 6));
    QCOMPARE(host.bar->countText(), "2 de 3");
}

void TextFindBarTest::anEditDuringTheSearchDropsItsResult()
{
    Host host("x a a");
    host.placeCaret(1);
    host.search("a");
    QVERIFY(host.bar->isSearching());
    // Before the worker's answer arrives: it is for the text before this edit.
    host.view->buffer().replace(0, 0, "a ", true);
    QVERIFY(host.finished());
    QTRY_COMPARE(host.bar->matchCount(), 3);
    QCOMPARE(host.bar->match(0), (TextMatch {0, 1}));
    QCOMPARE(host.bar->match(2), (TextMatch {6, 7}));
    // The search that had not selected yet selects after the caret, which moved along.
    QCOMPARE(host.selectionStart(), 4);
    QCOMPARE(host.bar->countText(), "2 de 3");
}

// A view of its own window, closed and deleted with the bar open and a search running.
void TextFindBarTest::aViewDeletedWithTheBarOpen()
{
    JSONDocument document;
    document.applyRead(jsoncore::JSONContent(repeated("clave\n", 1000)));
    QUndoStack undoStack;
    auto *view = new JSONTextView(document, &undoStack, [] {});
    view->show();
    view->openFindBar();
    QTest::sendKeyEvent(
        QTest::Click, view->findBar()->searchField(), Qt::Key_unknown, "clave", Qt::NoModifier);
    QTRY_COMPARE(view->findBar()->matchCount(), 1000);
    QTRY_VERIFY(!view->highlights().empty());
    QTest::sendKeyEvent(
        QTest::Click, view->findBar()->searchField(), Qt::Key_unknown, "s", Qt::NoModifier);
    QVERIFY(view->findBar()->isSearching());
    delete view;
    QTest::qWait(50); // the stopped search's answer arrives at no one
}

void TextFindBarTest::switchesChangeTheMatches_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("switches"); // turned on after typing, in this order
    QTest::addColumn<Starts>("matches");

    QTest::newRow("none") << std::string("Name name") << "name" << QStringList {} << Starts {0, 5};
    QTest::newRow("full folding") << std::string("straße STRASSE") << "strasse" << QStringList {}
                                  << Starts {0, 8};
    QTest::newRow("match case") << std::string("Name name") << "name" << QStringList {"Mayúsculas"}
                                << Starts {5};
    QTest::newRow("whole word") << std::string("name names rename\nname") << "name"
                                << QStringList {"Palabra completa"} << Starts {0, 18};
    QTest::newRow("regular expression") << std::string("a1 b22\nc333") << "\\d+"
                                        << QStringList {"Expresión regular"} << Starts {1, 4, 8};
    QTest::newRow("expression per line")
        << std::string("ab\nab") << "b$|^a" << QStringList {"Expresión regular"}
        << Starts {0, 1, 3, 4};
    QTest::newRow("all three") << std::string("Cat cat cats") << "c.t"
                               << QStringList {"Expresión regular", "Mayúsculas",
                                      "Palabra completa"}
                               << Starts {4};
}

// A switch searches again at once; the matches then follow its rule.
void TextFindBarTest::switchesChangeTheMatches()
{
    QFETCH(std::string, text);
    QFETCH(QString, typed);
    QFETCH(QStringList, switches);
    QFETCH(Starts, matches);

    Host host(text);
    host.search(typed);
    QVERIFY(host.finished());
    for (const QString &title : switches) {
        QToolButton *button = host.button(title);
        QVERIFY(button);
        QVERIFY(button->isCheckable());
        QCOMPARE(button->text(), title);
        button->click();
        QVERIFY(button->isChecked());
        QVERIFY(host.finished());
    }
    Starts found;
    for (int i = 0; i < host.bar->matchCount(); ++i)
        found.push_back(host.bar->match(i).begin);
    QCOMPARE(found, matches);
}

// The field turns red, its tool tip says where the expression is wrong, the count says why, and
// neither the selection nor anything else moves; a valid expression puts everything back.
void TextFindBarTest::anInvalidExpressionOnlyMarksTheField()
{
    Host host("ab abb abbb");
    host.bar->open();
    host.bar->regularExpressionSwitch()->click();
    const QColor normal = host.bar->searchField()->palette().color(QPalette::Base);
    host.placeCaret(4);
    host.search("a(b");
    QVERIFY(host.finished());
    QVERIFY(host.bar->queryIsInvalid());
    const QColor marked = host.bar->searchField()->palette().color(QPalette::Base);
    QVERIFY(marked != normal);
    QVERIFY(marked.red() > marked.green() && marked.red() > marked.blue());
    QCOMPARE(host.bar->searchField()->toolTip(), "Expresión regular no válida (posición 3)");
    QCOMPARE(host.bar->countText(), "Expresión regular no válida");
    QCOMPARE(host.selectionStart(), -1);
    QCOMPARE(host.view->caretOffset(), 4u);
    QVERIFY(host.view->highlights().empty());
    host.press(Qt::Key_Return); // nothing to go to
    QCOMPARE(host.selectionStart(), -1);

    host.bar->searchField()->end(false);
    host.bar->searchField()->insert(")+");
    QVERIFY(host.finished());
    QVERIFY(!host.bar->queryIsInvalid());
    QCOMPARE(host.bar->searchField()->palette().color(QPalette::Base), normal);
    QVERIFY(host.bar->searchField()->toolTip().isEmpty());
    QCOMPARE(host.bar->searchField()->text(), "a(b)+");
    QCOMPARE(host.bar->countText(), "3 de 3"); // the first at or after the caret

    // Emptied after a wrong expression, the field is no longer marked.
    host.bar->searchField()->setText("a(b");
    QVERIFY(host.bar->queryIsInvalid());
    host.bar->searchField()->clear();
    QVERIFY(!host.bar->queryIsInvalid());
    QCOMPARE(host.bar->searchField()->palette().color(QPalette::Base), normal);
    QVERIFY(host.bar->searchField()->toolTip().isEmpty());
}

// Exponential backtracking over a long line: the search ends at the matcher's time limit, says
// so, and the window keeps answering meanwhile (the search is on a worker).
void TextFindBarTest::aPathologicalExpressionStopsAtTheTimeLimit()
{
    Host host("ab\n" + std::string(40, 'a') + "\n");
    host.bar->open();
    host.bar->regularExpressionSwitch()->click();
    host.search("(a+)+b");
    QVERIFY(host.bar->isSearching());
    QTest::keyClick(host.bar->searchField(), Qt::Key_End); // handled while it runs
    QVERIFY(host.finished());
    QCOMPARE(host.bar->countText(), "La búsqueda tardó demasiado");
    QCOMPARE(host.bar->matchCount(), 1); // the line before it
}

void TextFindBarTest::anEmptyQueryClearsTheHighlights()
{
    Host host("ab ab\nab");
    host.search("ab");
    QVERIFY(host.finished());
    QCOMPARE(host.highlightStarts(), (Starts {0, 3, 6}));
    host.bar->searchField()->clear();
    QVERIFY(host.finished());
    QVERIFY(host.view->highlights().empty());
    QCOMPARE(host.bar->matchCount(), 0);
    QVERIFY(host.bar->countText().isEmpty());
}

void TextFindBarTest::fieldAndButtonsHaveAccessibleNames_data()
{
    QTest::addColumn<QString>("toolTip"); // the button's; empty for the field
    QTest::addColumn<QString>("name");
    QTest::newRow("field") << QString() << QStringLiteral("Buscar");
    QTest::newRow("previous") << QStringLiteral("Anterior") << QStringLiteral("Anterior");
    QTest::newRow("next") << QStringLiteral("Siguiente") << QStringLiteral("Siguiente");
    QTest::newRow("close") << QStringLiteral("Cerrar") << QStringLiteral("Cerrar");
    for (const char *title :
        {"Mayúsculas", "Palabra completa", "Expresión regular", "Reemplazar", "Reemplazar todo"})
        QTest::newRow(title) << QString::fromUtf8(title) << QString::fromUtf8(title);
}

// A screen reader reads the name; a tool tip reaches it only as the description.
void TextFindBarTest::fieldAndButtonsHaveAccessibleNames()
{
    QFETCH(QString, toolTip);
    QFETCH(QString, name);
    Host host("[1]");
    host.bar->open();
    QWidget *widget = toolTip.isEmpty() ? static_cast<QWidget *>(host.bar->searchField())
                                        : host.button(toolTip);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(host.bar->searchField()->placeholderText(), "Buscar");
}

// A search and a "Reemplazar todo" are the window's tasks: "Cancelar" stops the search, which
// says so, and the replacement, which replaces nothing.
void TextFindBarTest::cancelInTheStatusBarStopsTheWork()
{
    std::string text = "[";
    text.append(repeated("\"name\",\n", 200'000)).append("0]");
    Host host(text);
    QVERIFY(host.loaded);
    RunningTasks tasks;
    host.bar->setTasks(&tasks);
    {
        test::PoolBlocker pool; // the search waits until cancelled
        host.search("name");
        const auto task = tasks.latest();
        QVERIFY(task);
        QCOMPARE(task->label(), QStringLiteral("Buscando…"));
        task->cancel();
    }
    QVERIFY(host.finished());
    QCOMPARE(host.bar->countText(), QStringLiteral("Búsqueda cancelada"));
    QVERIFY(tasks.isEmpty());

    host.bar->searchField()->clear();
    host.bar->searchField()->setText("name");
    QVERIFY(host.finished());
    QCOMPARE(host.bar->matchCount(), 200'000);
    QVERIFY(tasks.isEmpty());

    host.bar->openReplace();
    host.bar->replaceField()->setText("id");
    QSignalSpy done(host.bar, &TextFindBar::replaceFinished);
    {
        test::PoolBlocker pool;
        host.bar->replaceAll();
        const auto task = tasks.latest();
        QVERIFY(task);
        QCOMPARE(task->label(), QStringLiteral("Reemplazando…"));
        task->cancel();
    }
    QVERIFY(done.wait(20'000));
    QCOMPARE(done.last().at(0).value<std::size_t>(), std::size_t(0));
    QVERIFY(host.view->text().text() == text);
    QCOMPARE(host.undoStack.count(), 0);
    QCOMPARE(host.bar->countText(), QStringLiteral("Reemplazo cancelado"));
    QVERIFY(tasks.isEmpty());
}

void TextFindBarTest::replaceAllIsOneUndoStep_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<std::string>("replaced");

    QTest::newRow("literal") << std::string("{\"name\": \"name\"}") << "name" << QStringList {}
                             << "nombre" << std::string("{\"nombre\": \"nombre\"}");
    QTest::newRow("case-insensitive")
        << std::string("Name NAME name") << "name" << QStringList {} << "x" << std::string("x x x");
    QTest::newRow("match case") << std::string("Name NAME name") << "name"
                                << QStringList {"Mayúsculas"} << "x" << std::string("Name NAME x");
    QTest::newRow("whole word") << std::string("name names rename name") << "name"
                                << QStringList {"Palabra completa"} << "id"
                                << std::string("id names rename id");
    QTest::newRow("regular expression")
        << std::string("[1, 22, 333]") << "\\d+" << QStringList {"Expresión regular"} << "0"
        << std::string("[0, 0, 0]");
    QTest::newRow("regular expression with groups")
        << std::string("{\"a\": 1, \"b\": 2}") << "\"(\\w+)\": (\\d)"
        << QStringList {"Expresión regular"} << "\"$1\": [$2]"
        << std::string("{\"a\": [1], \"b\": [2]}");
    QTest::newRow("regular expression, case-insensitive")
        << std::string("Ab aB cd") << "a[b]" << QStringList {"Expresión regular"} << "z"
        << std::string("z z cd");
    QTest::newRow("longer and shorter, non-ASCII")
        << std::string("año a año") << "año" << QStringList {} << "ejercicio"
        << std::string("ejercicio a ejercicio");
    QTest::newRow("removed") << std::string("[1 , 2 , 3]") << " ," << QStringList {} << ","
                             << std::string("[1, 2, 3]");
    // The bytes between the matches stay as they were: the BOM and each line's own end.
    QTest::newRow("mixed line ends and a BOM")
        << std::string("\xEF\xBB\xBF{\"a\": 1,\r\n\"a2\": 2,\n\"b\": \"a\"\r\n}") << "a"
        << QStringList {} << "bb"
        << std::string("\xEF\xBB\xBF{\"bb\": 1,\r\n\"bb2\": 2,\n\"b\": \"bb\"\r\n}");
    QTest::newRow("no match") << std::string("[1]") << "zz" << QStringList {} << "y"
                              << std::string("[1]");
}

void TextFindBarTest::replaceAllIsOneUndoStep()
{
    QFETCH(std::string, text);
    QFETCH(QString, typed);
    QFETCH(QStringList, switches);
    QFETCH(QString, replacement);
    QFETCH(std::string, replaced);
    Host host(text);
    host.bar->openReplace();
    QVERIFY(host.bar->replaceRow()->isVisible());
    for (const QString &title : switches)
        host.button(title)->click();
    host.search(typed);
    QVERIFY(host.finished());
    host.bar->replaceField()->setText(replacement);
    QSignalSpy done(host.bar, &TextFindBar::replaceFinished);
    QTest::mouseClick(host.button("Reemplazar todo"), Qt::LeftButton);
    QVERIFY(done.wait(20'000));
    QCOMPARE(host.view->text().text(), replaced);
    if (replaced == text) {
        QCOMPARE(host.undoStack.count(), 0);
        return;
    }
    QCOMPARE(host.undoStack.count(), 1);
    QCOMPARE(host.undoStack.undoText(), "Reemplazar");
    host.undoStack.undo();
    QCOMPARE(host.view->text().text(), text);
    host.undoStack.redo();
    QCOMPARE(host.view->text().text(), replaced);
}

void TextFindBarTest::replaceReplacesTheCurrentMatchAndSteps()
{
    Host host("x1 x2\nx3");
    host.bar->openReplace();
    host.search("x");
    QVERIFY(host.finished());
    host.bar->replaceField()->setText("yy");
    QCOMPARE(host.selectionStart(), 0);

    // Each press replaces the selected match and selects the next, wrapping around.
    const struct
    {
        const char *text;
        long long selected;
    } steps[] = {
        {"yy1 x2\nx3", 4}, {"yy1 yy2\nx3", 8}, {"yy1 yy2\nyy3", -1}, // none left
    };
    for (const auto &step : steps) {
        QTest::mouseClick(host.button("Reemplazar"), Qt::LeftButton);
        QVERIFY(host.finished());
        QCOMPARE(host.view->text().text(), std::string(step.text));
        QCOMPARE(host.selectionStart(), step.selected);
    }
    QCOMPARE(host.undoStack.count(), 3);
    QCOMPARE(host.undoStack.undoText(), "Reemplazar");

    // Without a match selected, the first press only selects one; Enter in the field replaces.
    host.undoStack.undo();
    host.undoStack.undo();
    host.placeCaret(0);
    host.press(Qt::Key_Return);
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 4);
    QTest::keyClick(host.bar->replaceField(), Qt::Key_Return);
    QVERIFY(host.finished());
    QCOMPARE(host.view->text().text(), std::string("yy1 yy2\nx3"));

    // With an expression, the current match's own groups.
    host.button("Expresión regular")->click();
    host.bar->searchField()->setText("x(\\d)");
    QVERIFY(host.finished());
    QCOMPARE(host.selectionStart(), 8);
    host.bar->replaceField()->setText("<$1>");
    QTest::mouseClick(host.button("Reemplazar"), Qt::LeftButton);
    QVERIFY(host.finished());
    QCOMPARE(host.view->text().text(), std::string("yy1 yy2\n<3>"));
}

void TextFindBarTest::anInvalidExpressionOrReplacementReplacesNothing()
{
    const std::string text = "[\"(a\"]";
    Host host(text);
    host.bar->openReplace();
    host.button("Expresión regular")->click();
    host.search("(a");
    QVERIFY(host.bar->queryIsInvalid());
    host.bar->replaceField()->setText("b");
    QSignalSpy done(host.bar, &TextFindBar::replaceFinished);
    QTest::mouseClick(host.button("Reemplazar todo"), Qt::LeftButton);
    QTest::mouseClick(host.button("Reemplazar"), Qt::LeftButton);
    QVERIFY(!host.bar->isReplacing());
    QCOMPARE(host.view->text().text(), text);
    QCOMPARE(host.undoStack.count(), 0);
    QCOMPARE(host.bar->countText(), "Expresión regular no válida");

    // A reference to a group the expression lacks: the replace field says where.
    host.bar->searchField()->setText("(a)");
    QVERIFY(host.finished());
    host.bar->replaceField()->setText("x$2");
    QTest::mouseClick(host.button("Reemplazar todo"), Qt::LeftButton);
    QTest::mouseClick(host.button("Reemplazar"), Qt::LeftButton);
    QVERIFY(!host.bar->isReplacing());
    QCOMPARE(host.view->text().text(), text);
    QCOMPARE(host.undoStack.count(), 0);
    QCOMPARE(host.bar->replaceField()->toolTip(), "Reemplazo no válido (posición 1)");
    host.bar->replaceField()->setText("x$1");
    QTest::mouseClick(host.button("Reemplazar todo"), Qt::LeftButton);
    QVERIFY(done.wait(20'000));
    QCOMPARE(host.view->text().text(), std::string("[\"(xa\"]"));
    QVERIFY(host.bar->replaceField()->toolTip().isEmpty());
}

void TextFindBarTest::textTypedDuringReplaceAllIsKept()
{
    // Large enough for the replacement to be built on a worker while the typing lands.
    std::string text = "[";
    text.append(repeated("\"name\",\n", 200'000)).append("0]");
    Host host(text);
    QVERIFY(host.loaded);
    host.bar->openReplace();
    host.search("name");
    QVERIFY(host.finished());
    host.bar->replaceField()->setText("id");
    QSignalSpy done(host.bar, &TextFindBar::replaceFinished);
    host.bar->replaceAll();
    QVERIFY(host.bar->isReplacing());
    // Typed before the worker's result can arrive: the replacement is made again over it.
    host.view->replaceRange(1, 1, "\"name\", ", "Escritura");
    QVERIFY(done.wait(20'000));
    QCOMPARE(done.last().at(0).value<std::size_t>(), std::size_t(200'001));
    std::string expected = "[\"id\", ";
    expected.append(repeated("\"id\",\n", 200'000)).append("0]");
    QVERIFY(host.view->text().text() == expected);
    QCOMPARE(host.undoStack.count(), 2);
    host.undoStack.undo();
    std::string typed = "[\"name\", ";
    typed.append(text, 1);
    QVERIFY(host.view->text().text() == typed);
}

void TextFindBarTest::repeatSearchWithTheBarClosed()
{
    Host host("x1 x2\nx3");
    // No search yet: F3 opens the bar.
    host.view->findNext();
    QVERIFY(host.bar->isVisible());
    host.search("x");
    QVERIFY(host.finished());
    host.bar->dismiss();
    QVERIFY(host.bar->isHidden());

    const struct
    {
        int direction;
        long long selected;
    } steps[] = {{1, 3}, {1, 6}, {1, 0}, {-1, 6}, {-1, 3}};
    for (const auto &step : steps) {
        step.direction > 0 ? host.view->findNext() : host.view->findPrevious();
        QTRY_COMPARE(host.selectionStart(), step.selected);
        QCOMPARE(host.selectionLength(), std::size_t(1));
    }
    QVERIFY(host.bar->isHidden());

    // An edit while closed is searched before the next step.
    host.view->replaceRange(0, 0, "x0 ", "Escritura");
    host.placeCaret(1);
    host.view->findNext();
    QTRY_COMPARE(host.selectionStart(), 3);
    host.view->findPrevious();
    QTRY_COMPARE(host.selectionStart(), 0);
    host.view->findPrevious();
    QTRY_COMPARE(host.selectionStart(), 9); // wraps to the last
    QVERIFY(host.bar->isHidden());
}

QTEST_MAIN(TextFindBarTest)
#include "TextFindBarTest.moc"
