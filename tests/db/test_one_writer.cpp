// One writer per database: the lock beside the file, a stale lock taken over, a second copy that only
// reads, someone else's save noticed, a read-only file respected, leftovers of a killed save removed,
// and saves that a kill at any moment leaves whole.
#include "file_bytes.h"
#include "object_database.h"
#include "radio_store.h"
#include "backdated_file.h"
#include "disk_full.h"
#include "scripted_prompt.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace uoo7;
using namespace uoo7::test;

namespace {

class OneWriter : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(kDatabaseFileName);
    std::unique_ptr<Workspace> first = make(), second = make();
    ScriptedPrompt prompt;

    std::unique_ptr<Workspace> make() {
        auto ws = std::make_unique<Workspace>();
        ws->databasePath = dir.filePath(kDatabaseFileName);
        return ws;
    }
};
} // namespace

TEST_F(OneWriter, ASecondCopyOnlyReadsAndSaysSoWhenItWouldSave) {
    ASSERT_TRUE(lockDatabase(*first));
    EXPECT_TRUE(lockDatabase(*first)) << "held already";
    EXPECT_FALSE(lockDatabase(*second));
    EXPECT_TRUE(second->readOnly);
    second->db.slot(0).setChangedAt(46000);
    EXPECT_FALSE(saveDatabaseReporting(*second, QDateTime::currentDateTime(), prompt));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral("только для просмотра")));
    EXPECT_FALSE(QFile::exists(path)) << "nothing written";
    first.reset(); // the first copy ends: the lock is free
    EXPECT_TRUE(lockDatabase(*second));
    EXPECT_FALSE(second->readOnly);
}

TEST_F(OneWriter, ALockLeftByAProcessThatEndedIsTakenOver) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto ws = make();
        ::_exit(lockDatabase(*ws) ? 0 : 1); // ends without unlocking, as a crash would
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(QFile::exists(path + QStringLiteral(".lock")));
    EXPECT_TRUE(lockDatabase(*first));
}

TEST_F(OneWriter, SomeoneElsesSaveIsNotOverwrittenUnasked) {
    ASSERT_TRUE(SaveDatabase(path, first->db));
    ASSERT_TRUE(lockDatabase(*first));
    loadWorkspaceDatabase(*first);
    // Another program writes the file meanwhile.
    ObjectDatabase other;
    other.slot(3).setChangedAt(46000);
    ASSERT_TRUE(SaveDatabase(path, other));
    {
        QFile f(path); // same size: its time stamp tells the files apart
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(first->stampTime.addSecs(5), QFileDevice::FileModificationTime));
    }
    const QByteArray theirs = fileBytes(path);
    prompt.answers = {false};
    EXPECT_FALSE(saveDatabaseReporting(*first, QDateTime::currentDateTime(), prompt));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].kind, Box::Question);
    EXPECT_EQ(prompt.shown[0].byDefault, Prompt::Default::No);
    EXPECT_EQ(fileBytes(path), theirs);
    prompt.answers = {true};
    EXPECT_TRUE(saveDatabaseReporting(*first, QDateTime::currentDateTime(), prompt));
    EXPECT_NE(fileBytes(path), theirs);
    // Its own saves ask nothing.
    prompt.shown.clear();
    EXPECT_TRUE(saveDatabaseReporting(*first, QDateTime::currentDateTime(), prompt));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(OneWriter, AReadOnlyFileStaysAsItIs) {
    ASSERT_TRUE(SaveDatabase(path, first->db));
    const QByteArray before = fileBytes(path);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    first->db.slot(0).setChangedAt(46000);
    EXPECT_FALSE(SaveDatabase(path, first->db));
    EXPECT_EQ(fileBytes(path), before);
}

TEST_F(OneWriter, LeftoversOfAKilledSaveAreRemovedByTheLockHolder) {
    const QStringList leftovers = {kDatabaseFileName + QStringLiteral(".uoo7tmp-Ab12Cd"),
                                   kRadioFileName + QStringLiteral(".uoo7tmp-x9Y8z7"),
                                   kDatabaseFileName + QStringLiteral(".q7Zx2P"), // an earlier version's
                                   kDatabaseFileName + QStringLiteral(".lock.rmlock")};
    // The operator's own copies and files kept on purpose are never leftovers.
    const QStringList kept = {kDatabaseFileName + QStringLiteral(".bad-20261212-180000"), QStringLiteral("journal.jsonl"),
                              kDatabaseFileName + QStringLiteral(".backup"), kDatabaseFileName + QStringLiteral(".2024q1"),
                              kDatabaseFileName + QStringLiteral(".Ab12C")};
    for (const QString& name : leftovers + kept)
        ASSERT_TRUE(writeBackdated(dir.filePath(name), {}, 60));
    EXPECT_EQ(removeSaveLeftovers(*first), 0) << "not without the lock";
    ASSERT_TRUE(lockDatabase(*first)); // whoever takes the lock cleans up
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name.toStdString() << " is no leftover";
}

namespace {
QByteArray lockOf(qint64 pid, const QString& host) {
    return QByteArray::number(pid) + '\n' + QFile::encodeName(QCoreApplication::applicationFilePath()) + '\n' +
           host.toUtf8() + '\n';
}
} // namespace

// Which locks are taken over and which are respected: an empty one (a writer killed as it made it) once
// it is older than a few seconds, one of an ended process of this computer; never one of a running
// process, however old; one of another computer only when the operator breaks it.
TEST_F(OneWriter, StaleLocksAreTakenOverLiveOnesRespected) {
    const QString lock = lockPathFor(path);
    const pid_t sleeper = ::fork(); // a running program of this computer
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        ::pause();
        ::_exit(0);
    }
    const QString here = QSysInfo::machineHostName();
    const struct {
        const char* what;
        QByteArray content;
        int age;
        bool breakForeign;
        LockAttempt::Outcome outcome;
    } cases[] = {
        {"empty, 30 s old", {}, 30, false, LockAttempt::Taken},
        {"empty, just made", {}, 0, false, LockAttempt::Busy},
        {"a running process of this computer, an hour old", lockOf(sleeper, here), 3600, false, LockAttempt::Busy},
        {"... not even broken on request", lockOf(sleeper, here), 3600, true, LockAttempt::Busy},
        {"another computer", lockOf(4242, QStringLiteral("other-pc")), 60, false, LockAttempt::Busy},
        {"another computer, broken on request", lockOf(4242, QStringLiteral("other-pc")), 60, true, LockAttempt::Taken},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeBackdated(lock, c.content, c.age));
        LockAttempt a = takeDatabaseLock(path, 0, c.breakForeign);
        EXPECT_EQ(a.outcome, c.outcome) << c.what << ": " << a.reason.toStdString();
        if (a.outcome == LockAttempt::Busy && !c.content.isEmpty()) {
            EXPECT_TRUE(a.reason.contains(QStringLiteral("занята"))) << c.what;
            EXPECT_TRUE(a.reason.contains(QString::number(a.holder.pid))) << c.what << ": " << a.reason.toStdString();
            EXPECT_EQ(a.holder.breakable(), a.holder.host == QStringLiteral("other-pc")) << c.what;
        }
        a.lock.reset();
        QFile::remove(lock);
    }
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

// Two names for one database (a link and the file) meet on one lock, beside the real file.
TEST_F(OneWriter, TheLockIsBesideTheRealFile) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(SaveDatabase(path, first->db));
    const QString link = elsewhere.filePath(QStringLiteral("objects.V7"));
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(lockPathFor(link), QFileInfo(path).canonicalFilePath() + QStringLiteral(".lock"));
    ASSERT_TRUE(lockDatabase(*first));
    second->databasePath = link;
    EXPECT_FALSE(lockDatabase(*second));
    EXPECT_EQ(second->lockStatus.outcome, LockAttempt::Busy);
}

namespace {
// Runs `body` in a child process as another user (nobody, when the tests run as root; otherwise the
// same user) and returns what it wrote to its pipe.
QByteArray asAnotherUser(const std::function<QByteArray()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const QByteArray out = body();
        if (::write(fds[1], out.constData(), size_t(out.size())) < 0)
            ::_exit(4);
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, n);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return out;
}
} // namespace

// A lock that cannot be made is not "занята": the system's reason is told.
TEST_F(OneWriter, ALockThatCannotBeMadeSaysWhy) {
    const LockAttempt missing = takeDatabaseLock(dir.filePath(QStringLiteral("no/such/folder/") + kDatabaseFileName), 0);
    EXPECT_EQ(missing.outcome, LockAttempt::Failed);
    EXPECT_TRUE(missing.reason.contains(QStringLiteral("такой папки нет"))) << missing.reason.toStdString();
    {
        DiskFull full(0);
        const LockAttempt a = takeDatabaseLock(path, 0);
        EXPECT_EQ(a.outcome, LockAttempt::Failed);
        EXPECT_FALSE(a.reason.contains(QStringLiteral("занята"))) << a.reason.toStdString();
    }
    // A folder this user may not write (as another user when the tests run as root).
    const bool root = ::geteuid() == 0;
    const QByteArray reason = asAnotherUser([&] {
        if (!root)
            ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
        return takeDatabaseLock(path, 0).reason.toUtf8();
    });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_TRUE(QString::fromUtf8(reason).contains(QStringLiteral("нет права на запись в эту папку"))) << reason.toStdString();
}

// A child takes the lock and saves in a loop, alternating two contents; the parent kills it at random
// moments. After every kill the file is whole: the one content or the other, never a mix; the next
// writer gets the lock, and once it has, nothing is left beside the files kept on purpose.
TEST(KilledSaves, LeaveTheOldFileOrTheNewNeverATornOne) {
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName), radio = dir.filePath(kRadioFileName);
    ObjectDatabase a, b;
    for (int i = 0; i < ObjectDatabase::SlotCount; i += 3)
        b.slot(i).setChangedAt(46000 + i);
    RadioStore ra, rb;
    std::uint8_t table[96];
    std::fill_n(table, 96, 0x5A);
    for (int i = 0; i < RadioStore::Count; i += 5)
        rb.setTable(i, table);
    ASSERT_TRUE(SaveDatabase(db, a));
    ASSERT_TRUE(ra.save(radio));
    const QByteArray dbA = fileBytes(db), radioA = fileBytes(radio);
    ASSERT_TRUE(SaveDatabase(dir.filePath(QStringLiteral("b.V7")), b));
    ASSERT_TRUE(rb.save(dir.filePath(QStringLiteral("b.radio"))));
    const QByteArray dbB = fileBytes(dir.filePath(QStringLiteral("b.V7"))), radioB = fileBytes(dir.filePath(QStringLiteral("b.radio")));

    int kills = 0, torn = 0, emptyLocks = 0;
    QStringList leftovers;
    QRandomGenerator random(20261212);
    for (int round = 0; round < 600; ++round) {
        const bool database = round % 2 == 0;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A writer as the programs are: the lock first, then its saves.
            Workspace writer;
            writer.databasePath = db;
            if (!lockDatabase(writer))
                ::_exit(9);
            for (int i = 0;; ++i) {
                if (database)
                    SaveDatabase(db, i % 2 ? a : b);
                else
                    (i % 2 ? ra : rb).save(radio);
            }
        }
        ::usleep(useconds_t(random.bounded(database ? 40000 : 8000)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_FALSE(WIFEXITED(status)) << "the writer did not get the lock: " << WEXITSTATUS(status);
        ++kills;
        const QByteArray now = fileBytes(database ? db : radio);
        if (database ? (now != dbA && now != dbB) : (now != radioA && now != radioB))
            ++torn;

        // The next writer starts at once, or, where the kill came between making the lock file and
        // writing into it, once the stale threshold is past (its time set back by that and a second).
        const QString lock = lockPathFor(db);
        if (QFileInfo(lock).exists() && QFileInfo(lock).size() == 0) {
            ASSERT_TRUE(backdate(lock, kEmptyLockStaleMs + 1000));
            ++emptyLocks;
        }
        Workspace next;
        next.databasePath = db;
        ASSERT_TRUE(lockDatabase(next)) << next.lockStatus.reason.toStdString();
        // Nothing left but the files kept on purpose.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            const bool kept = name == kDatabaseFileName || name == kRadioFileName || name == QFileInfo(lock).fileName() ||
                              name == QStringLiteral("b.V7") || name == QStringLiteral("b.radio") ||
                              name.contains(QStringLiteral(".bad-"));
            if (!kept)
                leftovers << name;
        }
    }
    EXPECT_EQ(kills, 600);
    EXPECT_EQ(torn, 0) << "of " << kills << " kills";
    EXPECT_EQ(leftovers, QStringList()) << "after " << kills << " kills (" << emptyLocks << " empty locks)";
}


// On a shared folder another user's lock may be unreadable: it is held all the same, however old, and
// never taken for an empty one.
TEST(SharedFolder, AnotherUsersLockIsRespected) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString db = dir.filePath(kDatabaseFileName);
    Workspace holder;
    holder.databasePath = db;
    ASSERT_TRUE(lockDatabase(holder));
    const QString lock = lockPathFor(db);
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0600), 0); // as an older version left it
    ASSERT_TRUE(backdate(lock, 3600 * 1000));
    const QByteArray reason = asAnotherUser([&] { return takeDatabaseLock(db, 0).reason.toUtf8(); });
    EXPECT_TRUE(QString::fromUtf8(reason).contains(QStringLiteral("занята"))) << reason.toStdString();
    EXPECT_TRUE(QFile::exists(lock)) << "the lock of a running program stays";
    EXPECT_TRUE(holder.lock->isLocked());
}

// Several programs finding the same stale lock at once: exactly one of them takes it.
TEST(SharedFolder, OneOfManyTakesOverAStaleLock) {
    for (int round = 0; round < 20; ++round) {
        QTemporaryDir dir;
        const QString db = dir.filePath(kDatabaseFileName), log = dir.filePath(QStringLiteral("log"));
        ASSERT_TRUE(writeBackdated(lockPathFor(db), {}, 30)); // empty: a writer killed as it made it
        int go[2], release[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(release), 0);
        constexpr int kTakers = 6;
        for (int i = 0; i < kTakers; ++i)
            if (::fork() == 0) {
                ::close(go[1]);
                ::close(release[1]);
                char c;
                if (::read(go[0], &c, 1) < 0) {} // all start together when the pipe closes
                LockAttempt a = takeDatabaseLock(db, 0);
                const int fd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
                if (::write(fd, a.lock ? "T" : "-", 1) < 0) {}
                ::close(fd);
                if (a.lock && ::read(release[0], &c, 1) < 0) {} // held until every taker has tried
                ::_exit(0);
            }
        ::close(go[0]);
        ::close(release[0]);
        ::close(go[1]);
        QByteArray tried;
        for (int spins = 0; tried.size() < kTakers && spins < 100000; ++spins) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly))
                tried = f.readAll();
            if (tried.size() < kTakers)
                ::sched_yield();
        }
        ::close(release[1]);
        while (::wait(nullptr) > 0) {
        }
        EXPECT_EQ(tried.count('T'), 1) << "round " << round << ": " << tried.toStdString();
    }
}
