// LineNumberGutter beside a real QPlainTextEdit placed the way the text view places it: the
// index follows the document through contentsChange, the width rule at digit thresholds, the
// caret's number in the label colour (checked in pixels), only visible lines drawn, numbers on
// the text's baselines.

#include "text/LineNumberGutter.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <vector>

using namespace corvid;

namespace {

// What the text view does: the gutter in the left viewport margin, fed every change of
// characters.
class Editor : public QPlainTextEdit
{
public:
    Editor()
    {
        setLineWrapMode(QPlainTextEdit::NoWrap);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSize(13);
        setFont(font);
        gutter = new LineNumberGutter(this);
        connect(gutter, &LineNumberGutter::widthChanged, this, [this] { place(); });
        connect(document(), &QTextDocument::contentsChange, gutter, &LineNumberGutter::textEdited);
        place();
        resize(400, 300);
    }

    void place()
    {
        setViewportMargins(gutter->width(), 0, 0, 0);
        const QRect area = contentsRect();
        gutter->setGeometry(area.left(), area.top(), gutter->width(), area.height());
    }

    LineNumberGutter *gutter = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        place();
    }
};

// With every separator a line feed, lines start where blocks start.
std::vector<qint64> blockStarts(const QTextDocument &document)
{
    std::vector<qint64> starts;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
        starts.push_back(block.position());
    return starts;
}

QString lines(int count, const QString &line = QStringLiteral("x"))
{
    QStringList all;
    for (int i = 0; i < count; ++i)
        all << line;
    return all.join(u'\n');
}

void moveCaretTo(QPlainTextEdit &editor, int blockNumber)
{
    QTextCursor cursor(editor.document()->findBlockByNumber(blockNumber));
    editor.setTextCursor(cursor);
}

QList<qint64> numbers(const QList<LineNumberGutter::Label> &labels)
{
    QList<qint64> result;
    for (const auto &label : labels)
        result << label.number;
    return result;
}

class PaintCounter : public QObject
{
public:
    using QObject::QObject;
    int paints = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return QObject::eventFilter(watched, event);
    }
};

// Lowest row in [top, bottom) of columns [left, right) darker than the threshold, or -1.
int lowestInk(const QImage &image, int left, int right, int top, int bottom, int threshold)
{
    for (int y = std::min(bottom, image.height()) - 1; y >= std::max(top, 0); --y) {
        for (int x = left; x < right; ++x) {
            if (qGray(image.pixel(x, y)) < threshold)
                return y;
        }
    }
    return -1;
}

} // namespace

class LineNumberGutterTest : public QObject
{
    Q_OBJECT

private slots:
    // Typing, pasting, deleting, undo and redo through the real document, with every kind of
    // separator and emoji: the incremental index always equals a recount of the blocks.
    void indexFollowsTheDocument_data()
    {
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : {3u, 11u, 2027u})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }
    void indexFollowsTheDocument()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        const QStringList pieces = {QStringLiteral("ab"), QStringLiteral("\n"),
            QStringLiteral("\r\n"), QStringLiteral("\r"), QString(QChar(0x2028)),
            QString(QChar(0x2029)), QStringLiteral("\U0001F600"), QStringLiteral("e\u0301")};
        Editor editor;
        editor.setPlainText(QStringLiteral("{\n  \"a\": 1\r\n}\n"));
        for (int step = 0; step < 600; ++step) {
            QTextDocument &document = *editor.document();
            const int choice = int(random.bounded(10));
            if (choice == 0) {
                editor.undo();
            } else if (choice == 1) {
                editor.redo();
            } else if (choice == 2 && step % 50 == 0) {
                editor.setPlainText(lines(int(random.bounded(30))));
            } else {
                QTextCursor cursor(&document);
                const int end = document.characterCount() - 1;
                cursor.setPosition(int(random.bounded(end + 1)));
                cursor.setPosition(std::min(end, cursor.position() + int(random.bounded(8))),
                    QTextCursor::KeepAnchor);
                QString text;
                for (int i = int(random.bounded(6)); i > 0; --i)
                    text += pieces[int(random.bounded(pieces.size()))];
                cursor.insertText(text);
            }
            QCOMPARE(editor.gutter->lineIndex().lineStarts(), blockStarts(document));
            QCOMPARE(editor.gutter->lineIndex().length(), document.characterCount() - 1);
        }
    }

    // The view's rule says which separators were line feeds: a lone CR or U+2029 continues the
    // number.
    void separatorsThatAreNoLineFeeds()
    {
        Editor editor;
        editor.setPlainText(QStringLiteral("a\nb\nc\nd"));
        editor.document()->findBlockByNumber(1).setUserState(1); // "b" ended by a lone CR
        editor.gutter->setLineFeedRule(
            [](const QTextBlock &block) { return block.userState() != 1; });
        QCOMPARE(editor.gutter->lineIndex().lineStarts(), (std::vector<qint64> {0, 2, 6}));
        QCOMPARE(numbers(editor.gutter->visibleLabels()), (QList<qint64> {1, 2, 2, 3}));

        // A file of lone CRs is one line.
        editor.gutter->setLineFeedRule([](const QTextBlock &) { return false; });
        editor.setPlainText(QStringLiteral("a\rb\rc"));
        QCOMPARE(editor.gutter->lineIndex().lineCount(), 1);
        QCOMPARE(numbers(editor.gutter->visibleLabels()), (QList<qint64> {1, 1, 1}));
    }

    void widthGrowsAndShrinksAtDigitThresholds_data()
    {
        QTest::addColumn<int>("below");
        QTest::addColumn<int>("digitsBelow");
        QTest::newRow("99 to 100") << 99 << 2;
        QTest::newRow("999 to 1000") << 999 << 3;
    }
    void widthGrowsAndShrinksAtDigitThresholds()
    {
        QFETCH(int, below);
        QFETCH(int, digitsBelow);
        Editor editor;
        editor.setPlainText(lines(below));
        QTRY_COMPARE(editor.gutter->digits(), digitsBelow);
        const int narrow = editor.gutter->width();
        QCOMPARE(narrow, editor.gutter->widthForDigits(digitsBelow));
        QSignalSpy widths(editor.gutter, &LineNumberGutter::widthChanged);

        // Edits that keep the digit count leave the width alone.
        editor.moveCursor(QTextCursor::Start);
        editor.insertPlainText(QStringLiteral("typed"));
        QTest::qWait(0);
        QCOMPARE(widths.count(), 0);

        editor.moveCursor(QTextCursor::End);
        editor.insertPlainText(QStringLiteral("\nx"));
        QCOMPARE(editor.gutter->lineIndex().lineCount(), below + 1);
        QTRY_COMPARE(widths.count(), 1);
        const int wide = editor.gutter->width();
        QCOMPARE(editor.gutter->digits(), digitsBelow + 1);
        QCOMPARE(widths.first().first().toInt(), wide);
        // One more digit's width: the advance of "8" in an 11-point monospaced font.
        QVERIFY(wide - narrow >= 6 && wide - narrow <= 12);

        editor.undo();
        QTRY_COMPARE(widths.count(), 2);
        QCOMPARE(editor.gutter->width(), narrow);
    }

    void atLeastTwoDigits()
    {
        Editor editor;
        QApplication::processEvents();
        QCOMPARE(editor.gutter->digits(), 2);
        QCOMPARE(editor.gutter->width(), editor.gutter->widthForDigits(2));
    }

    // The current line's number is painted in the label colour, every other one dimmer.
    void caretLineInTheLabelColour()
    {
        Editor editor;
        QPalette palette = editor.palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, QColor(200, 0, 0));
        editor.setPalette(palette);
        editor.setPlainText(lines(12, QStringLiteral("[1, 2]")));
        moveCaretTo(editor, 6);

        const QList<LineNumberGutter::Label> labels = editor.gutter->visibleLabels();
        QCOMPARE(labels.size(), 12);
        const QImage image = editor.gutter->grab().toImage();
        const QFontMetrics metrics(editor.gutter->font());
        for (const auto &label : labels) {
            QCOMPARE(label.current, label.number == 7);
            // Reddest pixel of the number's band, the separator column left out: green falls
            // to 0 at full ink in the label colour, to 55 % of 255 in the dimmer one.
            int leastGreen = 255;
            const int top = int(label.baseline) - metrics.ascent();
            for (int y = std::max(0, top); y < int(label.baseline) + metrics.descent(); ++y) {
                for (int x = 0; x < image.width() - 1; ++x)
                    leastGreen = std::min(leastGreen, qGreen(image.pixel(x, y)));
            }
            if (label.number == 7)
                QVERIFY2(leastGreen < 40, qPrintable(QString::number(leastGreen)));
            else
                QVERIFY2(leastGreen > 120 && leastGreen < 200,
                    qPrintable(QString::number(label.number)));
        }
        // The separator: the rightmost column, in its own colour, the whole height.
        const QColor separator = editor.gutter->separatorColour();
        for (const int y : {0, image.height() / 2, image.height() - 1})
            QCOMPARE(image.pixel(image.width() - 1, y), separator.rgb());
    }

    void emptyDocumentShowsOneAsCurrent()
    {
        Editor editor;
        const QList<LineNumberGutter::Label> labels = editor.gutter->visibleLabels();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().number, 1);
        QVERIFY(labels.first().current);
    }

    // The current line follows the start of the selection, and moving the caret repaints.
    void caretMovesRepaint()
    {
        Editor editor;
        editor.setPlainText(lines(20));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        PaintCounter counter;
        editor.gutter->installEventFilter(&counter);

        // Both the old and the new current line's numbers are repainted.
        const auto rowOf = [&](qint64 number) {
            for (const auto &label : editor.gutter->visibleLabels()) {
                if (label.number == number)
                    return QPoint(editor.gutter->width() / 2, int(label.baseline) - 2);
            }
            return QPoint(-1, -1);
        };
        moveCaretTo(editor, 6);
        QTRY_VERIFY(counter.painted.contains(rowOf(7)));
        QVERIFY(counter.painted.contains(rowOf(1)));
        counter.paints = 0;
        QTextCursor selection = editor.textCursor();
        selection.setPosition(editor.document()->findBlockByNumber(2).position());
        selection.setPosition(
            editor.document()->findBlockByNumber(9).position(), QTextCursor::KeepAnchor);
        editor.setTextCursor(selection);
        QTRY_VERIFY(counter.paints > 0);
        QList<qint64> current;
        for (const auto &label : editor.gutter->visibleLabels()) {
            if (label.current)
                current << label.number;
        }
        QCOMPARE(current, QList<qint64> {3});
    }

    // A long document: only the lines in the viewport, consecutive, at any scroll position;
    // scrolling repaints, and a paste above renumbers what is shown at once.
    void onlyVisibleLines()
    {
        Editor editor;
        editor.setPlainText(lines(10000));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const qreal lineHeight = QFontMetricsF(editor.font()).lineSpacing();
        const int fit = int(editor.viewport()->height() / lineHeight);

        for (const int scroll : {0, 5000, 9990}) {
            editor.verticalScrollBar()->setValue(scroll);
            const QList<qint64> shown = numbers(editor.gutter->visibleLabels());
            QVERIFY2(shown.size() >= std::min(fit, 10000 - scroll) && shown.size() <= fit + 2,
                qPrintable(QString::number(shown.size())));
            // The last scroll position is clamped to a full last page.
            QCOMPARE(shown.first(), editor.verticalScrollBar()->value() + 1);
            for (const auto &label : editor.gutter->visibleLabels())
                QVERIFY(
                    label.baseline > 0 && label.baseline < editor.gutter->height() + lineHeight);
            for (int i = 1; i < shown.size(); ++i)
                QCOMPARE(shown[i], shown[i - 1] + 1);
        }

        PaintCounter counter;
        editor.gutter->installEventFilter(&counter);
        editor.verticalScrollBar()->setValue(100);
        QTRY_VERIFY(counter.paints > 0);

        QTextCursor cursor(editor.document()->findBlockByNumber(50));
        cursor.insertText(lines(1000, QStringLiteral("pasted")) + u'\n');
        editor.verticalScrollBar()->setValue(1100);
        QCOMPARE(numbers(editor.gutter->visibleLabels()).first(), 1101);
        QCOMPARE(editor.gutter->lineIndex().lineCount(), 11000);
        QTRY_COMPARE(editor.gutter->digits(), 5);
    }

    // Painted digits stand on the same baseline as the text's, before and after scrolling, with
    // the editor's 13-point text and the gutter's 11-point digits.
    void numbersShareTheTextBaselines()
    {
        Editor editor;
        editor.setPlainText(lines(60, QStringLiteral("1111")));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        for (const int scroll : {0, 7}) {
            editor.verticalScrollBar()->setValue(scroll);
            const QImage image = editor.grab().toImage();
            const QRect gutter = editor.gutter->geometry();
            const QRect viewport = editor.viewport()->geometry();
            const QFontMetrics text(editor.font());
            int compared = 0;
            for (const auto &label : editor.gutter->visibleLabels()) {
                // Digits whose bottom is flat, on the baseline.
                if (QString::number(label.number)
                        .contains(QRegularExpression(QStringLiteral("[035689]"))))
                    continue;
                const int baseline = gutter.top() + int(label.baseline);
                if (baseline + text.descent() > viewport.bottom())
                    continue;
                const int top = baseline - text.ascent() / 2;
                const int bottom = baseline + text.descent() / 2;
                const int numberInk
                    = lowestInk(image, gutter.left(), gutter.right() - 1, top, bottom, 200);
                const int textInk
                    = lowestInk(image, viewport.left(), viewport.left() + 80, top, bottom, 200);
                QVERIFY(numberInk >= 0 && textInk >= 0);
                QVERIFY2(std::abs(numberInk - textInk) <= 1,
                    qPrintable(QStringLiteral("line %1: %2 vs %3")
                                   .arg(label.number)
                                   .arg(numberInk)
                                   .arg(textInk)));
                ++compared;
            }
            QVERIFY(compared >= 4);
        }
    }
};

QTEST_MAIN(LineNumberGutterTest)
#include "LineNumberGutterTest.moc"
