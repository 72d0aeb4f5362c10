// Times "サーバーへ移行" on a generated data folder: 100,000 contacts, 100,000 history records (bodies
// of 300 to 900 characters) and 10,476 postal codes (220,000 rows by default), moved into an empty
// database on a PostgreSQL server of the benchmark's own over loopback TCP (127.0.0.1).
// Usage: email-bench-move [ROWS]  (split 10 : 10 : 1 as above); prints the time of each table too.
#include "Database.h"
#include "Job.h"
#include "PgServer.h"
#include "ServerCopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

// Fills the file through a connection of its own in one transaction.
bool generate(const QString &file, int contacts, int history, int postal)
{
    // A named connection of its own; it is removed after the block closes, since removeDatabase
    // wants no QSqlDatabase handle of that name still alive.
    const QString name = u"fill"_s;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(file);
        if (!db.open())
            return false;
        QSqlQuery query(db);
        // ok carries through all three loops, so the first failed insert ends the whole fill and
        // skips the COMMIT.
        ok = query.exec(u"BEGIN"_s);
        // Group is quoted because GROUP is an SQL keyword.
        query.prepare(u"INSERT INTO ADRESS (Tcode,Com1,Yomi,ADR,TEL,TAN1,Mail,\"Group\",ST01) VALUES (?,?,?,?,?,?,?,?,?)"_s);
        for (int i = 1; i <= contacts && ok; ++i) {
            // Six-digit codes, so i = 42 gives "000042".
            query.addBindValue(QString::number(i).rightJustified(6, u'0'));
            query.addBindValue(u"株式会社サンプル%1"_s.arg(i));
            query.addBindValue(u"ｻﾝﾌﾟﾙ%1"_s.arg(i));
            query.addBindValue(u"東京都千代田区千代田%1-1"_s.arg(i % 100));
            query.addBindValue(u"03-0000-%1"_s.arg(i % 10000, 4, 10, QChar(u'0')));
            query.addBindValue(u"担当者%1"_s.arg(i % 50));
            query.addBindValue(u"user%1@example.jp"_s.arg(i));
            // Group codes cycle from "01" to "15": i = 14 gives "15", i = 15 gives "01".
            query.addBindValue(QString::number(i % 15 + 1).rightJustified(2, u'0'));
            query.addBindValue(i % 2);
            ok = query.exec();
        }
        query.prepare(u"INSERT INTO SORIREKI (Daytime,SOday,SOtime,SCODE,SOCom,SOTAN,SONAI,MEMO) VALUES (?,?,?,?,?,?,?,?)"_s);
        const QString phrase =
            u"いつも大変お世話になっております。新製品のご案内と今後の打合せ日程についてご連絡いたします。"_s;
        for (int i = 0; i < history && ok; ++i) {
            QString body;
            // Bodies of 300 to 899 characters: i = 1 gives 300 + 7919 % 600 = 300 + 119 = 419.
            const int length = 300 + (i * 7919) % 600;
            while (body.size() < length)
                body += phrase;
            body.truncate(length);
            // "2026" followed by i padded to eight digits, so i = 5 gives "202600000005" and each
            // record gets its own Daytime.
            query.addBindValue(u"2026%1"_s.arg(i, 8, 10, QChar(u'0')));
            query.addBindValue(u"2026/12/13"_s);
            query.addBindValue(u"10:00"_s);
            query.addBindValue(QString::number(i % 999999 + 1).rightJustified(6, u'0'));
            query.addBindValue(u"株式会社サンプル%1"_s.arg(i % 5000));
            query.addBindValue(u"担当者%1"_s.arg(i % 50));
            query.addBindValue(u"ご案内%1"_s.arg(i % 300));
            query.addBindValue(body);
            ok = query.exec();
        }
        query.prepare(u"INSERT INTO ADRNO (ZIP,ADD1,ADD2,ADD3,Yomi2,Yomi3) VALUES (?,?,?,?,?,?)"_s);
        for (int i = 0; i < postal && ok; ++i) {
            // Seven-digit ZIP values from 1000000 up, one per row.
            query.addBindValue(QString::number(1000000 + i));
            query.addBindValue(u"東京都"_s);
            query.addBindValue(u"千代田区"_s);
            query.addBindValue(u"町名%1"_s.arg(i));
            query.addBindValue(u"ﾁﾖﾀﾞｸ"_s);
            query.addBindValue(u"ﾁｮｳﾒｲ"_s);
            ok = query.exec();
        }
        ok = ok && query.exec(u"COMMIT"_s);
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Prints how long each table took, from the job's progress lines ("TABLE（n 行）").
class TableTimes final : public JobContext
{
public:
    explicit TableTimes(QTextStream &out) : m_out(out) { m_timer.start(); }
    void progress(qint64, qint64, const QString &line) override
    {
        // The table name is the text before the full-width parenthesis, so "ADRESS（5000 行）" gives
        // "ADRESS"; a line with no parenthesis counts as a name as a whole.
        const QString table = line.section(u'（', 0, 0);
        if (line.isEmpty())
            return;
        // A new name closes the previous table: its last line is printed with the time since its
        // first line, then timing starts again for the new one.
        if (table != m_table) {
            finish();
            m_table = table;
            m_started = m_timer.elapsed();
        }
        // Only the latest line is kept, so the printed count is the last one the job reported for
        // that table.
        m_line = line;
    }
    bool cancelled() const override { return false; }
    void finish()
    {
        // Clearing after printing means a second call prints nothing, so the last table is not
        // shown twice.
        if (!m_line.isEmpty())
            m_out << "  " << m_line << ": " << m_timer.elapsed() - m_started << " ms" << Qt::endl;
        m_line.clear();
    }

private:
    QTextStream &m_out;
    QElapsedTimer m_timer;
    QString m_table;
    QString m_line;
    qint64 m_started = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 220000;
    // With 220,000 rows: 10,476 postal codes, 104,762 contacts and 104,762 history records.
    const int postal = rows / 21;
    const int contacts = (rows - postal) / 2;
    const int history = rows - postal - contacts;
    QTextStream out(stdout);

    QTemporaryDir root;
    {
        Database data;
        if (const OpenResult opened = data.open(root.path(), Database::JournalMode::Wal); !opened.ok) {
            out << "cannot open the database: " << opened.message << Qt::endl;
            return 1;
        }
    }
    if (!generate(root.filePath(databaseFileName()), contacts, history, postal)) {
        out << "cannot fill the database" << Qt::endl;
        return 1;
    }
    PgServer server;
    // The port depends on the process id and lies between 20000 and 39999; pid 12345 gives 32345,
    // so benchmarks started at the same time seldom meet.
    if (!server.start(20000 + int(QCoreApplication::applicationPid() % 20000))) {
        out << "cannot start the server: " << server.error() << Qt::endl;
        return 1;
    }
    const DataServer target = server.newDatabase();
    out << "rows: " << contacts + history + postal << " (" << contacts << " contacts, " << history
        << " history records, " << postal << " postal codes)" << Qt::endl;
    MigrateJob job(root.path(), Database::JournalMode::Wal, target);
    TableTimes state(out);
    QElapsedTimer timer;
    timer.start();
    const JobResult result = job.run(state);
    // Read before finish, so printing the last table does not count in the total.
    const qint64 ms = timer.elapsed();
    // No later table change follows the last table, so its time is printed only here.
    state.finish();
    if (!result.ok()) {
        out << "the move failed: " << result.message << Qt::endl;
        return 1;
    }
    out << "move to the server: " << ms << " ms" << Qt::endl;
    return 0;
}
