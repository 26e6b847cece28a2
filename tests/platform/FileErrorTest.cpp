// FileError: the exact Spanish sentence for each errno a read or a save can meet, for each kind
// of file that is not one, and the general sentence that names any other error.
#include "platform/FileError.h"

#include <QTest>

#include <sys/stat.h>

#include <cerrno>

using namespace corvid;

// Checks wording by plain string comparison, and opens no file itself: an errno or a file mode is
// handed straight to a FileError function. The work happens in the data function, which builds
// each message while it adds the row, beside the sentence expected. Qt Test then runs the test
// slot once per row, and the slot compares the two strings. A change of wording in FileError
// therefore has to be made in the matching row too, down to the invisible characters around the
// name.
class FileErrorTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by name: the one ending in _data fills the table that the other
    // is run over, so they must be renamed together.
    void saysWhatFailed_data();
    void saysWhatFailed();
};

void FileErrorTest::saysWhatFailed_data()
{
    // Column names and types have to match the QFETCH lines of the test. The literals streamed
    // below are stored as QString, decoded from UTF-8, so they fit these columns.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // The folder part is there to be dropped: the sentences built from this path show just
    // "datos.json".
    const QString file = QStringLiteral("/tmp/carpeta/datos.json");

    // clang-format off
    QTest::newRow("read: missing") << FileError::reading(file, ENOENT).message << "No se encontró el archivo «\u2068datos.json\u2069».";
    // ENOTDIR means that a component before the last is not a folder. For a read that comes to the
    // same as a missing file, so both errors share one sentence.
    QTest::newRow("read: a file on the way") << FileError::reading(file, ENOTDIR).message << "No se encontró el archivo «\u2068datos.json\u2069».";
    QTest::newRow("read: denied") << FileError::reading(file, EACCES).message << "No tiene permiso para abrir «\u2068datos.json\u2069».";
    QTest::newRow("read: not permitted") << FileError::reading(file, EPERM).message << "No tiene permiso para abrir «\u2068datos.json\u2069».";
    QTest::newRow("read: a folder") << FileError::reading(file, EISDIR).message << "«\u2068datos.json\u2069» es una carpeta, no un archivo.";
    QTest::newRow("read: link loop") << FileError::reading(file, ELOOP).message << "«\u2068datos.json\u2069» es un enlace simbólico que no lleva a ningún archivo.";
    QTest::newRow("read: path too long") << FileError::reading(file, ENAMETOOLONG).message << "La ruta de «\u2068datos.json\u2069» es demasiado larga.";
    QTest::newRow("read: no memory") << FileError::reading(file, ENOMEM).message << "No hay memoria suficiente para abrir «\u2068datos.json\u2069».";
    QTest::newRow("read: too many open, process") << FileError::reading(file, EMFILE).message << "Hay demasiados archivos abiertos para abrir «\u2068datos.json\u2069».";
    QTest::newRow("read: too many open, system") << FileError::reading(file, ENFILE).message << "Hay demasiados archivos abiertos para abrir «\u2068datos.json\u2069».";
    QTest::newRow("read: disk failed") << FileError::reading(file, EIO).message << "El disco falló al leer «\u2068datos.json\u2069».";
    // EXDEV stands for the errors with no sentence of their own: the general sentence carries the
    // symbolic name, so that the cause is not lost.
    QTest::newRow("read: any other, by name") << FileError::reading(file, EXDEV).message << "No se pudo abrir «\u2068datos.json\u2069» (EXDEV).";
    // No errno is called 9999, so there is no name to show and the number itself takes its place
    // in the parentheses.
    QTest::newRow("read: unknown number") << FileError::reading(file, 9999).message << "No se pudo abrir «\u2068datos.json\u2069» (9999).";

    QTest::newRow("save: disk full") << FileError::saving(file, ENOSPC).message << "No hay espacio suficiente en el disco para guardar «\u2068datos.json\u2069».";
    QTest::newRow("save: quota") << FileError::saving(file, EDQUOT).message << "Se agotó su cuota de disco al guardar «\u2068datos.json\u2069».";
    QTest::newRow("save: denied") << FileError::saving(file, EACCES).message << "No tiene permiso para guardar «\u2068datos.json\u2069».";
    QTest::newRow("save: not permitted") << FileError::saving(file, EPERM).message << "No tiene permiso para guardar «\u2068datos.json\u2069».";
    QTest::newRow("save: read-only disk") << FileError::saving(file, EROFS).message << "No se puede guardar «\u2068datos.json\u2069» porque el disco es de solo lectura.";
    // The same errno reads differently by operation: ENOENT on a read speaks of the file, on a
    // save of the folder that should hold it.
    QTest::newRow("save: missing folder") << FileError::saving(file, ENOENT).message << "No se encontró la carpeta donde guardar «\u2068datos.json\u2069».";
    QTest::newRow("save: a file on the way") << FileError::saving(file, ENOTDIR).message << "No se encontró la carpeta donde guardar «\u2068datos.json\u2069».";
    QTest::newRow("save: a folder") << FileError::saving(file, EISDIR).message << "«\u2068datos.json\u2069» es una carpeta, no un archivo.";
    // For this error and the next the sentence does not depend on the operation, so the expected
    // text equals that of the read rows above.
    QTest::newRow("save: link loop, as a read") << FileError::saving(file, ELOOP).message << "«\u2068datos.json\u2069» es un enlace simbólico que no lleva a ningún archivo.";
    QTest::newRow("save: path too long, as a read") << FileError::saving(file, ENAMETOOLONG).message << "La ruta de «\u2068datos.json\u2069» es demasiado larga.";
    QTest::newRow("save: too large") << FileError::saving(file, EFBIG).message << "«\u2068datos.json\u2069» es demasiado grande para este disco.";
    QTest::newRow("save: no memory") << FileError::saving(file, ENOMEM).message << "No hay memoria suficiente para guardar «\u2068datos.json\u2069».";
    QTest::newRow("save: disk failed") << FileError::saving(file, EIO).message << "El disco falló al guardar «\u2068datos.json\u2069».";
    QTest::newRow("save: any other, by name") << FileError::saving(file, EXDEV).message << "No se pudo guardar «\u2068datos.json\u2069» (EXDEV).";
    // Takes no errno, and the sentence differs in kind: the file was saved, and the user is asked
    // to save again because the disk did not confirm it.
    QTest::newRow("save: unconfirmed") << FileError::unconfirmed(file).message << "«\u2068datos.json\u2069» se guardó, pero el disco no confirmó el cambio: vuelva a guardarlo.";

    // The second argument is a whole st_mode, here type and permission bits together (040755). The
    // type has to be masked out before it is compared, or the 0755 would hide the folder.
    QTest::newRow("type: folder") << FileError::notRegular(file, S_IFDIR | 0755).message << "«\u2068datos.json\u2069» es una carpeta, no un archivo.";
    QTest::newRow("type: FIFO") << FileError::notRegular(file, S_IFIFO | 0644).message << "«\u2068datos.json\u2069» es una tubería con nombre, no un archivo.";
    // Character and block devices are distinct types in the mode but share one sentence.
    QTest::newRow("type: character device") << FileError::notRegular(file, S_IFCHR).message << "«\u2068datos.json\u2069» es un dispositivo, no un archivo.";
    QTest::newRow("type: block device") << FileError::notRegular(file, S_IFBLK).message << "«\u2068datos.json\u2069» es un dispositivo, no un archivo.";
    QTest::newRow("type: socket") << FileError::notRegular(file, S_IFSOCK).message << "«\u2068datos.json\u2069» es un socket, no un archivo.";
    // A link's own mode serves here as a type without a sentence of its own, which gets the
    // general one.
    QTest::newRow("type: anything else") << FileError::notRegular(file, S_IFLNK).message << "«\u2068datos.json\u2069» no es un archivo normal.";

    // The file is named by its last component, or by the whole path when it has none.
    QTest::newRow("name: relative path") << FileError::reading("datos.json", ENOENT).message << "No se encontró el archivo «\u2068datos.json\u2069».";
    // Nothing follows the last slash, so taking the last component would leave an empty name
    // between the quotation marks; the whole path is shown instead.
    QTest::newRow("name: the root") << FileError::reading("/", EISDIR).message << "«\u2068/\u2069» es una carpeta, no un archivo.";
    // The path ends in a slash, so its last component is empty as well and "/tmp/carpeta/" appears
    // in full, not "carpeta".
    QTest::newRow("name: trailing slash") << FileError::saving("/tmp/carpeta/", EISDIR).message << "«\u2068/tmp/carpeta/\u2069» es una carpeta, no un archivo.";
    // A name is shown isolated, with what would act in it made visible.
    QTest::newRow("name: an override and a line feed") << FileError::reading("/tmp/a\u202Eb\nc.json", ENOENT).message << "No se encontró el archivo «\u2068a\uFFFDb\u240Ac.json\u2069».";

    // Bytes that are not UTF-8: where, or which encoding they are in.
    QTest::newRow("encoding: not UTF-8") << FileError::notUTF8(11, 5).message << "El archivo no está codificado en UTF-8: byte no válido en la línea 11, columna 5.";
    QTest::newRow("encoding: UTF-16") << FileError::utf16().message << "El archivo está codificado en UTF-16, no en UTF-8.";
    // clang-format on
}

void FileErrorTest::saysWhatFailed()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    // The comparison is exact: a missing U+2068 or U+2069 fails the row although both strings
    // would look alike on screen.
    QCOMPARE(message, expected);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(FileErrorTest)
#include "FileErrorTest.moc"
