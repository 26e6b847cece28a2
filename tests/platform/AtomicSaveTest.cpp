// AtomicSave: unedited files come back byte for byte, permission bits, owners, extended
// attributes and ACLs are kept (and never widened), symbolic links are written through, what cannot
// be replaced is refused untouched, and the result is delivered on the context's thread while the
// save outlives its context.
#include "platform/AtomicSave.h"

#include "ContextDelivery.h"
#include "platform/FileReader.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/xattr.h>

#include "TestFiles.h"

using namespace corvid;
using namespace testfiles;

using ReadResult = std::expected<jsoncore::JSONContent, FileError>;
using WriteResult = std::expected<void, FileError>;

namespace {

// What a symbolic link says, or nothing when the path is no longer a link.
QByteArray linkText(const QString &link)
{
    // readlink adds no terminating NUL, so the returned length alone decides where the text ends.
    // On a regular file it fails with EINVAL, and the empty array then tells that the link was
    // replaced.
    char text[4096];
    ssize_t n = ::readlink(encoded(link).constData(), text, sizeof text);
    return n < 0 ? QByteArray() : QByteArray(text, n);
}

// Gives both outcomes as text, so a refusal test can compare against the expected message, and a
// save that wrongly succeeds shows up as "saved" in the failure output.
QString describe(const WriteResult &result)
{
    return result ? QStringLiteral("saved") : result.error().message;
}

// A POSIX ACL as the kernel keeps it in an attribute: a version, then entries of tag,
// permissions and id, sorted by tag and id.
enum AclTag : quint16 { owner = 0x01, user = 0x02, owningGroup = 0x04, mask = 0x10, other = 0x20 };
struct AclEntry
{
    AclTag tag;
    quint16 permissions;
    // Only the named user entries carry an id here. The others keep the value the kernel uses for
    // an undefined id.
    quint32 id = 0xffffffff;
};

// Entries are written in the order given, without sorting, so the caller must list them by tag and
// id. Five entries give 4 + 5 * 8 = 44 bytes.
QByteArray acl(std::initializer_list<AclEntry> entries)
{
    QByteArray bytes;
    auto append = [&](auto value) {
        // Low byte first whatever the host's byte order, as the attribute requires: quint32(2)
        // becomes 02 00 00 00. The width comes from the argument's type, hence the explicit types
        // in the calls below.
        for (std::size_t i = 0; i < sizeof value; ++i)
            bytes.append(char((value >> (8 * i)) & 0xff));
    };
    append(quint32(2));
    for (const AclEntry &entry : entries) {
        append(quint16(entry.tag));
        append(entry.permissions);
        append(entry.id);
    }
    return bytes;
}

const char *const accessAcl = "system.posix_acl_access";

// The attribute's value, or "(none)".
QByteArray attribute(const QString &path, const char *name)
{
    char value[4096];
    // Does not follow a link in the last component. A missing attribute and a value over 4096
    // bytes both end as "(none)", while an attribute that exists but is empty gives an empty
    // array.
    const ssize_t n = ::lgetxattr(encoded(path).constData(), name, value, sizeof value);
    return n < 0 ? QByteArray("(none)") : QByteArray(value, n);
}

// What the file's owning group may do (4 read, 2 write, 1 execute): its ACL entry within the
// ACL's mask, or the mode's group bits without an ACL.
int groupPermissions(const QString &path)
{
    const QByteArray bytes = attribute(path, accessAcl);
    if (bytes == "(none)")
        return int(modeOf(path) >> 3) & 7;
    // Both start with all bits set, so an ACL without a mask entry leaves the group's own entry
    // unlimited.
    int group = 7, limit = 7;
    // Skips the four bytes of the version, then takes whole entries of eight bytes; an incomplete
    // tail is ignored.
    for (qsizetype at = 4; at + 8 <= bytes.size(); at += 8) {
        const int tag = quint8(bytes[at]) | quint8(bytes[at + 1]) << 8;
        const int permissions = quint8(bytes[at + 2]);
        if (tag == owningGroup)
            group = permissions;
        else if (tag == mask)
            limit = permissions;
    }
    // With the group entry at 4 and the mask at 6 this gives 4, although the mode's group bits,
    // which then show the mask, would say 6.
    return group & limit;
}

// Makes the asynchronous save look synchronous by running the event loop until the callback has
// filled the result. The callback writes to a local variable, which works only because the context
// is local too and nothing is delivered once it is gone.
WriteResult writeThroughContext(const QString &path, jsoncore::JSONContent content)
{
    QObject context;
    std::optional<WriteResult> result;
    AtomicSave::writeContent(
        path, std::move(content), &context, [&](WriteResult r) { result = std::move(r); });
    // A timeout is returned as an ordinary error, so the caller's QVERIFY2 prints it like any
    // failed save.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
        return std::unexpected(FileError {"writeContent never delivered"});
    return *result;
}

} // namespace

// Qt Test runs init and cleanup around each row of each test, so every row starts in an empty
// folder of its own and file names can be reused freely between rows.
class AtomicSaveTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unchangedContentIsWrittenBackExactly_data();
    void unchangedContentIsWrittenBackExactly();
    void writesTheTreeWhenThereIsNoText();

    void keepsPermissionBits_data();
    void keepsPermissionBits();
    void newFileFollowsUmask_data();
    void newFileFollowsUmask();
    void keepsOwnerWhereAllowed();
    void keepsAttributesAndAcl_data();
    void keepsAttributesAndAcl();

    void writesThroughSymbolicLinks_data();
    void writesThroughSymbolicLinks();

    void refusesWhatCannotBeReplaced_data();
    void refusesWhatCannotBeReplaced();

    void deliversOnContextThread_data();
    void deliversOnContextThread();
    void writesOnceContextIsGone();

private:
    // Optional so that init can build a new folder for each row and cleanup can destroy it at a
    // chosen moment, after permissions are restored.
    std::optional<QTemporaryDir> dir_;
    QString path(const QString &name) const { return dir_->filePath(name); }
};

void AtomicSaveTest::init()
{
    dir_.emplace();
    QVERIFY(dir_->isValid());
}

void AtomicSaveTest::cleanup()
{
    // A test may have left folders without permissions.
    for (const QString &name : entries(dir_->path()))
        ::chmod(encoded(path(name)).constData(), 0755);
    // Destroying the object removes the folder with its contents. It must follow the chmod loop,
    // since an ordinary user cannot unlink the files of a folder left at 0555.
    dir_.reset();
}

void AtomicSaveTest::unchangedContentIsWrittenBackExactly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray large;
    // Grows past 6 MiB (6 << 20 = 6291456 bytes). Each element ends in a comma, so the final 0
    // added below is what makes the array valid JSON.
    for (int i = 0; large.size() < (6 << 20); ++i)
        large.append("{\"n\": ").append(QByteArray::number(i)).append(", \"s\": \"x\"},\r\n");
    large = "[" + large + "0]";

    // clang-format off
    QTest::newRow("BOM") << QByteArray("\xef\xbb\xbf{\"a\": [1, 2]}\n");
    QTest::newRow("CR LF") << QByteArray("{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}\r\n");
    QTest::newRow("lone CR") << QByteArray("{\r\"a\": 1\r}");
    QTest::newRow("trailing white space") << QByteArray("{\"a\": 1}   \n\t\n  ");
    QTest::newRow("no final newline") << QByteArray("[1,2,3]");
    QTest::newRow("tabs and odd indentation") << QByteArray("{\n\t\"a\": {\n   \"b\": null}}\n");
    // Reading must succeed even though this does not parse, and the save must then return the text
    // as it was read.
    QTest::newRow("invalid JSON") << QByteArray("{\"a\": 1,, \"b\": }\n");
    QTest::newRow("empty") << QByteArray();
    // The explicit length is needed because the conversion from a plain literal would stop at the
    // NUL, after three bytes.
    QTest::newRow("NUL byte") << QByteArray("[\"a\0b\"]\n", 8);
    QTest::newRow("escapes kept as written") << QByteArray("[\"\\u00e9\\/\\n\", \"é\"]");
    QTest::newRow("number spellings") << QByteArray("[1E+2, -0, 1.50, 0.1e-00010, 10000000000000000000001]");
    QTest::newRow("duplicate keys") << QByteArray("{\"a\": 1, \"a\": 2}");
    // The literal is split before the e because a hexadecimal escape takes every hex digit that
    // follows, and e is one.
    QTest::newRow("U+2028, U+00A0, decomposed accent") << QByteArray("[\"\xe2\x80\xa8\xc2\xa0" "e\xcc\x81\"]");
    QTest::newRow("several megabytes, CR LF") << large;
    // clang-format on
}

void AtomicSaveTest::unchangedContentIsWrittenBackExactly()
{
    QFETCH(QByteArray, bytes);
    const QString file = path("datos.json"), copy = path("copia.json");
    QVERIFY(writeFile(file, bytes));

    QObject context;
    std::optional<ReadResult> read;
    FileReader::readContent(file, &context, [&](ReadResult r) { read = std::move(r); });
    QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 10000);
    // The outer optional says that something was delivered; this inner check says that the read
    // succeeded.
    QVERIFY(read->has_value());

    // Saves first to a new name and then over the file that was read, so both creating and
    // replacing are covered. The content is passed as a copy because it is needed twice.
    auto saved = writeThroughContext(copy, **read);
    QVERIFY2(saved, qPrintable(describe(saved)));
    QVERIFY(readFile(copy) == bytes);
    saved = writeThroughContext(file, **read);
    QVERIFY2(saved, qPrintable(describe(saved)));
    QVERIFY(readFile(file) == bytes);
    // The exact listing also proves that neither save left a temporary file behind.
    QCOMPARE(entries(dir_->path()), QStringList({"copia.json", "datos.json"}));
}

void AtomicSaveTest::writesTheTreeWhenThereIsNoText()
{
    jsoncore::JSONContent content;
    // The premise of the test: a default content carries no source text, so the bytes to save can
    // come only from data().
    QVERIFY(!content.text());
    const std::string expected = content.data();
    QVERIFY(!expected.empty());
    const QString file = path("nuevo.json");
    auto saved = writeThroughContext(file, content);
    QVERIFY2(saved, qPrintable(describe(saved)));
    QCOMPARE(readFile(file), QByteArray::fromStdString(expected));
}

void AtomicSaveTest::keepsPermissionBits_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expected");
    // Ordinary permission bits must come back unchanged, so each mode is its own expected value.
    for (int mode : {0600, 0640, 0644, 0660, 0664, 0604, 0700, 0755, 0666})
        QTest::addRow("%04o", mode) << mode << mode;
    // New bytes do not inherit the old ones' privileges; the sticky bit means nothing on a file.
    QTest::newRow("set-user-ID") << 04755 << 0755;
    QTest::newRow("set-group-ID") << 02755 << 0755;
    QTest::newRow("set-group-ID without group execute") << 02644 << 0644;
    QTest::newRow("sticky") << 01644 << 0644;
}

void AtomicSaveTest::keepsPermissionBits()
{
    QFETCH(int, mode);
    QFETCH(int, expected);
    const QString file = path("datos.json");
    QVERIFY(writeFile(file, "{}"));
    QCOMPARE(::chmod(encoded(file).constData(), mode_t(mode)), 0);
    // A umask that would narrow a new file's bits must not apply to an existing one.
    const mode_t previous = ::umask(077);
    // The umask belongs to the whole process, so it is put back straight after the save and before
    // any check, since a failing check returns from the function.
    auto saved = AtomicSave::writeBytes(file, "{\"a\": 1}");
    ::umask(previous);
    QVERIFY2(saved, qPrintable(describe(saved)));
    QCOMPARE(readFile(file), QByteArray("{\"a\": 1}"));
    QCOMPARE(int(modeOf(file)), expected);
}

void AtomicSaveTest::newFileFollowsUmask_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");
    // The expected mode is 0666 with the umask's bits removed; for example 0666 & ~027 = 0640.
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("077") << 077 << 0600;
    QTest::newRow("002") << 002 << 0664;
    QTest::newRow("027") << 027 << 0640;
}

void AtomicSaveTest::newFileFollowsUmask()
{
    QFETCH(int, umask);
    QFETCH(int, mode);
    const QString file = path("nuevo.json");
    // The local variable hides the function of the same name, so the calls need the leading
    // colons.
    const mode_t previous = ::umask(mode_t(umask));
    auto saved = AtomicSave::writeBytes(file, "[]");
    ::umask(previous);
    QVERIFY2(saved, qPrintable(describe(saved)));
    QCOMPARE(int(modeOf(file)), mode);
    QCOMPARE(entries(dir_->path()), QStringList({"nuevo.json"}));
}

void AtomicSaveTest::keepsOwnerWhereAllowed()
{
    if (!isRoot())
        QSKIP("only root may give a file to another user");
    const QString file = path("ajeno.json");
    QVERIFY(writeFile(file, "{}"));
    QCOMPARE(::chown(encoded(file).constData(), nobody, nobody), 0);
    QCOMPARE(::chmod(encoded(file).constData(), 0640), 0);
    auto saved = AtomicSave::writeBytes(file, "[1]");
    QVERIFY2(saved, qPrintable(describe(saved)));
    struct stat status;
    QCOMPARE(::stat(encoded(file).constData(), &status), 0);
    QCOMPARE(status.st_uid, nobody);
    QCOMPARE(status.st_gid, gid_t(nobody));
    // Masks with 07777 rather than 0777 so that a stray set-ID or sticky bit would fail the
    // comparison too.
    QCOMPARE(int(status.st_mode & 07777), 0640);
}

void AtomicSaveTest::keepsAttributesAndAcl_data()
{
    // The file's mode and attributes before the save, and what its group may do before and after.
    QTest::addColumn<bool>("named"); // the temporary file has a name: no O_TMPFILE
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("fileAcl"); // empty: none
    QTest::addColumn<QByteArray>("folderAcl"); // the folder's default ACL; empty: none
    QTest::addColumn<QByteArray>("userAttribute");
    QTest::addColumn<int>("group");
    // The mask of 6 lets the named user write while the owning group keeps 4. Copying only the
    // mode 0660 to a file without an ACL would turn that 4 into a 6.
    const QByteArray othersWrite
        = acl({{owner, 6}, {user, 6, nobody}, {owningGroup, 4}, {mask, 6}, {other, 0}});
    // As a folder default this would give every file created there an entry for another user, so a
    // replacement file has to shed it.
    const QByteArray inherited
        = acl({{owner, 7}, {user, 7, nobody}, {owningGroup, 5}, {mask, 7}, {other, 0}});
    for (bool named : {false, true}) {
        const char *how = named ? "named temporary" : "unnamed temporary";
        // Fills the first column itself; the caller streams the remaining five in the order the
        // columns were added.
        auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", how, name) << named;
        };
        row("a user attribute") << 0640 << QByteArray() << QByteArray() << QByteArray("descarga")
                                << 4;
        // Its mask shows as group-write: the group must not gain it.
        row("an ACL letting another user write")
            << 0660 << othersWrite << QByteArray() << QByteArray() << 4;
        // The new file would inherit the folder's default, which the old one no longer had.
        row("no ACL, in a folder with a default ACL")
            << 0640 << QByteArray() << inherited << QByteArray() << 4;
    }
}

// Run in a folder of the build tree, whose filesystem is more likely to keep attributes than a
// temporary one in memory.
void AtomicSaveTest::keepsAttributesAndAcl()
{
    QFETCH(bool, named);
    QFETCH(int, mode);
    QFETCH(QByteArray, fileAcl);
    QFETCH(QByteArray, folderAcl);
    QFETCH(QByteArray, userAttribute);
    QFETCH(int, group);
    // The home folder may not exist yet, and mkpath also succeeds when it already does.
    QVERIFY(QDir().mkpath(QDir::homePath()));
    QTemporaryDir dir(QDir::home().filePath("atributos-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath("docs"), file = dir.filePath("docs/datos.json");
    QVERIFY(QDir(dir.path()).mkdir("docs"));
    auto set = [](const QString &path, const char *name, const QByteArray &value) {
        return ::lsetxattr(
                   encoded(path).constData(), name, value.constData(), std::size_t(value.size()), 0)
            == 0;
    };
    // A trial on the folder, so that a filesystem without attributes skips the test before any
    // file is made. Other errors do not skip.
    if (!set(folder, "user.prueba", "1") && (errno == ENOTSUP || errno == EPERM))
        QSKIP("the filesystem of the build tree keeps no extended attributes");
    if (!folderAcl.isEmpty() && !set(folder, "system.posix_acl_default", folderAcl))
        QSKIP("the filesystem of the build tree keeps no POSIX ACLs");
    // Created after the folder's default ACL is in place, so it inherits from it; the next steps
    // strip that again to reach the state the row describes.
    QVERIFY(writeFile(file, "{\"viejo\": 1}"));
    ::lremovexattr(encoded(file).constData(), accessAcl); // inherited from the folder
    // Clears the group bits for now: 0660 & 0707 = 0600. What the group gets is settled by the ACL
    // and the chmod below.
    QCOMPARE(::chmod(encoded(file).constData(), mode_t(mode & 0707)), 0);
    if (!fileAcl.isEmpty() && !set(file, accessAcl, fileAcl))
        QSKIP("the filesystem of the build tree keeps no POSIX ACLs");
    // Must follow the ACL. With one present, the group digit changes the mask and leaves the
    // owning group's entry alone, so 0660 sets the mask to 6 and the group stays at 4.
    QCOMPARE(::chmod(encoded(file).constData(), mode_t(mode)), 0); // the ACL's mask, with one
    if (!userAttribute.isEmpty())
        QVERIFY(set(file, "user.origen", userAttribute));
    // Checks the setup itself, so that a later mismatch can be blamed on the save.
    QCOMPARE(groupPermissions(file), group);
    const QByteArray aclBefore = attribute(file, accessAcl);

    const QByteArray bytes = "{\"nuevo\": 1}";
    if (named) {
        // Kept beside the folder under test, not in it, so it does not appear in the final
        // listing.
        const QString source = dir.filePath("fuente.json");
        QVERIFY(writeFile(source, bytes));
        // The shim works only when preloaded into another process, hence the helper. There it
        // refuses O_TMPFILE in this folder with EOPNOTSUPP, which forces a temporary file that has
        // a name.
        const HelperRun run
            = runHelper({"save", file, source}, shimmed(folder, {"CORVID_SHIM_NO_TMPFILE=1"}));
        QCOMPARE(run.output, QString("ok"));
    } else {
        auto saved = AtomicSave::writeBytes(file, bytes.toStdString());
        QVERIFY2(saved, qPrintable(describe(saved)));
    }
    QCOMPARE(readFile(file), bytes);
    QCOMPARE(int(modeOf(file)), mode);
    // Without an ACL both sides are "(none)", so this also catches one inherited from the folder's
    // default.
    QCOMPARE(attribute(file, accessAcl), aclBefore);
    QCOMPARE(groupPermissions(file), group);
    QCOMPARE(attribute(file, "user.origen"),
        userAttribute.isEmpty() ? QByteArray("(none)") : userAttribute);
    QCOMPARE(entries(folder), QStringList {"datos.json"});
}

void AtomicSaveTest::writesThroughSymbolicLinks_data()
{
    // Links as (link, what it says), the file the last one reaches, and whether it exists.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("targetExists");
    // The @ stands for the temporary folder's path, known only when the test runs.
    QTest::newRow("absolute, same folder")
        << QStringList {"enlace.json", "@/datos.json"} << "datos.json" << true;
    QTest::newRow("relative, into another folder")
        << QStringList {"a/enlace.json", "../b/datos.json"} << "b/datos.json" << true;
    // The list is flat, two strings a link: uno.json says dos.json, and dos.json says
    // b/datos.json.
    QTest::newRow("chain of two") << QStringList {"uno.json", "dos.json", "dos.json",
        "b/datos.json"} << "b/datos.json"
                                  << true;
    QTest::newRow("dangling: creates the target")
        << QStringList {"enlace.json", "b/nuevo.json"} << "b/nuevo.json" << false;
}

void AtomicSaveTest::writesThroughSymbolicLinks()
{
    QFETCH(QStringList, links);
    QFETCH(QString, target);
    QFETCH(bool, targetExists);
    QVERIFY(QDir(dir_->path()).mkpath("a") && QDir(dir_->path()).mkpath("b"));
    if (targetExists) {
        QVERIFY(writeFile(path(target), "{\"viejo\": true}"));
        // A mode that differs from the 0644 a new file gets under the common umask 022, so a
        // target recreated with default bits is noticed.
        QCOMPARE(::chmod(encoded(path(target)).constData(), 0640), 0);
    }
    for (qsizetype i = 0; i < links.size(); i += 2) {
        QString text = links[i + 1];
        text.replace("@", dir_->path());
        QCOMPARE(::symlink(encoded(text).constData(), encoded(path(links[i])).constData()), 0);
    }
    // One string per folder, in the order top, a, b; the expected value is taken before the save.
    auto folders = [&] {
        return QStringList {entries(dir_->path()).join(' '), entries(path("a")).join(' '),
            entries(path("b")).join(' ')};
    };
    QStringList expectedFolders = folders();
    // The folder b is empty when the link dangles, so afterwards it must list the new file and
    // nothing else.
    if (!targetExists)
        expectedFolders = QStringList {expectedFolders[0], expectedFolders[1], "nuevo.json"};

    auto saved = AtomicSave::writeBytes(path(links[0]), "{\"nuevo\": true}");
    QVERIFY2(saved, qPrintable(describe(saved)));
    QCOMPARE(readFile(path(target)), QByteArray("{\"nuevo\": true}"));
    if (targetExists)
        QCOMPARE(int(modeOf(path(target))), 0640);
    for (qsizetype i = 0; i < links.size(); i += 2) {
        QString text = links[i + 1];
        text.replace("@", dir_->path());
        // If the save had replaced a link by a regular file, linkText would give an empty array
        // here.
        QCOMPARE(linkText(path(links[i])), encoded(text));
    }
    // Nothing left beside the link or beside the target.
    QCOMPARE(folders(), expectedFolders);
}

void AtomicSaveTest::refusesWhatCannotBeReplaced_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    // Set for rows that depend on permission bits, which root is not held to; those run in a
    // helper as another user.
    QTest::addColumn<bool>("unprivileged");
    // clang-format off
    QTest::newRow("folder") << "carpeta.json" << "«\u2068carpeta.json\u2069» es una carpeta, no un archivo." << false;
    QTest::newRow("FIFO") << "tubo.json" << "«\u2068tubo.json\u2069» es una tubería con nombre, no un archivo." << false;
    QTest::newRow("missing folder") << "nada/datos.json" << "No se encontró la carpeta donde guardar «\u2068datos.json\u2069»." << false;
    // The parent exists but is a regular file, which must be reported just like a missing folder.
    QTest::newRow("under a file") << "normal.json/datos.json" << "No se encontró la carpeta donde guardar «\u2068datos.json\u2069»." << false;
    QTest::newRow("link loop") << "bucle.json" << "«\u2068bucle.json\u2069» es un enlace simbólico que no lleva a ningún archivo." << false;
    QTest::newRow("read-only file, writable folder") << "abierta/protegido.json" << "No tiene permiso para guardar «\u2068protegido.json\u2069»." << true;
    QTest::newRow("read-only folder") << "cerrada/datos.json" << "No tiene permiso para guardar «\u2068datos.json\u2069»." << true;
    QTest::newRow("new file, read-only folder") << "cerrada/nuevo.json" << "No tiene permiso para guardar «\u2068nuevo.json\u2069»." << true;
    // clang-format on
}

void AtomicSaveTest::refusesWhatCannotBeReplaced()
{
    QFETCH(QString, target);
    QFETCH(QString, message);
    QFETCH(bool, unprivileged);
    QDir folder(dir_->path());
    QVERIFY(folder.mkdir("carpeta.json") && folder.mkdir("abierta") && folder.mkdir("cerrada"));
    QCOMPARE(::mkfifo(encoded(path("tubo.json")).constData(), 0644), 0);
    QVERIFY(writeFile(path("normal.json"), "{}"));
    // QFile::link takes the target first and the link's name second. The two links point at each
    // other, so following either never ends.
    QVERIFY(QFile::link(path("bucle-b.json"), path("bucle.json")));
    QVERIFY(QFile::link(path("bucle.json"), path("bucle-b.json")));
    QVERIFY(writeFile(path("abierta/protegido.json"), "{\"protegido\": 1}"));
    QVERIFY(writeFile(path("cerrada/datos.json"), "{\"cerrada\": 1}"));
    QVERIFY(writeFile(path("fuente.json"), "{\"nuevo\": 1}"));
    // The file is read-only, but its folder would let anyone replace it by a rename.
    QCOMPARE(::chmod(encoded(path("abierta/protegido.json")).constData(), 0444), 0);
    QCOMPARE(::chmod(encoded(path("abierta")).constData(), 0777), 0);
    // The file itself may be written by anyone, but its folder at 0555 accepts no new entry, so a
    // replacement cannot be put there.
    QCOMPARE(::chmod(encoded(path("cerrada/datos.json")).constData(), 0666), 0);
    QCOMPARE(::chmod(encoded(path("cerrada")).constData(), 0555), 0);
    QCOMPARE(::chmod(encoded(path("fuente.json")).constData(), 0644), 0);
    // QTemporaryDir makes its folder accessible to the owner only, so the unprivileged helper
    // could not even reach the files without this.
    QCOMPARE(::chmod(encoded(dir_->path()).constData(), 0755), 0);

    const QString file = path(target);
    const QString parent = QFileInfo(file).absolutePath();
    // Both listings are repeated at the end. The parent is included because a temporary file would
    // be left there, which for some rows is not the top folder.
    const QStringList before = entries(dir_->path()) + entries(parent);
    const Stamp stamp = Stamp::of(file);

    if (unprivileged) {
        const HelperRun run
            = runHelper(testfiles::unprivileged({"save", file, path("fuente.json")}));
        QCOMPARE(run.output, message);
        QCOMPARE(run.exitCode, 1);
    } else {
        // On a worker, so that a save that blocks (on the FIFO) fails the test instead of hanging
        // it.
        auto future
            = QtConcurrent::run([file] { return AtomicSave::writeBytes(file, "{\"nuevo\": 1}"); });
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 5000)) {
            // Opening the FIFO for reading releases a writer stuck in open, and O_NONBLOCK keeps
            // this call from blocking in turn. The descriptor stays open until the worker has
            // finished.
            int reader = ::open(encoded(file).constData(), O_RDONLY | O_NONBLOCK);
            future.waitForFinished();
            if (reader >= 0)
                ::close(reader);
            QFAIL("writeBytes blocked");
        }
        const WriteResult result = future.result();
        QCOMPARE(describe(result), message);
    }
    const QString changes = Stamp::of(file).differencesFrom(stamp);
    QVERIFY2(changes.isEmpty(), qPrintable(changes));
    QCOMPARE(entries(dir_->path()) + entries(parent), before);
}

void AtomicSaveTest::deliversOnContextThread_data()
{
    addContextThreadRows();
}

void AtomicSaveTest::deliversOnContextThread()
{
    const QString file = path("entrega.json");
    QVERIFY(writeFile(file, "[1, 2]"));
    checkDeliveredOnContextThread([&](QObject *context, std::function<void(bool)> record) {
        // The inner callback holds its own copy of record, because it runs after this lambda has
        // returned.
        AtomicSave::writeContent(file, jsoncore::JSONContent(std::string("[3]")), context,
            [record](WriteResult r) { record(r.has_value()); });
    });
    // A failed check inside the helper function returns only from that function, so the test has
    // to stop here by itself.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(readFile(file), QByteArray("[3]"));
}

// Nothing is delivered to a window that is gone, but the save itself is not abandoned with it.
void AtomicSaveTest::writesOnceContextIsGone()
{
    const QString target = path("destino.json");
    QVERIFY(writeFile(target, "viejo"));
    checkNothingDeliveredOnceContextIsGone([&](QObject *context, std::function<void(bool)> record) {
        // Records true whatever the result, since any delivery at all is a failure here.
        AtomicSave::writeContent(target, jsoncore::JSONContent(std::string("nuevo")), context,
            [record](WriteResult) { record(true); });
    });
    if (QTest::currentTestFailed())
        return;
    // Can be read without a race, because the check above has waited for every job of the
    // background pool.
    QCOMPARE(readFile(target), QByteArray("nuevo"));
}

// Runs with a QCoreApplication and no GUI, which is enough for the event loop that the deliveries
// need.
QTEST_GUILESS_MAIN(AtomicSaveTest)
#include "AtomicSaveTest.moc"
