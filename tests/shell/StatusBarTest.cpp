// StatusBar: what it shows in each state of the document, the validator and the selection, and
// that it follows changes by itself.

#include "shell/StatusBar.h"

#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "document/TextValidator.h"
#include "shell/EditorModel.h"
#include "shell/TaskIndicator.h"
#include "tree/TreeEditor.h"

#include <jsoncore/JSONParser.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <chrono>
#include <string>

#include "../document/DocumentTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::JSONStyle;

namespace {

// A window's model and its status bar over a document opened from `file`.
struct Bar
{
    // The document, model and bar are members, so they are already built when this body runs: the
    // file and the undo stack reach a bar that exists already.
    explicit Bar(const std::string &file, EditorMode opening = EditorMode::tree)
    {
        // Stored before the file is read, since it decides how the document opens. A file that
        // does not parse opens in text mode even with the default argument, as
        // invalidFileInTextMode checks.
        if (opening == EditorMode::text)
            preferences.store.setString(QStringLiteral("initialMode"), QStringLiteral("text"));
        document.applyRead(contentOf(file));
        model.setUndoStack(&undo);
        // Gives the tree its selection, the root, so a Bar in tree mode starts with the path "$".
        model.tree().reload();
    }

    // Waits for the verdict on `text`, which may follow another verdict.
    bool validated(std::string text)
    {
        // The same text is parsed here directly to know the exact state to wait for: the node
        // count if it parses, the error if not. Waiting for just any verdict could stop at an
        // earlier one.
        auto parsed = jsoncore::JSONParser::parse(text);
        const auto expected = parsed ? TextValidator::State::valid(parsed->nodeCount())
                                     : TextValidator::State::invalid(parsed.error());
        // The text goes straight to the validator and the document keeps what it opened with, so a
        // Bar over "[]" can show another text's count. The lambda holds its own copy, as it may
        // run later.
        model.validator().validate(
            std::chrono::milliseconds(0), [text] { return test::imageOf(text); });
        return QTest::qWaitFor([&] { return model.validator().state() == expected; }, 10'000);
    }

    // True means only that the model stopped being busy within ten seconds, not that the text
    // changed; callers check the result themselves.
    bool reformatted(JSONStyle style)
    {
        model.reformat(style);
        return QTest::qWaitFor([this] { return !model.isBusy(); }, 10'000);
    }

    // The tree is dereferenced unchecked, so call this only on a document that has one, as after
    // opening valid JSON. Call it again after an edit rather than keeping the reference.
    const jsoncore::JSONTree &tree() const { return *document.content().tree(); }

    // The order matters: members are built downwards and destroyed upwards. The bar refers to the
    // model, and the model to the document and the undo stack, so each goes before what it uses,
    // and the preferences last.
    ScopedPreferences preferences;
    JSONDocument document;
    QUndoStack undo;
    EditorModel model {document};
    StatusBar bar {model};
};

// The text of an array of that many zeros. The array is a node too, so arrayOf(110) counts 111
// nodes; zero elements give "[]".
std::string arrayOf(int elements)
{
    std::string text = "[";
    for (int i = 0; i < elements; ++i)
        text += i ? ",0" : "0";
    return text + "]";
}

} // namespace

// QTest runs the private slots in the order declared here, and styleNames_data only supplies rows
// to styleNames. Each test builds its own model and bar, so none depends on what an earlier one
// left.
class StatusBarTest : public QObject
{
    Q_OBJECT

private slots:
    void newDocument();
    void longWorkShowsWithCancelar();
    void invalidFileInTextMode();
    void errorButtonGoesToTheError();
    void validTextCountsItsValues();
    void treeModeIgnoresTheValidator();
    void styleNames_data();
    void styleNames();
    void pathFollowsTheSelection();
    void detachedSelectionHasNoPath();
    void longPathIsCutAtItsStart();
    void countDigitsHaveEqualWidth();
    void coloursFollowThePalette();
    void caretInTextModeOnly();
};

void StatusBarTest::newDocument()
{
    // Built by hand instead of with Bar, which reloads the tree at once: the empty path before the
    // first reload would go unseen.
    ScopedPreferences preferences;
    JSONDocument document;
    EditorModel model(document);
    StatusBar bar(model);
    QCOMPARE(bar.verdictText(), QStringLiteral("JSON válido"));
    QVERIFY(!bar.isVerdictButton());
    // The root alone counts as one node, and the word stays plural even then.
    QCOMPARE(bar.countText(), QStringLiteral("1 nodos"));
    QCOMPARE(bar.styleText(), QStringLiteral("Formato: 2 espacios"));
    QCOMPARE(bar.pathText(), QString());

    model.tree().reload(); // selects the root
    QCOMPARE(bar.pathText(), QStringLiteral("$"));
}

// The literal "tru" is cut short, so the file cannot open as a tree and text mode is chosen
// without being asked for.
void StatusBarTest::invalidFileInTextMode()
{
    const std::string text = "{\"a\": tru}";
    Bar bar(text);
    QCOMPARE(bar.document.mode(), EditorMode::text);
    // Opening the file alone gives no verdict: until the validator has answered, the bar claims
    // neither an error nor a count.
    QCOMPARE(bar.bar.verdictText(), QStringLiteral("Sin validar"));
    QVERIFY(!bar.bar.isVerdictButton());
    QCOMPARE(bar.bar.countText(), QString());

    QVERIFY(bar.validated(text));
    QVERIFY(bar.bar.isVerdictButton());
    // The expected message comes from the parser itself, so a rewording there does not break this
    // test.
    const auto error = jsoncore::JSONParser::parse(text).error();
    QCOMPARE(bar.bar.verdictText(), QString::fromStdString(error.errorDescription()));
    QCOMPARE(bar.bar.countText(), QString());
    QCOMPARE(bar.bar.pathText(), QString());
    auto *button = bar.bar.findChild<QToolButton *>(QStringLiteral("errorButton"));
    QVERIFY(button);
    // The verdict has two widgets, a label and a button, and one of them is hidden at a time. The
    // checks use isHidden() because the bar is never shown here, and isVisible() would be false
    // for both.
    QVERIFY(!button->isHidden());
    QCOMPARE(button->toolTip(), QStringLiteral("Ir al error"));
    QVERIFY(bar.bar.findChild<QLabel *>(QStringLiteral("verdict"))->isHidden());

    // Fixed text turns it back into the green label.
    QVERIFY(bar.validated("{\"a\": true}"));
    QVERIFY(!bar.bar.isVerdictButton());
    QVERIFY(button->isHidden());
    QCOMPARE(bar.bar.verdictText(), QStringLiteral("JSON válido"));
    // The object and its member's value make two.
    QCOMPARE(bar.bar.countText(), QStringLiteral("2 nodos"));
}

void StatusBarTest::errorButtonGoesToTheError()
{
    const std::string text = "[1,\n  2,\n  ]";
    Bar bar(text);
    QVERIFY(bar.validated(text));
    auto *button = bar.bar.findChild<QToolButton *>(QStringLiteral("errorButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked first, because the next lines dereference it: without a click that reached the model
    // there is no place to read.
    QVERIFY(bar.model.goTo());
    QCOMPARE(bar.model.goTo()->line, 3);
    QCOMPARE(bar.model.goTo()->column, 3);
}

void StatusBarTest::validTextCountsItsValues()
{
    Bar bar("[]", EditorMode::text);
    // Five values: the object, the array, its two numbers and the null. Keys are not counted apart
    // from their values.
    QVERIFY(bar.validated(R"({"a":[1,2],"b":null})"));
    QCOMPARE(bar.bar.countText(), QStringLiteral("5 nodos"));
    QCOMPARE(bar.bar.verdictText(), QStringLiteral("JSON válido"));
}

void StatusBarTest::treeModeIgnoresTheValidator()
{
    Bar bar(R"({"a":1})");
    // The validator now holds an error, yet the bar must go on describing the tree, with its two
    // nodes.
    QVERIFY(bar.validated("[1,"));
    QCOMPARE(bar.bar.verdictText(), QStringLiteral("JSON válido"));
    QVERIFY(!bar.bar.isVerdictButton());
    QCOMPARE(bar.bar.countText(), QStringLiteral("2 nodos"));
}

void StatusBarTest::styleNames_data()
{
    // The plain literals in the rows become QString values, as QTest converts const char * when a
    // row is filled.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("indentPreference"); // set before "Embellecer"; none: no reformat
    QTest::addColumn<bool>("compact"); // "Compactar" instead
    QTest::addColumn<QString>("shown");

    // The "detected" rows reformat nothing: the name shown must come from the layout of the file
    // as it was opened.
    QTest::newRow("detected two spaces") << "{\n  \"a\": 1\n}"
                                         << "" << false << "2 espacios";
    QTest::newRow("detected four spaces") << "{\n    \"a\": 1\n}"
                                          << "" << false << "4 espacios";
    QTest::newRow("detected tab") << "{\n\t\"a\": 1\n}"
                                  << "" << false << "tabulador";
    QTest::newRow("detected compact") << "{\"a\":1}"
                                      << "" << false << "compacto";
    QTest::newRow("after Compactar") << "{\n  \"a\": 1\n}"
                                     << "" << true << "compacto";
    // These start compact, so the name shown can only come from the reformat and not from the
    // file.
    QTest::newRow("after Embellecer, tab") << "{\"a\":1}"
                                           << "tab" << false << "tabulador";
    QTest::newRow("after Embellecer, four") << "{\"a\":1}"
                                            << "fourSpaces" << false << "4 espacios";
}

void StatusBarTest::styleNames()
{
    QFETCH(QString, file);
    QFETCH(QString, indentPreference);
    QFETCH(bool, compact);
    Bar bar(file.toStdString());
    if (compact) {
        QVERIFY(bar.reformatted(JSONStyle::compact()));
    } else if (!indentPreference.isEmpty()) {
        // Stored before Preferences::style() is called, which has to return the style for this
        // indent.
        bar.preferences.store.setString(QStringLiteral("indent"), indentPreference);
        QVERIFY(bar.reformatted(Preferences::style()));
    }
    QFETCH(QString, shown);
    QCOMPARE(bar.bar.styleText(), QStringLiteral("Formato: ") + shown);
}

void StatusBarTest::pathFollowsTheSelection()
{
    Bar bar(R"({"items":[{"name":"x"},{"name":"y"}]})");
    const auto &tree = bar.tree();
    // The path is walked by position: the root's first child is the array, its second element is
    // the object with "y", and that object's first child is the name.
    const auto items = tree.children(tree.root())[0];
    const auto name = tree.children(tree.children(items)[1])[0];
    bar.model.tree().setSelection(name);
    QCOMPARE(bar.bar.pathText(), QStringLiteral("$.items[1].name"));

    // A tree edit that moves the node changes its path.
    bar.model.tree().setSelection(tree.children(items)[1]);
    // Moves the selected object up one place, from index 1 to 0. The name node keeps its id, so
    // selecting it again must give the new path.
    bar.model.tree().move(-1);
    bar.model.tree().setSelection(name);
    QCOMPARE(bar.bar.pathText(), QStringLiteral("$.items[0].name"));

    // Text mode shows no path.
    bar.model.setMode(EditorMode::text);
    // The switch may finish in the background, so the mode is read only once the model is idle.
    QVERIFY(QTest::qWaitFor([&] { return !bar.model.isBusy(); }, 10'000));
    QCOMPARE(bar.document.mode(), EditorMode::text);
    QCOMPARE(bar.bar.pathText(), QString());
}

void StatusBarTest::detachedSelectionHasNoPath()
{
    Bar bar(R"({"a":1})");
    const auto member = bar.tree().children(bar.tree().root())[0];
    bar.model.tree().setSelection(member);
    // The new member lands beside "a" in the root, not inside it, and becomes the selection, whose
    // id is kept for after the undo.
    bar.model.tree().insert(false);
    const auto inserted = bar.model.tree().selection();
    QVERIFY(inserted && *inserted != member);
    QVERIFY(bar.bar.pathText().startsWith(QStringLiteral("$.clave")));

    // Undoing the insert unlinks the new member; selected, it has no path to show.
    bar.undo.undo();
    QCOMPARE(bar.tree().children(bar.tree().root()).size(), std::size_t(1));
    // The id still exists but no longer hangs from the root, so the bar has to show nothing rather
    // than part of a path.
    bar.model.tree().setSelection(inserted);
    QCOMPARE(bar.bar.pathText(), QString());
    // Selecting a linked member brings a path back: the empty one did not stick.
    bar.model.tree().setSelection(member);
    QCOMPARE(bar.bar.pathText(), QStringLiteral("$.a"));
}

void StatusBarTest::longPathIsCutAtItsStart()
{
    // Thirty objects, each holding the next, around an innermost one that closes itself; hence
    // only `depth` braces are added at the end.
    std::string file;
    const int depth = 30;
    for (int i = 0; i < depth; ++i)
        file += "{\"level" + std::to_string(i) + "\":";
    file += "{\"elegido\":1}";
    file += std::string(depth, '}');
    Bar bar(file);
    auto node = bar.tree().root();
    // Goes down through first children to the leaf, the value of "elegido".
    while (!bar.tree().children(node).empty())
        node = bar.tree().children(node)[0];
    bar.model.tree().setSelection(node);
    QVERIFY(bar.bar.pathText().endsWith(QStringLiteral(".elegido")));
    QVERIFY(bar.bar.pathText().startsWith(QStringLiteral("$.level0.level1")));

    // The label needs a real width before its text can be cut, so the bar is sized and shown.
    // pathText() stays whole whatever the width.
    bar.bar.resize(500, bar.bar.sizeHint().height());
    bar.bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar.bar));
    auto *label = bar.bar.findChild<QLabel *>(QStringLiteral("path"));
    QVERIFY(label);
    // Makes sure the path really does not fit; otherwise the checks of the cut text would prove
    // nothing.
    QVERIFY(label->width() < label->fontMetrics().horizontalAdvance(bar.bar.pathText()));
    QVERIFY2(label->text().startsWith(QStringLiteral("…")), qPrintable(label->text()));
    QVERIFY2(label->text().endsWith(QStringLiteral(".elegido")), qPrintable(label->text()));
    QVERIFY(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QCOMPARE(label->toolTip(), bar.bar.pathText());

    // Copying all that is shown copies the whole path, not the cut one.
    label->setFocus();
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(label->selectedText(), label->text());
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    // The selection held only the cut text, as just checked, so the full path cannot have come
    // from it.
    QCOMPARE(QGuiApplication::clipboard()->text(), bar.bar.pathText());
}

void StatusBarTest::countDigitsHaveEqualWidth()
{
    // The count's text does not shift as its digits change.
    Bar ones("[]", EditorMode::text);
    Bar eights("[]", EditorMode::text);
    // With the array itself counted, 110 and 887 elements give 111 and 888. In a font with
    // proportional digits these would differ in width.
    QVERIFY(ones.validated(arrayOf(110)));
    QVERIFY(eights.validated(arrayOf(887)));
    QCOMPARE(ones.bar.countText(), QStringLiteral("111 nodos"));
    QCOMPARE(eights.bar.countText(), QStringLiteral("888 nodos"));
    auto *one = ones.bar.findChild<QLabel *>(QStringLiteral("count"));
    auto *eight = eights.bar.findChild<QLabel *>(QStringLiteral("count"));
    QCOMPARE(one->sizeHint().width(), eight->sizeHint().width());
}

void StatusBarTest::coloursFollowThePalette()
{
    const std::string text = "[1,";
    Bar bar(text);
    auto *verdict = bar.bar.findChild<QLabel *>(QStringLiteral("verdict"));
    auto *button = bar.bar.findChild<QToolButton *>(QStringLiteral("errorButton"));
    auto *style = bar.bar.findChild<QLabel *>(QStringLiteral("style"));
    // A label draws its text with the WindowText role and a tool button with ButtonText, so each
    // is asked for its own.
    const auto foreground = [](QWidget *w) { return w->palette().color(QPalette::WindowText); };
    const auto buttonText = [](QWidget *w) { return w->palette().color(QPalette::ButtonText); };

    // Idle: the secondary colour, like the other items.
    QCOMPARE(foreground(verdict), foreground(style));
    QVERIFY(bar.validated("[1]"));
    const QColor green = foreground(verdict);
    // Only the hue is checked, by its strongest channel, which leaves the exact shade free to
    // change.
    QVERIFY(green.green() > green.red() && green.green() > green.blue());
    QVERIFY(bar.validated(text));
    const QColor red = buttonText(button);
    QVERIFY(red.red() > red.green() && red.red() > red.blue());

    // On a dark window the colours are lighter.
    QPalette dark = bar.bar.palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    // The button still shows the error here, so its colour must change with the palette alone,
    // with no new verdict.
    bar.bar.setPalette(dark);
    QVERIFY(buttonText(button).lightness() > red.lightness());
    QVERIFY(bar.validated("[2]"));
    QVERIFY(foreground(verdict).lightness() > green.lightness());
    // Above the middle of the 0 to 255 scale, as text on a dark window has to be.
    QVERIFY(foreground(style).lightness() > 0x80);
}

void StatusBarTest::caretInTextModeOnly()
{
    Bar bar("{\"a\": tru}");
    QCOMPARE(bar.document.mode(), EditorMode::text);
    auto *label = bar.bar.findChild<QLabel *>(QStringLiteral("caret"));
    QVERIFY(label);
    // No caret reported yet: no item.
    QCOMPARE(bar.bar.caretText(), QString());
    QVERIFY(label->isHidden());

    // The words of a parse error's place, digits as the node count writes them (no separators).
    bar.model.setCaret(LineColumn {.line = 12345, .column = 1234567});
    QCOMPARE(bar.bar.caretText(), QStringLiteral("Línea 12345, columna 1234567"));
    QVERIFY(!label->isHidden());
    // The label's text names its font as well as the words, which is why the words are compared
    // through caretText().
    QVERIFY(label->text().contains(QStringLiteral("DejaVu Sans Mono")));
    bar.model.setCaret(LineColumn {.line = 2, .column = 4});
    QCOMPARE(bar.bar.caretText(), QStringLiteral("Línea 2, columna 4"));
    bar.model.setCaret(std::nullopt);
    QVERIFY(label->isHidden());

    // In tree mode a caret left over shows nothing.
    Bar tree(R"({"a":1})");
    // Valid JSON opens as a tree, so the caret set next has no text to belong to.
    QCOMPARE(tree.document.mode(), EditorMode::tree);
    tree.model.setCaret(LineColumn {.line = 1, .column = 2});
    QCOMPARE(tree.bar.caretText(), QString());
    QVERIFY(tree.bar.findChild<QLabel *>(QStringLiteral("caret"))->isHidden());
}

// The window's long work shows in the bar, and "Cancelar" there stops it with nothing changed.
void StatusBarTest::longWorkShowsWithCancelar()
{
    // The space makes compacting a real change, to "[1,2]", so unchanged data at the end shows
    // that the work was stopped.
    Bar bar("[1, 2]");
    TaskIndicator &indicator = bar.bar.taskIndicator();
    QVERIFY(indicator.isHidden());
    indicator.setShowDelay(std::chrono::milliseconds(0));
    const std::string before = bar.document.content().data();
    // Measured while the indicator is hidden, to compare with the height once it shows.
    const int height = bar.bar.sizeHint().height();
    {
        PoolBlocker pool; // the worker waits until "Cancelar" was pressed
        bar.model.reformat(JSONStyle::compact());
        QTRY_VERIFY(!indicator.isHidden());
        QCOMPARE(indicator.label()->text(), QStringLiteral("Compactando…"));
        // The bar keeps its height: the content above it does not move.
        QCOMPARE(bar.bar.sizeHint().height(), height);
        QTest::mouseClick(indicator.cancelButton(), Qt::LeftButton);
    }
    // The pool is free again only after the block above ends. The worker can then see the
    // cancellation, and the model becomes idle.
    QVERIFY(QTest::qWaitFor([&] { return !bar.model.isBusy(); }, 10'000));
    QVERIFY(indicator.isHidden());
    QCOMPARE(bar.document.content().data(), before);
    // A cancelled reformat must not leave a step to undo either.
    QCOMPARE(bar.undo.count(), 0);
}

QTEST_MAIN(StatusBarTest)
#include "StatusBarTest.moc"
