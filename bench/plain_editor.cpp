// plain_editor: the peer of corvid's text mode in text_open_bench: a bare QPlainTextEdit in a
// window of corvid's default size, which reads the file it is given and setPlainText's it, set
// up as text mode is (a fixed-pitch font, no wrapping). The benchmark launches it as it launches
// corvid, with app_bench_probe preloaded to see its first painted text.
//
//   plain_editor big-100M.json
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: plain_editor FILE\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QPlainTextEdit editor;
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor.resize(860, 760); // corvid's window
    editor.setPlainText(QString::fromUtf8(file.readAll())); // the bytes are not kept
    editor.show();
    return app.exec();
}
