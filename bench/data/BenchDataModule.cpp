// Times the address book's listings on a generated address book (100,000 contacts unless told).
// Usage: email-bench-data [CONTACTS] [postgres]     e.g. email-bench-data 999999
// With "postgres" the book is kept on a PostgreSQL server of the benchmark's own, reached over loopback
// TCP (127.0.0.1), and the figures are those of the server engine.
#include "Database.h"
#ifdef EMAIL_BENCH_SERVER
#include "AddressBookStore.h"
#include "PgServer.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Fills ADRESS in one transaction through SQLite directly; only the reads are measured.
bool generate(const QString &file, int count)
{
    // The file must already contain ADRESS. main calls this only after reverting the schema, so
    // the rows are written without the triggers.
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_stmt *insert = nullptr;
    // Unlike the generator in the address book bench, this insert also binds ST03 as its eighth
    // parameter.
    bool ok =
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "INSERT INTO ADRESS (Tcode, Com1, Com2, Yomi, UBI, ADR, TEL, TAN1, Mail, \"Group\", ST03) "
                           "VALUES (?, ?, '', ?, '1000001', ?, '03-0000-0000', ?, ?, ?, ?)",
                           -1, &insert, nullptr) == SQLITE_OK;
    // The two arrays are paired by index, and i % 5 picks from both, as in the address book bench,
    // so the file holds the same names as the server's book.
    static const char *const kinds[] = {"株式会社", "有限会社", "合同会社", "商事", "物産"};
    static const char *const readings[] = {"ｶﾌﾞｼｷｶﾞｲｼｬ", "ﾕｳｹﾞﾝｶﾞｲｼｬ", "ｺﾞｳﾄﾞｳｶﾞｲｼｬ", "ｼｮｳｼﾞ", "ﾌﾞｯｻﾝ"};
    for (int i = 1; ok && i <= count; ++i) {
        const QByteArray code = QByteArray::number(i).rightJustified(6, '0');
        const QByteArray company = QByteArray(kinds[i % 5]) + "サンプル" + QByteArray::number(i);
        const QByteArray reading = QByteArray(readings[i % 5]) + "ｻﾝﾌﾟﾙ" + QByteArray::number(i);
        const QByteArray address = "東京都千代田区千代田" + QByteArray::number(i % 100) + "番地";
        const QByteArray person = "担当者" + QByteArray::number(i);
        const QByteArray mail = "user" + QByteArray::number(i) + "@example.jp";
        const QByteArray group = QByteArray::number(i % 15 + 1).rightJustified(2, '0');
        sqlite3_bind_text(insert, 1, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, company.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, reading.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, address.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, person.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, mail.constData(), -1, SQLITE_TRANSIENT);
        if (i % 16 == 0)
            sqlite3_bind_null(insert, 7);
        else
            sqlite3_bind_text(insert, 7, group.constData(), -1, SQLITE_TRANSIENT);
        // Every 7th contact is in team 3. For 100,000 contacts, contactsInTeam(3) finds 100000 / 7
        // = 14,285 rows.
        sqlite3_bind_int(insert, 8, i % 7 == 0 ? 1 : 0);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // If a step failed, the transaction is still open here, and closing the connection rolls it
    // back.
    sqlite3_close(db);
    return ok;
}

// Median of several runs, so one slow run on a shared machine does not decide the figure.
double medianMs(const std::function<size_t()> &action, size_t &rows)
{
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        rows = action();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // A count of zero or a non-numeric argument becomes 1, so the book is never empty.
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100000;
    const bool onServer = argc > 2 && QByteArray(argv[2]) == "postgres";

    QTemporaryDir dir;
    Database module;
    QElapsedTimer timer;
#ifdef EMAIL_BENCH_SERVER
    // The server object lives for the whole of main, so its database stays reachable through every
    // measurement.
    PgServer server;
#endif
    if (onServer) {
#ifdef EMAIL_BENCH_SERVER
        // The port falls in 20000..39999 and is derived from the process id, so a pid of 12345
        // gives port 32345. Two runs at once on one machine then seldom pick the same port.
        if (!server.start(20000 + int(QCoreApplication::applicationPid() % 20000))) {
            QTextStream(stderr) << "cannot start the server: " << server.error() << Qt::endl;
            return 1;
        }
        const DataServer database = server.newDatabase();
        if (const OpenResult opened = module.openServer(database); !opened.ok) {
            QTextStream(stderr) << opened.message << Qt::endl;
            return 1;
        }
        timer.start();
        // The same book as the file's below, made by the server itself.
        const bool filled = server.admin(
            database.database,
            u"INSERT INTO ADRESS (Tcode, Com1, Com2, Yomi, UBI, ADR, TEL, TAN1, Mail, \"Group\", ST03) "
            "SELECT lpad(i::text, 6, '0'), (ARRAY['株式会社','有限会社','合同会社','商事','物産'])[i % 5 + 1] || "
            "'サンプル' || i, '', (ARRAY['ｶﾌﾞｼｷｶﾞｲｼｬ','ﾕｳｹﾞﾝｶﾞｲｼｬ','ｺﾞｳﾄﾞｳｶﾞｲｼｬ','ｼｮｳｼﾞ','ﾌﾞｯｻﾝ'])[i % 5 + 1] || "
            "'ｻﾝﾌﾟﾙ' || i, '1000001', '東京都千代田区千代田' || (i % 100) || '番地', '03-0000-0000', "
            "'担当者' || i, 'user' || i || '@example.jp', "
            "CASE WHEN i % 16 = 0 THEN NULL ELSE lpad((i % 15 + 1)::text, 2, '0') END, "
            "CASE WHEN i % 7 = 0 THEN 1 ELSE 0 END FROM generate_series(1, %1) i"_s.arg(count));
        // As the server's autovacuum would soon after: statistics and the visibility map.
        const bool vacuumed = filled && server.admin(database.database, u"VACUUM ANALYZE ADRESS"_s);
        if (!vacuumed) {
            QTextStream(stderr) << "cannot fill the address book: " << server.error() << Qt::endl;
            return 1;
        }
        out << "server engine (PostgreSQL over 127.0.0.1): " << count << " contacts generated in " << timer.elapsed()
            << " ms" << Qt::endl;
#else
        QTextStream(stderr) << "built without the server engine's test support" << Qt::endl;
        return 1;
#endif
    } else if (!dir.isValid() || !module.open(dir.path(), Database::JournalMode::Wal).ok) {
        QTextStream(stderr) << "cannot create the database" << Qt::endl;
        return 1;
    }
    // The book is written as a file of the previous version (no block counts, no name index), so that
    // the next open() shows what the one-time upgrade of such a file costs.
    const QString file = module.databaseFile();
    if (!onServer) {
        // The module is closed so that the direct connection below works on the file alone while
        // the schema is reverted.
        module.close();
        {
            sqlite3 *db = nullptr;
            sqlite3_open(QFile::encodeName(file).constData(), &db);
            // Drops the four triggers and the two side tables and sets user_version to 1. The file
            // then has the shape that the reopen below treats as needing the one-time upgrade.
            sqlite3_exec(db,
                         "DROP TRIGGER ADRESS_ai; DROP TRIGGER ADRESS_ad; DROP TRIGGER ADRESS_au_code; "
                         "DROP TRIGGER ADRESS_au_name; DROP TABLE ADRESS_NAME; DROP TABLE ADRESS_CODEBLOCK; "
                         "PRAGMA user_version = 1",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        timer.start();
        if (!generate(file, count)) {
            QTextStream(stderr) << "cannot fill the address book" << Qt::endl;
            return 1;
        }
        out << "address book: " << count << " contacts generated in " << timer.elapsed() << " ms" << Qt::endl;
        timer.restart();
        // The reopen performs the upgrade, and its time, measured from the restart above, is
        // printed as the upgrade cost.
        const OpenResult upgraded = module.open(dir.path(), Database::JournalMode::Wal);
        if (!upgraded.ok) {
            QTextStream(stderr) << upgraded.message << Qt::endl;
            return 1;
        }
        out << "opening it as a file of the previous version (one-time upgrade): " << timer.elapsed() << " ms"
            << Qt::endl;
    }

    // The mid-book starting point: count / 2, at least 1. For 100,000 contacts this is 50000, used
    // both for the mid-book page and for the mid-book free-code search.
    const int gapStart = std::max(1, count / 2);
    // Deleting code count − 10 (099990 for 100,000 contacts) leaves one free code near the end, so
    // a free-code search that starts at 1 has to pass almost the whole book.
    AddressBookStore(module).deleteContact(QString::number(count - 10).rightJustified(6, u'0'));

    // A named case with a time goal; its action returns a number that is printed next to the time.
    struct Case
    {
        const char *name;
        double goalMs; // 0: shown for comparison only
        std::function<size_t()> action;
    };
    const std::vector<Case> cases{
        {"contactLines() (every line at once)", 0, [&] { return AddressBookStore(module).contactLines().size(); }},
        {"contactLinesAfter() first page of 256", 50,
         [&] { return AddressBookStore(module).contactLinesAfter({}, 257).size(); }},
        {"contactLinesAfter() a page mid-book", 50,
         [&] {
             return AddressBookStore(module)
                 .contactLinesAfter(QString::number(gapStart).rightJustified(6, u'0'), 257)
                 .size();
         }},
        {"searchContacts(\"商事\") (2 chars: scan, 1 in 5 match)", 0,
         [&] { return AddressBookStore(module).searchContacts(u"商事"_s).size(); }},
        {"searchContacts(\"ｻﾝﾌﾟﾙ4242\") (few match)", 50,
         [&] { return AddressBookStore(module).searchContacts(u"ｻﾝﾌﾟﾙ4242"_s).size(); }},
        {"searchContacts(\"サンプル77777\") (one or none)", 50,
         [&] { return AddressBookStore(module).searchContacts(u"サンプル77777"_s).size(); }},
        {"searchContacts(\"%_\\\\x\") (literal, none)", 50,
         [&] { return AddressBookStore(module).searchContacts(u"%_\\x"_s).size(); }},
        {"contactsInGroup(\"07\")", 0, [&] { return AddressBookStore(module).contactsInGroup(u"07"_s).size(); }},
        {"contactsInGroupAfter(\"07\") first page of 256", 100,
         [&] { return AddressBookStore(module).contactsInGroupAfter(u"07"_s, {}, 257).size(); }},
        {"contactsWithoutGroup()", 0, [&] { return AddressBookStore(module).contactsWithoutGroup().size(); }},
        {"contactsInTeam(3)", 0, [&] { return AddressBookStore(module).contactsInTeam(3).size(); }},
        {"contactsInTeamAfter(3) first page of 256", 100,
         [&] { return AddressBookStore(module).contactsInTeamAfter(3, {}, 257).size(); }},
        {"nextFreeContactCode(1) (all taken up to a late gap)", 10,
         [&] { return size_t(AddressBookStore(module).nextFreeContactCode(1).toInt()); }},
        {"nextFreeContactCode(mid-book)", 10,
         [&] { return size_t(AddressBookStore(module).nextFreeContactCode(gapStart).toInt()); }},
    };
    bool allFast = true;
    for (const Case &c : cases) {
        size_t rows = 0;
        const double ms = medianMs(c.action, rows);
        // Only cases with a goal can miss it, and a median equal to the goal also counts as a
        // miss.
        const bool missed = c.goalMs > 0 && ms >= c.goalMs;
        allFast = allFast && !missed;
        // The name is padded to 56 columns and the time is right-aligned in 8 columns with one
        // decimal, so the results line up as a table.
        out << QString::fromUtf8(c.name).leftJustified(56) << QString::number(ms, 'f', 1).rightJustified(8) << " ms  ("
            << rows << ")";
        if (c.goalMs > 0)
            out << (missed ? "  OVER the goal of " : "  goal ") << c.goalMs << " ms";
        out << Qt::endl;
    }

    // The file size is read before the book is emptied. In server mode the size is taken but never
    // printed.
    const QFileInfo database(dir.filePath(databaseFileName()));
    const qint64 databaseBytes = database.size();
    timer.restart();
    // Timed once only, because the call empties the book and leaves nothing for a second run.
    const DataResult emptied = AddressBookStore(module).deleteAllContacts();
    out << "deleteAllContacts() once: " << timer.elapsed() << " ms (" << emptied.rows << ")" << Qt::endl;
    if (!onServer)
        out << "database file: " << databaseBytes / (1024 * 1024) << " MB" << Qt::endl;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << "peak memory of this benchmark: " << usage.ru_maxrss / 1024 << " MB" << Qt::endl;
    out << (allFast ? "all within their goals" : "SOME OVER THEIR GOALS") << Qt::endl;
    // Exit code 1 whenever any goal was missed, so a script can tell from the status alone.
    return allFast ? 0 : 1;
}
