// A database file that another program is reading or writing is busy, not damaged: opening it for a
// send job waits for the lock, and when the lock stays, says the file is in use.
#include "AddressBookStore.h"
#include "Database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstring>

using namespace Qt::StringLiterals;
using JournalMode = Database::JournalMode;

Q_DECLARE_METATYPE(Database::JournalMode)

namespace {

// A second program on the file: Python's sqlite3 (as a backup tool or a script would use it), holding
// a read transaction or a write lock for some seconds.
class Holder
{
public:
    bool start(const QString &file, const QString &lock, double seconds)
    {
        static const char *script = R"(
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
db.execute("BEGIN " + ("EXCLUSIVE" if sys.argv[2] == "write" else "DEFERRED"))
if sys.argv[2] == "write":
    db.execute("UPDATE ADRESS SET Com1 = Com1")
db.execute("SELECT count(*) FROM ADRESS").fetchall()
print("HELD", flush=True)
time.sleep(float(sys.argv[3]))
db.execute("COMMIT")
)";
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(u"/usr/bin/python3"_s,
                        {u"-c"_s, QString::fromLatin1(script), file, lock, QString::number(seconds)});
        if (!m_process.waitForStarted())
            return false;
        QByteArray output;
        while (!output.contains("HELD") && m_process.waitForReadyRead(10000))
            output += m_process.readAllStandardOutput();
        return output.contains("HELD");
    }
    ~Holder()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// Another program takes the write lock at the moment the opening check (quick_check) starts: a hook on
// every SQLite connection of this process sees the check's statement begin, before it takes its own lock,
// and has the holder take the lock right then.
struct LockAtCheck
{
    QString file;
    Holder holder;
    bool taken = false;
    bool held = false;
};
LockAtCheck *lockAtCheck = nullptr;

int statementStarts(unsigned, void *, void *, void *sql)
{
    if (lockAtCheck && !lockAtCheck->taken && std::strstr(static_cast<const char *>(sql), "quick_check")) {
        lockAtCheck->taken = true;
        lockAtCheck->held = lockAtCheck->holder.start(lockAtCheck->file, u"write"_s, 60.0);
    }
    return 0;
}

int watchConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, statementStarts, nullptr);
    return SQLITE_OK;
}

} // namespace

class DataBusyTest : public QObject
{
    Q_OBJECT

private slots:
    void openWhileAnotherProgramHoldsTheFile_data();
    void openWhileAnotherProgramHoldsTheFile();
    void lockTakenWhileTheCheckRuns();
};

void DataBusyTest::openWhileAnotherProgramHoldsTheFile_data()
{
    QTest::addColumn<JournalMode>("mode");
    QTest::addColumn<QString>("lock");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("opens");
    QTest::newRow("wal, reading") << JournalMode::Wal << u"read"_s << 30.0 << true;
    QTest::newRow("rollback journal, reading") << JournalMode::Delete << u"read"_s << 30.0 << true;
    QTest::newRow("wal, writing") << JournalMode::Wal << u"write"_s << 30.0 << true;
    QTest::newRow("rollback journal, writing for a moment") << JournalMode::Delete << u"write"_s << 2.0 << true;
    QTest::newRow("rollback journal, writing for long") << JournalMode::Delete << u"write"_s << 60.0 << false;
}

void DataBusyTest::openWhileAnotherProgramHoldsTheFile()
{
    QFETCH(JournalMode, mode);
    QFETCH(QString, lock);
    QFETCH(double, seconds);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    Database first; // the program's own module, open all along
    QVERIFY(first.open(dir.path(), mode).ok);
    ContactRecord contact;
    contact.tcode = u"000001"_s;
    contact.com1 = u"株式会社アルファ"_s;
    QVERIFY(AddressBookStore(first).insertContact(contact).ok);

    Holder holder;
    QVERIFY(holder.start(first.databaseFile(), lock, seconds));
    QElapsedTimer timer;
    timer.start();
    Database job;
    const OpenResult opened = job.open(first.place());
    QVERIFY2(!opened.message.contains(u"壊れている"_s), qPrintable(opened.message));
    if (opens) {
        QVERIFY2(opened.ok, qPrintable(opened.message));
        QVERIFY(AddressBookStore(job).contactByCode(u"000001"_s));
    } else {
        QVERIFY(!opened.ok);
        QVERIFY2(opened.message.contains(u"ほかのプログラムが使用中"_s), qPrintable(opened.message));
        QVERIFY2(timer.elapsed() >= 5000, "gave up without waiting for the lock");
    }
}

void DataBusyTest::lockTakenWhileTheCheckRuns()
{
    QTemporaryDir dir;
    {
        Database first;
        QVERIFY(first.open(dir.path(), JournalMode::Delete).ok); // a rollback journal: a writer locks readers out
        ContactRecord contact;
        contact.tcode = u"000001"_s;
        contact.com1 = u"株式会社アルファ"_s;
        QVERIFY(AddressBookStore(first).insertContact(contact).ok);
    }
    LockAtCheck lock;
    lock.file = QDir(dir.path()).filePath(databaseFileName());
    lockAtCheck = &lock;
    const auto hook = reinterpret_cast<void (*)()>(watchConnection);
    QCOMPARE(sqlite3_auto_extension(hook), SQLITE_OK);
    Database job;
    const OpenResult opened = job.open(dir.path(), JournalMode::Delete);
    sqlite3_cancel_auto_extension(hook);
    lockAtCheck = nullptr;

    QVERIFY2(lock.taken && lock.held, "the lock was not taken while the check ran");
    QVERIFY(!opened.ok);
    QVERIFY2(opened.message.contains(u"ほかのプログラムが使用中"_s), qPrintable(opened.message));
    QVERIFY2(!opened.message.contains(u"壊れて"_s), qPrintable(opened.message));
    QVERIFY2(!opened.message.contains(u"このプログラムのデータベースではありません"_s), qPrintable(opened.message));
}

QTEST_MAIN(DataBusyTest)
#include "tst_DataBusy.moc"
