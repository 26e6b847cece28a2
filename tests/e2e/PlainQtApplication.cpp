// The control for the launch test: an application that hands Qt all of its arguments, as
// QApplication(argc, argv) does, and prints the style sheet Qt took from them. It shows that
// the crafted folder does what the test says when Qt reads the file names.
#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QTextStream(stdout) << "style sheet: " << qApp->styleSheet() << '\n';
    return 0;
}
