// RecoveryStore: copies are written privately and replaced whole, a live process's copies are
// never offered while a dead one's are (whether it went by its destructor or by SIGKILL),
// removal and stale writes behave, and copies that do not check out are ignored.
#include "platform/RecoveryStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "TestFiles.h"

using namespace corvid;
using namespace testfiles;

namespace {

RecoveryInfo infoFor(QByteArray path, QString name)
{
    // A file's version, as a window records it, comes back with the rest (untitled: none).
    const QByteArray stamp
        = path.isEmpty() ? QByteArray() : QByteArrayLiteral("1,6,17,18,2049,4242");
    return {.path = std::move(path),
        .name = std::move(name),
        .stamp = stamp,
        .time = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000)};
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QString sessionFolder(const RecoverySession &session)
{
    return QFile::decodeName(QByteArray::fromStdString(session.folder()));
}

// A session whose slot wrote `bytes` and then ended without removing them, as a process that
// dies does: its folder stays, unlocked. Returns that folder.
QString leaveCopy(const QString &root, const RecoveryInfo &info, const std::string &bytes)
{
    auto session = RecoverySession::open(root);
    if (!session)
        return {};
    const QString folder = sessionFolder(**session);
    auto slot = (*session)->newSlot();
    if (!slot->write(slot->ticket(), info, bytes).value_or(false))
        return {};
    return folder;
}

} // namespace

class RecoveryStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        root_.emplace();
        QVERIFY(root_->isValid());
    }
    void defaultRootFollowsTheStateHome();
    void aCopyIsPrivateAndReplacedWhole();
    void aDeadSessionIsOfferedAndALiveOneIsNot();
    void aKilledProcessLeavesItsCopiesAndALiveOneKeepsThem();
    void aClaimKeepsOtherProcessesAway();
    void discardRemovesAndReleasingKeeps();
    void removalAndStaleWrites();
    void copiesThatDoNotCheckOutAreIgnored_data();
    void copiesThatDoNotCheckOutAreIgnored();

private:
    std::optional<QTemporaryDir> root_; // a fresh one per test
};

void RecoveryStoreTest::defaultRootFollowsTheStateHome()
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/some/state");
    QCOMPARE(RecoverySession::defaultRoot(), QStringLiteral("/some/state/corvid/recovery"));
    // A relative value is not one, by the XDG rules.
    qputenv("XDG_STATE_HOME", "relative");
    QCOMPARE(RecoverySession::defaultRoot(), QDir::homePath() + "/.local/state/corvid/recovery");
    qputenv("XDG_STATE_HOME", saved);
}

void RecoveryStoreTest::aCopyIsPrivateAndReplacedWhole()
{
    const QString root = root_->filePath("state/corvid/recovery");
    auto session = RecoverySession::open(root);
    QVERIFY(session);
    const QString folder = sessionFolder(**session);
    QCOMPARE(modeOf(root), mode_t(0700));
    QCOMPARE(modeOf(folder), mode_t(0700));

    auto slot = (*session)->newSlot();
    const QByteArray path = "/docs/caf\xe9.json"; // not UTF-8: kept as bytes
    QCOMPARE(slot->write(slot->ticket(), infoFor(path, "café"), "{\"a\": 1}"), true);
    QCOMPARE(slot->write(slot->ticket(), infoFor(path, "café"), "{\"a\": 12}"), true);
    // One generation of bytes beside its metadata and the lock, all private.
    const QStringList files = filesIn(folder);
    QCOMPARE(files.size(), 3);
    for (const QString &file : files)
        QCOMPARE(modeOf(folder + '/' + file), mode_t(0600));

    // Offered once this session is gone.
    slot.reset();
    session->reset();
    RecoveryLeftovers left = RecoveryLeftovers::claim(root);
    QCOMPARE(left.copies().size(), std::size_t(1));
    const RecoveryCopy &copy = left.copies().front();
    QCOMPARE(copy.info.path, path);
    QCOMPARE(copy.info.name, QStringLiteral("café"));
    QCOMPARE(copy.info.time, infoFor(path, "café").time);
    QCOMPARE(copy.info.size, qint64(9));
    QCOMPARE(readFile(copy.bytesPath), QByteArray("{\"a\": 12}"));
}

void RecoveryStoreTest::aDeadSessionIsOfferedAndALiveOneIsNot()
{
    const QString root = root_->path();
    const QString dead = leaveCopy(root, infoFor({}, "Sin título"), "[1, 2]");
    QVERIFY(!dead.isEmpty());

    auto live = RecoverySession::open(root);
    QVERIFY(live);
    auto slot = (*live)->newSlot();
    QVERIFY(slot->write(slot->ticket(), infoFor("/b.json", "b"), "{}").value_or(false));

    // Neither the claimer's own session nor another live one (this process's lock, taken
    // through another descriptor, counts as another's) is offered.
    for (const RecoverySession *own : {live->get(), static_cast<RecoverySession *>(nullptr)}) {
        RecoveryLeftovers left = RecoveryLeftovers::claim(root, own);
        QCOMPARE(left.copies().size(), std::size_t(1));
        QCOMPARE(left.copies().front().info.name, QStringLiteral("Sin título"));
        QVERIFY(left.copies().front().info.path.isEmpty());
    }
}

void RecoveryStoreTest::aKilledProcessLeavesItsCopiesAndALiveOneKeepsThem()
{
    const QString root = root_->path();
    // Children that write a copy, say so, and wait to be killed.
    auto spawn = [&](const char *name) -> pid_t {
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            auto session = RecoverySession::open(root);
            auto slot = session ? (*session)->newSlot() : nullptr;
            const bool wrote = slot && slot->write(slot->ticket(), infoFor({}, name), name);
            (void)!::write(ready[1], wrote ? "y" : "n", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        const bool ok = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        return ok ? child : -1;
    };
    const pid_t killed = spawn("killed"), living = spawn("living");
    QVERIFY(killed > 0 && living > 0);
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);

    RecoveryLeftovers left = RecoveryLeftovers::claim(root);
    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);
    QCOMPARE(left.copies().size(), std::size_t(1));
    QCOMPARE(left.copies().front().info.name, QStringLiteral("killed"));
    QCOMPARE(readFile(left.copies().front().bytesPath), QByteArray("killed"));
}

void RecoveryStoreTest::aClaimKeepsOtherProcessesAway()
{
    const QString root = root_->path();
    QVERIFY(!leaveCopy(root, infoFor("/a.json", "a"), "1").isEmpty());
    std::optional<RecoveryLeftovers> first = RecoveryLeftovers::claim(root);
    QCOMPARE(first->copies().size(), std::size_t(1));
    // While the first claimer holds them, they look alive to anyone else.
    QVERIFY(RecoveryLeftovers::claim(root).copies().empty());
    first.reset();
    QCOMPARE(RecoveryLeftovers::claim(root).copies().size(), std::size_t(1));
}

void RecoveryStoreTest::discardRemovesAndReleasingKeeps()
{
    const QString root = root_->path();
    const QString folder = leaveCopy(root, infoFor("/a.json", "a"), "1");
    QVERIFY(!folder.isEmpty());
    {
        RecoveryLeftovers dismissed = RecoveryLeftovers::claim(root);
        QCOMPARE(dismissed.copies().size(), std::size_t(1));
    }
    RecoveryLeftovers left = RecoveryLeftovers::claim(root);
    QCOMPARE(left.copies().size(), std::size_t(1));
    left.discard();
    QVERIFY(left.copies().empty());
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(RecoveryLeftovers::claim(root).copies().empty());
}

void RecoveryStoreTest::removalAndStaleWrites()
{
    const QString root = root_->path();
    auto session = RecoverySession::open(root);
    QVERIFY(session);
    const QString folder = sessionFolder(**session);
    auto slot = (*session)->newSlot();

    QVERIFY(slot->write(slot->ticket(), infoFor("/a.json", "a"), "1").value_or(false));
    const std::uint64_t stale = slot->ticket(); // a write decided before the save...
    slot->remove(slot->ticket()); // ...that finishes after the removal: nothing comes back
    QCOMPARE(slot->write(stale, infoFor("/a.json", "a"), "2"), false);
    QCOMPARE(filesIn(folder), QStringList {QStringLiteral("lock")});
    // A later change writes again.
    QVERIFY(slot->write(slot->ticket(), infoFor("/a.json", "a"), "3").value_or(false));
    QCOMPARE(filesIn(folder).size(), 2 + 1);
    slot->remove(slot->ticket());

    // A session that ends with nothing left leaves nothing behind.
    slot.reset();
    session->reset();
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(RecoveryLeftovers::claim(root).copies().empty());
}

void RecoveryStoreTest::copiesThatDoNotCheckOutAreIgnored_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("intact") << "";
    QTest::newRow("metadata cut short") << "cut";
    QTest::newRow("metadata without its end") << "noend";
    QTest::newRow("metadata of another format") << "header";
    QTest::newRow("metadata empty") << "empty";
    QTest::newRow("bytes of another size") << "size";
    QTest::newRow("bytes missing") << "nobytes";
    QTest::newRow("bytes outside the session") << "escape";
}

void RecoveryStoreTest::copiesThatDoNotCheckOutAreIgnored()
{
    QFETCH(QString, damage);
    const QString root = root_->path();
    const QString folder = leaveCopy(root, infoFor("/a.json", "a"), "[true]");
    QVERIFY(!folder.isEmpty());
    const QString meta = folder + "/w1.meta";
    QByteArray text = readFile(meta);
    const QString bytes = folder + '/' + QString::fromLatin1(text.split('\n')[1].mid(5));
    QVERIFY(QFileInfo::exists(bytes));
    if (damage == "cut")
        text.chop(text.size() - text.indexOf("\nsize"));
    else if (damage == "noend")
        text.replace("end\n", "");
    else if (damage == "header")
        text.replace("corvid-recovery 1", "corvid-recovery 2");
    else if (damage == "empty")
        text.clear();
    else if (damage == "size")
        QVERIFY(writeFile(bytes, "[tru"));
    else if (damage == "nobytes")
        QVERIFY(QFile::remove(bytes));
    else if (damage == "escape")
        text.replace("copy w1-1.json", "copy ../w1-1.json");
    if (damage != "size" && damage != "nobytes")
        QVERIFY(writeFile(meta, text));

    RecoveryLeftovers left = RecoveryLeftovers::claim(root);
    if (damage.isEmpty()) {
        QCOMPARE(left.copies().size(), std::size_t(1));
        QCOMPARE(readFile(left.copies().front().bytesPath), QByteArray("[true]"));
    } else {
        QVERIFY(left.copies().empty());
    }
}

QTEST_GUILESS_MAIN(RecoveryStoreTest)
#include "RecoveryStoreTest.moc"
