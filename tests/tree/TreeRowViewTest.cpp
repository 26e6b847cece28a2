// TreeRowView's layout against the fonts it draws in: a label keeps its whole text while the
// row has room, whatever the key's characters and the font's size, and is cut only when it
// does not fit.
#include "tree/TreeRowView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "TreeTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::NodeKind;
using jsoncore::TreeRow;

namespace {

// A document whose one member has this key and the value "valor".
std::string keyDocument(const QString &key)
{
    return QJsonDocument(QJsonObject {{key, QStringLiteral("valor")}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// The member's row: depth 1, a key label, a string.
const TreeRow &keyRow(const TreeWindow &window)
{
    return window.editor.outline().rows().at(1);
}

QFont sized(int pointSize, int pixelSize)
{
    QFont font = QApplication::font();
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    else if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

} // namespace

class TreeRowViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void labelIsWholeWhenThereIsRoom_data();
    void labelIsWholeWhenThereIsRoom();
    void labelIsCutOnlyWhenTheRowLacksRoom();
};

void TreeRowViewTest::labelIsWholeWhenThereIsRoom_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QFont>("body");
    const QList<std::pair<const char *, QString>> keys {
        {"short ascii", QStringLiteral("nombre")},
        {"another ascii", QStringLiteral("notas")},
        {"accented", QStringLiteral("descripción")},
        {"one letter", QStringLiteral("x")},
        {"newline drawn as a space", QStringLiteral("línea\nnueva")},
        {"tabs drawn as spaces", QStringLiteral("a\tb\tc")},
        {"spaces at the ends", QStringLiteral(" clave ")},
        {"emoji", QStringLiteral("clave 🙂")},
    };
    // The application's font, and sizes where rounding the advance falls differently.
    const QList<std::pair<const char *, QFont>> fonts {{"default", sized(0, 0)},
        {"11pt", sized(11, 0)}, {"13px", sized(0, 13)}, {"17px", sized(0, 17)}};
    for (const auto &[fontName, font] : fonts) {
        for (const auto &[keyName, key] : keys) {
            QString shown = key;
            shown.replace(u'\n', u' ').replace(u'\t', u' ');
            QTest::addRow("%s, %s", keyName, fontName) << key << shown << font;
        }
    }
}

void TreeRowViewTest::labelIsWholeWhenThereIsRoom()
{
    QFETCH(QString, key);
    QFETCH(QString, shown);
    QFETCH(QFont, body);

    TreeWindow window(keyDocument(key));
    TreeRowView delegate(window.editor);
    const TreeRow row = keyRow(window);
    const auto parts = delegate.layout(row, QRect(0, 0, 900, 24), body, std::nullopt);

    QCOMPARE(delegate.shownLabel(row, parts.label.width(), body), shown);
    // The rect holds the drawn text and is no wider than it by a pixel, so the value follows
    // the key closely.
    const qreal advance = QFontMetricsF(labelFont(row, body)).horizontalAdvance(shown);
    QVERIFY2(parts.label.width() >= advance && parts.label.width() < advance + 1,
        qPrintable(QStringLiteral("%1 px for %2").arg(parts.label.width()).arg(advance)));
    QVERIFY(parts.value.left() > parts.label.right());
}

void TreeRowViewTest::labelIsCutOnlyWhenTheRowLacksRoom()
{
    TreeWindow window(keyDocument(QStringLiteral("preferenciasDelUsuario")));
    TreeRowView delegate(window.editor);
    const QFont body = QApplication::font();
    const TreeRow row = keyRow(window);
    const qreal advance = QFontMetricsF(labelFont(row, body))
                              .horizontalAdvance(QStringLiteral("preferenciasDelUsuario"));

    // A row that ends halfway through the key: the label takes the room left and is cut.
    const auto wide = delegate.layout(row, QRect(0, 0, 900, 24), body, std::nullopt);
    const int narrowWidth
        = wide.label.left() + int(advance / 2) + TreeRowView::rowInset + TreeRowView::spacing;
    const auto narrow = delegate.layout(row, QRect(0, 0, narrowWidth, 24), body, std::nullopt);
    QVERIFY(narrow.label.width() < advance);
    const QString cut = delegate.shownLabel(row, narrow.label.width(), body);
    QVERIFY2(cut.endsWith(u'…') && cut.size() > 1, qPrintable(cut));
    QVERIFY(QFontMetricsF(labelFont(row, body)).horizontalAdvance(cut) <= narrow.label.width());

    // A key of thousands of characters is measured and drawn as a bounded prefix.
    TreeWindow hugeWindow(keyDocument(QString(5000, u'k')));
    TreeRowView hugeDelegate(hugeWindow.editor);
    const TreeRow huge = keyRow(hugeWindow);
    const auto hugeParts = hugeDelegate.layout(huge, QRect(0, 0, 900, 24), body, std::nullopt);
    QVERIFY(hugeParts.label.right() < 900);
    QVERIFY(hugeDelegate.shownLabel(huge, hugeParts.label.width(), body).endsWith(u'…'));
}

QTEST_MAIN(TreeRowViewTest)
#include "TreeRowViewTest.moc"
