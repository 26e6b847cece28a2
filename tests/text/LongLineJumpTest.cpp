#include "document/JSONDocument.h"
#include "text/JSONTextView.h"
#include "text/TextFindBar.h"
#include "text/TextStyle.h"
#include "text/store/LineCells.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParser.h>

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QUndoStack>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TextTestSupport.h"

// Jumps further along a long line than the view counts on the GUI thread: the place is shown at
// once, and once the worker is done the cells, the caret's column and the colours are those of a
// count from the line's start.

using namespace corvid;
using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<corvid::TokenKind>)

namespace {

struct Fixture
{
    explicit Fixture(const std::string &text)
    {
        document.applyRead(jsoncore::JSONContent(text));
        view = std::make_unique<JSONTextView>(document, &stack, [] {});
        view->resize(500, 300);
        view->show();
        exposed = QTest::qWaitForWindowExposed(view.get());
    }

    JSONDocument document;
    QUndoStack stack;
    std::unique_ptr<JSONTextView> view;
    bool exposed = false;
};

// `unit` repeated well past farScan between `head` and `tail`; `far` is where the last unit starts.
struct LongLine
{
    std::string text;
    std::size_t far = 0;
};

LongLine longLine(const std::string &head, const std::string &unit, const std::string &tail)
{
    LongLine line {head, 0};
    while (line.text.size() < JSONTextView::farScan + (1u << 20))
        line.text += unit;
    line.far = line.text.size() - unit.size();
    line.text += tail;
    return line;
}

// `text` with `what` put in at `at` (std::string::insert with a literal trips g++ 12's -Wrestrict).
std::string inserted(const std::string &text, std::size_t at, std::string_view what)
{
    std::string out;
    out.reserve(text.size() + what.size());
    out.append(text, 0, at).append(what).append(text, at);
    return out;
}

// Where the view should draw the character at `offset`: its cells counted from the line's start.
int expectedLeft(const JSONTextView &view, std::size_t offset)
{
    const TextSnapshot &text = view.text();
    LineCells fresh;
    const std::size_t cells = fresh.cellsBefore(text, text.lineStart(text.lineOf(offset)), offset);
    const double x = (double(cells) - double(view.firstVisibleCell())) * view.cellWidth();
    return JSONTextView::horizontalInset + int(std::llround(x));
}

// The caret's line and column as counted from the start (the texts here have one code point
// per cluster).
LineColumn expectedCaret(const JSONTextView &view)
{
    const std::string text = view.text().text(0, view.caretOffset());
    qint64 line = 1, column = 1;
    for (const char c : text) {
        if (c == '\n')
            line += 1, column = 1;
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++column;
    }
    return {line, column};
}

bool hasColour(const JSONTextView &view, TokenKind kind)
{
    const QColor colour = tokenColour(kind, view.palette());
    const auto formats = view.displayedFormats(0);
    return std::any_of(formats.begin(), formats.end(),
        [&](const QTextLayout::FormatRange &r) { return r.format.foreground().color() == colour; });
}

const std::vector<TokenKind> allKinds {TokenKind::key, TokenKind::string, TokenKind::number,
    TokenKind::boolean, TokenKind::null, TokenKind::punctuation};

bool shownExactly(const JSONTextView &view, std::size_t offset)
{
    const QRect rect = view.characterRect(offset);
    return view.viewport()->rect().contains(rect.center())
        && rect.left() == expectedLeft(view, offset);
}

} // namespace

class LongLineJumpTest : public QObject
{
    Q_OBJECT

private slots:
    void shownAtOnceThenCountedAndColoured_data();
    void shownAtOnceThenCountedAndColoured();
    void editsDuringAndAfterTheJump();
    void jumpsCancelledByOthersAndByTheViewGoing();
    void findSelectsAFarMatch();
    void scrolledFarAlongTheLine();
    void parseErrorFarAlongTheLine();
};

void LongLineJumpTest::shownAtOnceThenCountedAndColoured_data()
{
    QTest::addColumn<std::string>("head");
    QTest::addColumn<std::string>("unit");
    QTest::addColumn<std::string>("tail");
    // Shown about the place (the line's last stretch), the others not.
    QTest::addColumn<std::vector<TokenKind>>("kinds");
    // Plain at first unless the line's first paint coloured it all: a string open at the left
    // edge is read to its end there, to tell a key from a string.
    QTest::addColumn<bool>("plainAtFirst");
    const std::vector<TokenKind> values {
        TokenKind::number, TokenKind::boolean, TokenKind::null, TokenKind::punctuation};
    QTest::newRow("ASCII: the estimate is exact") << "["s
                                                  << "1, true, null, "s
                                                  << "0]"s << values << true;
    QTest::newRow("inside a string that began at the line's start")
        << "[\""s
        << "1 true null "s
        << "\"]"s << std::vector {TokenKind::string, TokenKind::punctuation} << false;
    QTest::newRow("a key whose colon comes after the place")
        << "{\""s
        << "ab "s
        << "\": 1}"s << std::vector {TokenKind::key, TokenKind::number, TokenKind::punctuation}
        << false;
    QTest::newRow("tabs and wide characters: the estimate is off")
        << "["s
        << "\"\t\u4E2D\", 1, "s
        << "0]"s << std::vector {TokenKind::string, TokenKind::number, TokenKind::punctuation}
        << true;
}

void LongLineJumpTest::shownAtOnceThenCountedAndColoured()
{
    QFETCH(std::string, head);
    QFETCH(std::string, unit);
    QFETCH(std::string, tail);
    QFETCH(std::vector<TokenKind>, kinds);
    QFETCH(bool, plainAtFirst);
    const LongLine line = longLine(head, unit, tail);
    Fixture f(line.text);
    QVERIFY(f.exposed);
    QTRY_VERIFY(!f.view->isLoading());

    f.view->goTo(TextLocation {.offset = line.far});
    QCOMPARE(f.view->caretOffset(), line.far);
    // At once: the place on screen, drawn plain while the worker counts and colours.
    QVERIFY(f.view->isCatchingUp());
    const QRect shown = f.view->characterRect(line.far);
    QVERIFY(f.view->viewport()->rect().contains(shown.center()));
    QVERIFY(!f.view->grab().isNull());
    const auto expectColours = [&](bool plain) {
        for (const TokenKind kind : allKinds) {
            const bool wanted = std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
            if (hasColour(*f.view, kind) != (wanted && !plain))
                return false;
        }
        return true;
    };
    QVERIFY(expectColours(plainAtFirst));

    QTRY_VERIFY(!f.view->isCatchingUp());
    // Nothing moved on screen, and the cells are the exact count now.
    QCOMPARE(f.view->characterRect(line.far), shown);
    QVERIFY(shownExactly(*f.view, line.far));
    QVERIFY(expectColours(false));
    QTRY_COMPARE(f.view->caret(), expectedCaret(*f.view));
}

// Typed at the place while the worker counts, a program's edit before the place, typing after it
// settled, and an undo: the cells and the column stay those of a count from the start.
void LongLineJumpTest::editsDuringAndAfterTheJump()
{
    const LongLine line = longLine("[", "\"\t\u4E2D\", 1, ", "0]");
    Fixture f(line.text);
    QTRY_VERIFY(!f.view->isLoading());
    std::string expected = line.text;

    f.view->goTo(TextLocation {.offset = line.far});
    QVERIFY(f.view->isCatchingUp());
    QTest::keyClicks(f.view.get(), "Q");
    expected = inserted(expected, line.far, "Q");
    f.view->buffer().replace(1, 0, "\t\u4E2D", true);
    expected = inserted(expected, 1, "\t\u4E2D");
    QCOMPARE(f.view->text().text(), expected);
    const std::size_t caret = line.far + 1 + 4;
    QCOMPARE(f.view->caretOffset(), caret);

    QTRY_VERIFY(!f.view->isCatchingUp());
    QVERIFY(shownExactly(*f.view, caret));
    QTRY_COMPARE(f.view->caret(), expectedCaret(*f.view));

    QTest::keyClicks(f.view.get(), "Z");
    expected = inserted(expected, caret, "Z");
    QCOMPARE(f.view->text().text(), expected);
    QVERIFY(shownExactly(*f.view, caret + 1));
    QTRY_COMPARE(f.view->caret(), expectedCaret(*f.view));

    f.stack.undo();
    expected.erase(caret, 1);
    QCOMPARE(f.view->text().text(), expected);
    QTRY_VERIFY(!f.view->isCatchingUp());
    QVERIFY(shownExactly(*f.view, f.view->caretOffset()));
    QTRY_COMPARE(f.view->caret(), expectedCaret(*f.view));
}

void LongLineJumpTest::jumpsCancelledByOthersAndByTheViewGoing()
{
    const LongLine line = longLine("[", "\"\t\u4E2D\", 1, ", "0]");
    {
        // Gone while its worker counts: the result has nowhere to go.
        Fixture f(line.text);
        QTRY_VERIFY(!f.view->isLoading());
        f.view->goTo(TextLocation {.offset = line.far});
        QVERIFY(f.view->isCatchingUp());
        f.view.reset();
    }
    {
        // The whole text replaced while a jump is counted.
        Fixture f(line.text);
        QTRY_VERIFY(!f.view->isLoading());
        f.view->goTo(TextLocation {.offset = line.far});
        QVERIFY(f.view->isCatchingUp());
        f.view->buffer().replaceAll(std::string_view("[1, 2]"));
        QTRY_VERIFY(!f.view->isCatchingUp());
        QCOMPARE(f.view->text().text(), "[1, 2]"s);
        QVERIFY(f.view->caretOffset() <= 6u);
        QVERIFY(shownExactly(*f.view, f.view->caretOffset()));
        QTRY_COMPARE(f.view->caret(), expectedCaret(*f.view));
    }
    // Each jump replaces the last before its worker is done; the last one is counted.
    Fixture f(line.text);
    QTRY_VERIFY(!f.view->isLoading());
    const std::size_t middle = line.far - line.far / 3 / 11 * 11;
    f.view->goTo(TextLocation {.offset = line.far});
    f.view->goTo(TextLocation {.offset = 5});
    f.view->goTo(TextLocation {.offset = middle});
    QCOMPARE(f.view->caretOffset(), middle);
    QTRY_VERIFY(!f.view->isCatchingUp());
    QVERIFY(shownExactly(*f.view, middle));
    QTRY_COMPARE(f.view->caret(), expectedCaret(*f.view));
}

// The find bar's match at the far end: both ends of the selection shown at once, and exact once
// counted, without moving.
void LongLineJumpTest::findSelectsAFarMatch()
{
    const LongLine line = longLine("[", "\"\t\u4E2D\", 1, ", "\"Z\u4E2DQ\"]");
    Fixture f(line.text);
    QTRY_VERIFY(!f.view->isLoading());
    TextFindBar *bar = f.view->findBar();
    bar->open();
    QTest::sendKeyEvent(QTest::Click, bar->searchField(), Qt::Key_unknown,
        QStringLiteral("Z\u4E2DQ"), Qt::NoModifier);
    const std::size_t match = line.text.size() - 7;
    QTRY_COMPARE(f.view->caretOffset(), match + 5);
    QCOMPARE(f.view->anchorOffset(), match);
    const QRect start = f.view->characterRect(match);
    const QRect end = f.view->characterRect(match + 5);
    QVERIFY(f.view->viewport()->rect().contains(start.center()));
    QVERIFY(f.view->viewport()->rect().contains(end.center()));
    // Four cells apart ("Z", the wide one, "Q"), each end counted from the match's start.
    QVERIFY(std::abs(end.left() - start.left() - 4 * f.view->cellWidth()) <= 1);
    QTRY_VERIFY(!f.view->isCatchingUp());
    QCOMPARE(f.view->characterRect(match), start);
    QVERIFY(shownExactly(*f.view, match));
    QVERIFY(shownExactly(*f.view, match + 5));
    QTRY_COMPARE(f.view->caret(), expectedCaret(*f.view));
}

// The scroll bar taken far past what is counted: drawn at once, and the same characters in the
// same places once counted, the scroll bar moved by the estimate's error.
void LongLineJumpTest::scrolledFarAlongTheLine()
{
    const LongLine line = longLine("[", "\"\t\u4E2D\", 1, ", "0]");
    Fixture f(line.text);
    QTRY_VERIFY(!f.view->isLoading());
    f.view->clearFocus(); // no caret in the picture
    QScrollBar *bar = f.view->horizontalScrollBar();
    QTRY_VERIFY(bar->maximum() > int(line.far));
    bar->setValue(int(line.far));
    QVERIFY(!f.view->viewport()->grab().isNull());
    QVERIFY(f.view->isCatchingUp());
    const std::size_t shown = f.view->offsetAt(QPoint(200, 20));
    const QRect rect = f.view->characterRect(shown);
    QTRY_VERIFY(!f.view->isCatchingUp());
    QCOMPARE(f.view->characterRect(shown), rect);
    QVERIFY(shownExactly(*f.view, shown));
    QCOMPARE(f.view->offsetAt(QPoint(200, 20)), shown);
    QVERIFY(bar->value() > int(line.far)); // tabs and wide characters: more cells than bytes
}

// The parse error at the end of a long line: marked and reached by its offset.
void LongLineJumpTest::parseErrorFarAlongTheLine()
{
    LongLine line = longLine("[", "1, ", "");
    line.text.append(std::string_view("x]"));
    const auto parsed = jsoncore::JSONParser::parse(line.text);
    QVERIFY(!parsed);
    const jsoncore::JSONParseError &error = parsed.error();
    QCOMPARE(std::size_t(error.offset), line.text.size() - 2);
    Fixture f(line.text);
    QTRY_VERIFY(!f.view->isLoading());
    f.view->showParseError(error);
    QVERIFY(f.view->errorMark());
    QCOMPARE(f.view->errorMark()->first, std::size_t(error.offset));
    QCOMPARE(f.view->errorMark()->second, std::size_t(error.offset) + 1);
    f.view->goTo(TextLocation {
        .line = error.line, .column = error.column, .offset = std::size_t(error.offset)});
    QCOMPARE(f.view->caretOffset(), std::size_t(error.offset));
    QTRY_VERIFY(!f.view->isCatchingUp());
    QVERIFY(shownExactly(*f.view, f.view->caretOffset()));
    QTRY_COMPARE(f.view->caret(), (LineColumn {error.line, error.column}));
}

QTEST_MAIN(LongLineJumpTest)
#include "LongLineJumpTest.moc"
