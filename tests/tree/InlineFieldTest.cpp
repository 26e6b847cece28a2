// InlineField: one report per field whatever ends it, invalid text reported as a cancel, the
// exact text back, and its sizes.
#include "tree/InlineField.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include "TreeTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::NodeKind;

// Lets a kind be a column of test data, which QTest stores by its meta type. It must stand outside
// any namespace.
Q_DECLARE_METATYPE(std::optional<NodeKind>)

namespace {

// A window holding a field and a second widget that focus can move to.
struct Harness
{
    Harness(std::optional<NodeKind> kind, const QString &text)
    {
        auto *layout = new QVBoxLayout(&window);
        // The window owns both widgets as their parent, so the harness keeps plain pointers and
        // deletes neither.
        field = new InlineField(kind, text, &window);
        other = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        // Both callbacks hold the address of this harness, so it must stay where it was built for
        // as long as the field can report.
        field->setOnCommit([this](const QString &t) { commits << t; });
        field->setOnCancel([this] { ++cancels; });
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // Commits and cancels together, so that zero means the field has not ended in either way.
    int reports() const { return int(commits.size()) + cancels; }
    // The first character typed replaces the selection. An empty text types nothing and leaves the
    // old one selected, so a caller that wants an empty field must delete it itself.
    void replaceText(const QString &text)
    {
        field->selectAll();
        typeText(field, text);
    }

    // Before the window, so that they outlive it: closing the window takes focus from a field
    // still open, which then reports.
    QStringList commits;
    int cancels = 0;
    QWidget window;
    InlineField *field = nullptr;
    QLineEdit *other = nullptr;
};

} // namespace

class InlineFieldTest : public QObject
{
    Q_OBJECT

private slots:
    void takesFocusWhenShown();
    // QTest does not run a slot ending in _data as a test: it calls it first to fill the rows,
    // then runs the slot of the same name once for each row.
    void validity_data();
    void validity();
    void endings_data();
    void endings();
    void tabWithHandlerFinishesThenRuns();
    void tabWithoutHandlerMovesFocusAndFinishes();
    void escapeAfterTypingCancels();
    void untouchedTextComesBackExactly_data();
    void untouchedTextComesBackExactly();
    void editedTextKeepsItsLineEnds();
    void stringFieldGrowsToEightLines();
    void widthIsBounded();
};

void InlineFieldTest::takesFocusWhenShown()
{
    Harness harness(NodeKind::number, QStringLiteral("1"));
    // Focus arrives through the event loop, after the constructor may have returned, so the test
    // waits for it.
    QTRY_VERIFY(harness.field->hasFocus());
    // Being shown and gaining focus must not count as an ending.
    QCOMPARE(harness.reports(), 0);
}

void InlineFieldTest::validity_data()
{
    QTest::addColumn<std::optional<NodeKind>>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // A field without a kind edits a key, and even the empty key is valid.
    QTest::newRow("key: anything") << std::optional<NodeKind>() << "" << true;
    QTest::newRow("string: anything") << std::optional(NodeKind::string) << "1 x \"" << true;
    QTest::newRow("number") << std::optional(NodeKind::number) << "-1.5e3" << true;
    QTest::newRow("number with a letter") << std::optional(NodeKind::number) << "12a" << false;
    // Numbers follow the JSON grammar, which allows no digit after a leading zero.
    QTest::newRow("number with a leading zero") << std::optional(NodeKind::number) << "01" << false;
    QTest::newRow("empty number") << std::optional(NodeKind::number) << "" << false;
    QTest::newRow("bool") << std::optional(NodeKind::bool_) << "false" << true;
    QTest::newRow("bool in capitals") << std::optional(NodeKind::bool_) << "True" << false;
    // For null the only valid text is the empty one; the word itself is rejected.
    QTest::newRow("null: empty") << std::optional(NodeKind::null) << "" << true;
    QTest::newRow("null: text") << std::optional(NodeKind::null) << "null" << false;
}

void InlineFieldTest::validity()
{
    QFETCH(std::optional<NodeKind>, kind);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // Valid as given, and again once typed.
    Harness given(kind, text);
    QCOMPARE(given.field->isValid(), valid);
    // Starts from a text that no row expects, so a field that ignored the typing would fail the
    // comparison of its text.
    Harness typed(kind, QStringLiteral("zz"));
    typed.replaceText(text);
    // Nothing was typed, so the starting text is still selected and one Backspace removes it all.
    if (text.isEmpty())
        QTest::keyClick(typed.field, Qt::Key_Backspace);
    QCOMPARE(typed.field->text(), text);
    QCOMPARE(typed.field->isValid(), valid);
}

void InlineFieldTest::endings_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("ending");
    QTest::addColumn<QStringList>("commits");
    QTest::addColumn<int>("cancels");

    // The test switches on the bare numbers 0 to 3, so a change in this order must be made there
    // too.
    enum { returnKey, focusLoss, returnThenFocusLoss, escapeThenReturn };
    const QStringList none;
    QTest::newRow("Return commits") << "42" << int(returnKey) << QStringList {"42"} << 0;
    QTest::newRow("focus loss commits") << "42" << int(focusLoss) << QStringList {"42"} << 0;
    // Return has already finished the field when focus leaves, so the second ending must add no
    // report.
    QTest::newRow("Return then focus loss: once")
        << "42" << int(returnThenFocusLoss) << QStringList {"42"} << 0;
    QTest::newRow("Escape then Return: once") << "42" << int(escapeThenReturn) << none << 1;
    QTest::newRow("invalid number on Return: cancel") << "4x" << int(returnKey) << none << 1;
    QTest::newRow("invalid number on focus loss: cancel") << "4x" << int(focusLoss) << none << 1;
}

void InlineFieldTest::endings()
{
    QFETCH(QString, typed);
    QFETCH(int, ending);
    QFETCH(QStringList, commits);
    QFETCH(int, cancels);

    Harness harness(NodeKind::number, QStringLiteral("1"));
    // The field must have focus before it can lose it; without this wait the focus loss rows could
    // end with no report.
    QTRY_VERIFY(harness.field->hasFocus());
    harness.replaceText(typed);
    switch (ending) {
    case 0:
        QTest::keyClick(harness.field, Qt::Key_Return);
        break;
    case 1:
        harness.other->setFocus(Qt::MouseFocusReason);
        break;
    case 2:
        QTest::keyClick(harness.field, Qt::Key_Return);
        harness.other->setFocus(Qt::MouseFocusReason);
        break;
    case 3:
        // Escape finishes the field as a cancel, and the Return after it must not turn that into a
        // commit.
        QTest::keyClick(harness.field, Qt::Key_Escape);
        QTest::keyClick(harness.field, Qt::Key_Return);
        break;
    }
    QCOMPARE(harness.commits, commits);
    QCOMPARE(harness.cancels, cancels);
    // A cancelled field is finished just as a committed one is.
    QVERIFY(harness.field->isFinished());
}

void InlineFieldTest::tabWithHandlerFinishesThenRuns()
{
    Harness harness(std::nullopt, QStringLiteral("clave"));
    QStringList order;
    // Takes the place of the harness's own callback, so that commit and tab land in one list and
    // their order can be compared.
    harness.field->setOnCommit([&](const QString &t) { order << "commit " + t; });
    harness.field->setOnTab([&] { order << QStringLiteral("tab"); });
    QTRY_VERIFY(harness.field->hasFocus());
    harness.replaceText(QStringLiteral("nombre"));
    QTest::keyClick(harness.field, Qt::Key_Tab);
    QCOMPARE(order, (QStringList {"commit nombre", "tab"}));
    // The key press was consumed: focus did not move on.
    QVERIFY(harness.field->hasFocus());
}

void InlineFieldTest::tabWithoutHandlerMovesFocusAndFinishes()
{
    Harness harness(std::nullopt, QStringLiteral("clave"));
    QTRY_VERIFY(harness.field->hasFocus());
    harness.replaceText(QStringLiteral("nombre"));
    // With no handler the key keeps its usual meaning: focus moves to the next widget, and it is
    // that loss of focus which commits.
    QTest::keyClick(harness.field, Qt::Key_Tab);
    QTRY_VERIFY(harness.other->hasFocus());
    QCOMPARE(harness.commits, QStringList {"nombre"});
    QCOMPARE(harness.cancels, 0);
}

void InlineFieldTest::escapeAfterTypingCancels()
{
    Harness harness(std::nullopt, QStringLiteral("a"));
    QTRY_VERIFY(harness.field->hasFocus());
    harness.replaceText(QStringLiteral("cambiado"));
    QTest::keyClick(harness.field, Qt::Key_Escape);
    // Losing focus after the cancel must not commit the typed text.
    harness.other->setFocus(Qt::MouseFocusReason);
    QCOMPARE(harness.commits, QStringList {});
    QCOMPARE(harness.cancels, 1);
}

void InlineFieldTest::untouchedTextComesBackExactly_data()
{
    // Several rows hold characters that a Qt text document does not give back as they were: its
    // plain text turns U+2028 and U+2029 into line feeds and a no-break space into a space.
    QTest::addColumn<QString>("text");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb");
    QTest::newRow("lone CR") << QStringLiteral("a\rb");
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b");
    QTest::newRow("no-break space") << QStringLiteral("a\u00a0b");
    QTest::newRow("trailing line feed") << QStringLiteral("a\n");
    QTest::newRow("emoji and accents") << QStringLiteral("ñ😀e\u0301");
}

void InlineFieldTest::untouchedTextComesBackExactly()
{
    QFETCH(QString, text);
    Harness harness(NodeKind::string, text);
    QCOMPARE(harness.field->text(), text);
    // Plain Return commits in a string field too, although it can show several lines.
    QTest::keyClick(harness.field, Qt::Key_Return);
    QCOMPARE(harness.commits, QStringList {text});
}

void InlineFieldTest::editedTextKeepsItsLineEnds()
{
    Harness harness(NodeKind::string, QStringLiteral("uno\r\ndos\rtres\u00a0"));
    QTRY_VERIFY(harness.field->hasFocus());
    // Typing at the end must leave the rest alone: the CR LF after the first word, the lone CR
    // after the second and the no-break space before the new character.
    harness.field->moveCursor(QTextCursor::End);
    typeText(harness.field, QStringLiteral("!"));
    QCOMPARE(harness.field->text(), QStringLiteral("uno\r\ndos\rtres\u00a0!"));
}

void InlineFieldTest::stringFieldGrowsToEightLines()
{
    Harness harness(NodeKind::string, QString());
    // The width is fixed first because the height depends on where the text wraps. With no text
    // yet, the height measured next is that of one line.
    harness.field->resize(200, harness.field->preferredHeight());
    const int oneLine = harness.field->preferredHeight();
    harness.replaceText(QStringLiteral("palabra ").repeated(12));
    QTRY_VERIFY(harness.field->preferredHeight() > oneLine);
    harness.replaceText(QStringLiteral("palabra ").repeated(400));
    const int most = harness.field->preferredHeight();
    const int lineHeight = harness.field->fontMetrics().lineSpacing();
    // Subtracting the height of one line cancels whatever the field adds around its text, so eight
    // lines at most leave exactly seven line heights.
    QCOMPARE(most - oneLine, 7 * lineHeight);

    // Other fields stay one line high, however long the text.
    Harness number(NodeKind::number, QStringLiteral("1").repeated(400));
    // At this width 400 digits would need many lines if the field wrapped them.
    number.field->resize(200, number.field->height());
    QCOMPARE(number.field->preferredHeight(), oneLine);
    QVERIFY(!number.field->isMultiline());
}

void InlineFieldTest::widthIsBounded()
{
    Harness harness(std::nullopt, QStringLiteral("k"));
    // The limits, in pixels, are set on the widget itself, so a layout keeps to them even for a
    // key of one letter.
    QCOMPARE(harness.field->minimumWidth(), 120);
    QCOMPARE(harness.field->maximumWidth(), 520);
}

// The class with Q_OBJECT is defined in a source file, not a header, so its moc file has to be
// included after it.
QTEST_MAIN(InlineFieldTest)
#include "InlineFieldTest.moc"
