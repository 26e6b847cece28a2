// Clipboard: the desktop clipboard's plain text on the offscreen platform, and a fake that
// keeps the same contract for the tests of the layers above.

#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <optional>

#include "DocumentTestSupport.h"

using namespace corvid;
using corvid::test::MemoryClipboard;

namespace {

const QString samples[] = {
    QStringLiteral("$.a[\"c d\"][0]"),
    QStringLiteral("{\n  \"año\": \"✓ ⚠ 😀\"\n}\n"),
    QStringLiteral("[1,\r\n2]\t "),
    QStringLiteral("\u00A0leading no-break space, then U+2028:\u2028end"),
};

// What the tree editor relies on: a later paste reads exactly the text copied, whatever was
// there before.
void checkRoundTrip(Clipboard &clipboard)
{
    for (const QString &text : samples) {
        clipboard.setText(text);
        QCOMPARE(clipboard.text(), std::optional<QString>(text));
    }
}

} // namespace

class ClipboardTest : public QObject
{
    Q_OBJECT

private slots:
    void systemRoundTrip();
    void fakeKeepsTheContract();
    void systemWithoutText();
    void systemReplacesOtherData();
};

void ClipboardTest::systemRoundTrip()
{
    SystemClipboard clipboard;
    checkRoundTrip(clipboard);
    // Other readers of the desktop clipboard see the same text.
    QCOMPARE(QGuiApplication::clipboard()->text(), samples[std::size(samples) - 1]);
}

void ClipboardTest::fakeKeepsTheContract()
{
    MemoryClipboard fake;
    QCOMPARE(fake.text(), std::nullopt);
    Clipboard &clipboard = fake;
    checkRoundTrip(clipboard);
}

// An empty clipboard, or one holding only other types, has no text to paste.
void ClipboardTest::systemWithoutText()
{
    SystemClipboard clipboard;
    clipboard.setText(QStringLiteral("x"));
    QGuiApplication::clipboard()->clear();
    QCOMPARE(clipboard.text(), std::nullopt);

    auto *image = new QMimeData;
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    QGuiApplication::clipboard()->setMimeData(image);
    QCOMPARE(clipboard.text(), std::nullopt);
}

// Copying a node clears what was there: rich data of another application does not linger.
void ClipboardTest::systemReplacesOtherData()
{
    auto *rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>old</b>"));
    rich->setText(QStringLiteral("old"));
    QGuiApplication::clipboard()->setMimeData(rich);

    SystemClipboard clipboard;
    clipboard.setText(QStringLiteral("[1]"));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QVERIFY(!data->hasHtml());
    QCOMPARE(clipboard.text(), std::optional<QString>(QStringLiteral("[1]")));
}

QTEST_MAIN(ClipboardTest)
#include "ClipboardTest.moc"
