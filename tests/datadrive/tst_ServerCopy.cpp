/*
 * Checks the copy of a data folder's database file into a PostgreSQL database, and the backup and
 * restore of that server, against a server the test starts itself. Each test gets a fresh
 * temporary folder, filled by fillSource, and asks m_pg for a fresh empty database when it needs
 * one. The helpers migrate, backupRequest and restoreRequest build the jobs. The helpers counts,
 * compareTables and serverValue read the results back, either through Database's own copy reader
 * or through a separate Qt SQL connection. The dump tests write a dump folder, edit its manifest
 * and JSON-lines files by hand, and check what ServerCopy::DumpSource makes of the result.
 */
#include "AddressBookStore.h"
#include "BounceNoticeStore.h"
#include "DataBackup.h"
#include "DataDriveFixture.h"
#include "Database.h"
#include "HistoryStore.h"
#include "LzhArchiver.h"
#include "MessageStore.h"
#include "PgServer.h"
#include "SendJournal.h"
#include "ServerCopy.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace DataDriveFixture;

// The move of a data folder's file to a server database, and the server's backup and restore, against
// a real PostgreSQL of the test's own.
class tst_ServerCopy : public QObject
{
    Q_OBJECT

    PgServer m_pg;
    // Replaced in init before each test, so every test starts from its own folder and the previous
    // test's files go with the old QTemporaryDir.
    std::unique_ptr<QTemporaryDir> m_root;
    // The data folder inside m_root; the backup and restore requests point at a sibling "backup"
    // folder in the same root.
    QString m_data;

    // The data folder's file: contacts with a group and teams, history rows with a gap in their ids,
    // a send run with its journal, and one row in each other table.
    void fillSource()
    {
        // The 40 contacts asked of fillDatabase come first; contact 41 below brings the contact
        // count to the 41 that later tests expect.
        QVERIFY(fillDatabase(m_data, 40));
        Database data;
        QVERIFY(data.open(m_data, Database::JournalMode::Wal).ok);
        ContactRecord member = contact(41);
        // The group, the two team flags, the reading, the mail and the opt-out fields are the
        // values migratesEveryTableWithItsIds reads back from the server.
        member.group = u"03"_s;
        member.teams[1] = true;
        member.teams[19] = true;
        member.yomi = u"テスト"_s;
        member.mail = u"member@example.jp"_s;
        member.optOut = true;
        member.optOutDate = QDate(2026, 4, 1);
        member.consentDate = QDate(2025, 1, 15);
        QVERIFY(AddressBookStore(data).insertContact(member).ok);
        // Gives contact 41 an undeliverable mark with a reason and a date, so those columns carry
        // values rather than their defaults.
        QVERIFY(AddressBookStore(data).markUndeliverable(u"000041"_s, u"550 5.1.1 User unknown"_s, QDate(2026, 5, 2)));
        // Three history rows for contact 41, one per day; the middle one is deleted below.
        for (const QString &day : {u"20261201"_s, u"20261202"_s, u"20261203"_s}) {
            HistoryRecord h;
            h.daytime = day + u"0900"_s;
            h.soday = day;
            h.scode = u"000041"_s;
            // Line ends, a tab and backslashes travel as themselves (COPY's text format escapes them).
            h.memo = u"本文 %1\n二行目\t\\N \\ \r\n終わり"_s.arg(day);
            // Each day gets its own Message-ID, so historyByMessageId on the server finds exactly
            // the 20261203 row.
            h.messageId = u"%1.copy@example.jp"_s.arg(day);
            QVERIFY(HistoryStore(data).insertHistory(h).ok);
        }
        // Only the 20261201 and 20261203 rows stay, which is why two bodies on the server hold the
        // second-line text.
        QVERIFY(HistoryStore(data).deleteHistoryDay(u"20261202"_s).ok); // a gap in the ids
        SendRunRecord run;
        run.started = u"2026-12-13T09:00:00"_s;
        run.title = u"ご案内"_s;
        run.subject = u"件名"_s;
        run.host = u"pc1"_s;
        run.user = u"yamada"_s;
        run.listUnsubscribe = u"<https://example.jp/stop>"_s;
        // The first run gets three recipients; createSendRun fills in its id, which is used below
        // for the recipient state and the close.
        QVERIFY(SendJournal(data).createSendRun(run, {u"000001"_s, u"000002"_s, u"000041"_s}).ok);
        QVERIFY(MessageStore(data).insertContent({u"011"_s, u"セール"_s, u"03"_s, QString(), u"本文"_s, true}).ok);
        QVERIFY(MessageStore(data).insertContent({u"012"_s, u"ご挨拶"_s, u"03"_s, QString(), u"本文"_s, false}).ok);
        // Recipient 1 of the first run is set to "sent", so the journal holds more than one state.
        QVERIFY(SendJournal(data).setRecipientState(run.id, 1, u"sent"_s).ok);
        // A copy of the first run's record is the base of a second run, so the source holds runs 1
        // and 2.
        SendRunRecord second = run;
        QVERIFY(SendJournal(data).createSendRun(second, {u"000003"_s}).ok);
        // Only the first run is closed; the second stays open.
        QVERIFY(SendJournal(data).closeSendRun(run.id).ok);
        // A returned-mail notice already recorded: the next check on the server must know it too.
        QVERIFY(BounceNoticeStore(data)
                    .recordMarks({}, {{u"E1sXyZa-000AbC-0D@relay.example.net"_s, u"run7.000120@office.example.jp"_s}},
                                 QDate(2026, 12, 1), QDateTime(QDate(2026, 12, 1), QTime(9, 30)))
                    .ok);
    }

    // Row counts of every copy table, in the order Database::copyTables gives, so two such lists
    // compare position by position.
    static std::vector<qint64> counts(Database &data)
    {
        std::vector<qint64> rows;
        for (const Database::CopyTable &table : Database::copyTables())
            rows.push_back(data.countRows(table.name));
        return rows;
    }

    // Opens the data folder's file afresh; on failure the empty vector makes the caller's
    // comparison fail instead of crashing.
    std::vector<qint64> sourceCounts()
    {
        Database data;
        if (!data.open(m_data, Database::JournalMode::Wal).ok)
            return {};
        return counts(data);
    }

    // The same rows on both sides: every table, read through the copy's own reader.
    static void compareTables(Database &left, Database &right)
    {
        // Rows are gathered in blocks of 1000 and compared in the order each side returns them, so
        // the same rows in another order would fail.
        for (const Database::CopyTable &table : Database::copyTables()) {
            std::vector<Database::CopyRow> a;
            std::vector<Database::CopyRow> b;
            QVERIFY(left.readRows(table.name, 1000, [&](const auto &rows) {
                a.insert(a.end(), rows.begin(), rows.end());
                // Returning true lets readRows go on to the next block.
                return true;
            }));
            QVERIFY(right.readRows(table.name, 1000, [&](const auto &rows) {
                b.insert(b.end(), rows.begin(), rows.end());
                return true;
            }));
            QCOMPARE(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i)
                QCOMPARE(a[i], b[i]);
        }
    }

    // One value read on the server through a connection of the test's own.
    static QString serverValue(const DataServer &server, const QString &sql)
    {
        // This placeholder stays when the connection or the query fails, so a comparison with an
        // expected value fails visibly.
        QString value = u"<error>"_s;
        {
            // The inner scope destroys db and query before removeDatabase drops the "look"
            // connection, so the same name can be added again on the next call.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"look"_s);
            db.setHostName(server.host);
            db.setPort(server.port);
            db.setDatabaseName(server.database);
            db.setUserName(server.user);
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(sql) && query.next())
                    value = query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(u"look"_s);
        return value;
    }

    // Moves m_data's file into server with a MigrateJob run through runJobHere; state, when given,
    // collects the progress reports and can ask for a cancel.
    JobResult migrate(const DataServer &server, ProgressState *state = nullptr)
    {
        MigrateJob job(m_data, Database::JournalMode::Wal, server);
        return runJobHere(job, state);
    }

    // The backup treats m_data as both the tested folder and the data folder, and writes into
    // root/backup; the fixed date gives the archive name checked as M_2026-12-13.LZH.
    BackupRequest backupRequest(const DataServer &server) const
    {
        BackupRequest r;
        r.testedFolder = m_data;
        r.backupFolder = QDir(m_root->path()).filePath(u"backup"_s);
        r.dataFolder = m_data;
        r.date = QDate(2026, 12, 13);
        r.server = server;
        return r;
    }

    // A day later than the backup's date, under the same backup folder.
    RestoreRequest restoreRequest(const QString &archive, const DataServer &server) const
    {
        RestoreRequest r;
        r.archivePath = archive;
        r.dataFolder = m_data;
        r.backupFolder = QDir(m_root->path()).filePath(u"backup"_s);
        r.date = QDate(2026, 12, 14);
        r.server = server;
        return r;
    }

private slots:
    // The server is started once for the whole run; each test then asks it for a new database.
    void initTestCase()
    {
        // No skipping: without a server the engine is untested, and that is a failure.
        QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_data = QDir(m_root->path()).filePath(u"data"_s);
        QVERIFY(QDir().mkpath(m_data));
        // Every test starts from the same filled source.
        fillSource();
    }

    void migratesEveryTableWithItsIds()
    {
        // A fresh, empty database on the test's own server.
        const DataServer server = m_pg.newDatabase();
        QVERIFY(!server.database.isEmpty());
        ProgressState state;
        const JobResult result = migrate(server, &state);
        QVERIFY2(result.ok(), qPrintable(result.message));
        // Only the start of the success text is checked.
        QVERIFY(result.message.startsWith(u"サーバーへ移行しました！！"_s));
        QVERIFY(state.snapshot().reports >= 8); // a report per block of every table

        Database source;
        QVERIFY(source.open(m_data, Database::JournalMode::Wal).ok);
        Database target;
        QVERIFY(target.openServer(server).ok);
        QCOMPARE(target.engine(), Database::Engine::Postgres);
        const std::vector<qint64> expected = counts(source);
        QCOMPARE(counts(target), expected);
        // 40 contacts from fillDatabase plus contact 41.
        QCOMPARE(expected[0], 41); // ADRESS
        compareTables(source, target);
        // The indexes set aside for the load are back, and the code blocks were counted once.
        QCOMPARE(serverValue(server, u"SELECT string_agg(indexname, ',' ORDER BY indexname) FROM pg_indexes "
                                     "WHERE indexname IN ('adress_name', 'sorireki_body')"_s),
                 u"adress_name,sorireki_body"_s);
        // In PostgreSQL's catalog, tgenabled 'O' means the trigger fires normally, so the trigger
        // is enabled again after the load.
        QCOMPARE(serverValue(server, u"SELECT tgenabled FROM pg_trigger WHERE tgname = 'adress_codeblock'"_s), u"O"_s);
        // The used counts add up to the 41 contacts, one each.
        QCOMPARE(serverValue(server, u"SELECT sum(used) FROM adress_codeblock"_s), u"41"_s);
        // Only the 20261201 and 20261203 memos remain after the deleted day, and both hold that
        // second line.
        QCOMPARE(HistoryStore(target).historyIdsWithBody(u"二行目"_s).size(), size_t(2));

        // Ids kept: the history list and the send runs.
        QCOMPARE(HistoryStore(target).historyIdsNewestFirst(), HistoryStore(source).historyIdsNewestFirst());
        const auto member = AddressBookStore(target).contactByCode(u"000041"_s);
        QVERIFY(member);
        QCOMPARE(member->group, u"03"_s);
        // Team 0 must stay false, so a row with every flag set would fail.
        QVERIFY(member->teams[1] && member->teams[19] && !member->teams[0]);
        // The search on this reading must find all 41 contacts.
        QCOMPARE(AddressBookStore(target).searchContacts(u"テスト"_s).size(), size_t(41));
        // The columns added later travel too: the advertising mark, the Message-ID, the run's header and user.
        QVERIFY(MessageStore(target).contentByCode(u"011"_s)->advertising);
        QVERIFY(!MessageStore(target).contentByCode(u"012"_s)->advertising);
        QCOMPARE(HistoryStore(target).historyByMessageId(u"20261203.copy@example.jp"_s)->scode, u"000041"_s);
        QCOMPARE(SendJournal(target).sendRun(1)->listUnsubscribe, u"<https://example.jp/stop>"_s);
        QCOMPARE(SendJournal(target).sendRun(1)->user, u"yamada"_s);

        // New rows continue after the copied ids.
        const std::vector<qint64> ids = HistoryStore(source).historyIdsNewestFirst();
        // The highest copied history id, taken from the source since the ids are kept.
        const qint64 highest = *std::max_element(ids.begin(), ids.end());
        HistoryRecord h;
        h.daytime = u"202612140800"_s;
        h.scode = u"000001"_s;
        QVERIFY(HistoryStore(target).insertHistory(h).ok);
        const std::vector<qint64> after = HistoryStore(target).historyIdsNewestFirst();
        QCOMPARE(after.size(), ids.size() + 1);
        // historyIdsNewestFirst puts the new row first, and its id must be past every copied id,
        // so the server's next id starts after them.
        QVERIFY(after.front() > highest);
        SendRunRecord run;
        run.title = u"次の送信"_s;
        run.host = u"pc2"_s;
        QVERIFY(SendJournal(target).createSendRun(run, {u"000001"_s}).ok);
        // The source held runs 1 and 2, so the first run created on the server must get 3.
        QCOMPARE(run.id, 3);
    }

    void refusesATargetThatHoldsData()
    {
        const DataServer server = m_pg.newDatabase();
        {
            // The block closes this connection before the move opens its own.
            Database target;
            QVERIFY(target.openServer(server).ok);
            TemplateRecord templ;
            templ.code = u"1001"_s;
            templ.key = u"2"_s;
            // One template row is enough for the target to count as holding data.
            QVERIFY(MessageStore(target).insertTemplate(templ).ok);
        }
        const JobResult result = migrate(server);
        QVERIFY(!result.ok());
        QVERIFY2(result.message.contains(u"既にデータがあります"_s), qPrintable(result.message));
        // The refusal must also say that nothing was written.
        QVERIFY(result.message.contains(u"何も書き込んでいません"_s));

        Database target;
        QVERIFY(target.openServer(server).ok);
        const std::vector<qint64> rows = counts(target);
        // Every table but one is empty and TEMPLATE holds its single row: the refused move left
        // nothing behind.
        QCOMPARE(std::count(rows.begin(), rows.end(), 0), qsizetype(rows.size() - 1));
        QCOMPARE(target.countRows(u"TEMPLATE"_s), 1);
    }

    void cancelledMoveWritesNothing()
    {
        const DataServer server = m_pg.newDatabase();
        ProgressState state;
        // Asks for a cancel after the second progress report, so the move stops partway through
        // the tables.
        state.cancelAfterReports(2);
        const JobResult result = migrate(server, &state);
        QVERIFY(result.wasCancelled());
        Database target;
        QVERIFY(target.openServer(server).ok);
        // holdsData gives an optional; false rather than empty means the check ran and found no
        // rows.
        QCOMPARE(target.holdsData(), std::optional<bool>(false));
    }

    void backupAndRestoreRoundTrip()
    {
        const DataServer first = m_pg.newDatabase();
        QVERIFY(migrate(first).ok());

        // With server set, the backup reads the server rather than the data folder's file.
        BackupJob backup(backupRequest(first));
        const JobResult saved = runJobHere(backup);
        QVERIFY2(saved.ok(), qPrintable(saved.message));
        QVERIFY(QFileInfo(backup.archivePath()).isFile());
        QCOMPARE(QFileInfo(backup.archivePath()).fileName(), u"M_2026-12-13.LZH"_s);
        QList<LzhEntry> entries;
        QVERIFY(LzhArchiver().list(backup.archivePath(), &entries).ok);
        QStringList names;
        for (const LzhEntry &entry : std::as_const(entries))
            names << entry.name;
        // The archive holds the dump's manifest and per-table JSON-lines files, and not the
        // database file.
        QVERIFY(names.contains(ServerCopy::manifestName()));
        QVERIFY(names.contains(u"SORIREKI.jsonl"_s));
        QVERIFY(!names.contains(databaseFileName()));

        const DataServer second = m_pg.newDatabase();
        // Restored into a second, empty database.
        RestoreJob restore(restoreRequest(backup.archivePath(), second));
        const JobResult restored = runJobHere(restore);
        QVERIFY2(restored.ok(), qPrintable(restored.message));
        QVERIFY(restore.preRestoreArchive().isEmpty()); // the target was empty: nothing to save

        Database a;
        Database b;
        QVERIFY(a.openServer(first).ok);
        QVERIFY(b.openServer(second).ok);
        QCOMPARE(counts(b), counts(a));
        compareTables(a, b);
        const std::vector<qint64> ids = HistoryStore(a).historyIdsNewestFirst();
        HistoryRecord h;
        h.daytime = u"202612150800"_s;
        // A new history row on the restored copy must get an id past all the copied ones.
        QVERIFY(HistoryStore(b).insertHistory(h).ok);
        QVERIFY(HistoryStore(b).historyIdsNewestFirst().front() > *std::max_element(ids.begin(), ids.end()));

        // Into a database that holds data: refused, nothing written.
        const std::vector<qint64> before = counts(a);
        // The same archive again, now into first, which holds the migrated rows.
        RestoreJob again(restoreRequest(backup.archivePath(), first));
        const JobResult refused = runJobHere(again);
        QVERIFY(!refused.ok());
        QVERIFY2(refused.message.contains(u"既にデータがあります"_s), qPrintable(refused.message));
        QVERIFY(refused.message.contains(u"データは変更していません"_s));
        // The row counts before and after the refused restore are equal.
        QCOMPARE(counts(a), before);
    }

    void aFileBackupLoadsIntoTheServer()
    {
        // reset empties the server field, so this backup takes the data folder's file.
        BackupRequest r = backupRequest(DataServer());
        r.server.reset();
        BackupJob backup(r);
        QVERIFY(runJobHere(backup).ok());
        const DataServer server = m_pg.newDatabase();
        RestoreJob restore(restoreRequest(backup.archivePath(), server));
        const JobResult restored = runJobHere(restore);
        QVERIFY2(restored.ok(), qPrintable(restored.message));
        Database target;
        QVERIFY(target.openServer(server).ok);
        // A file backup restored to a server ends with the same row counts as the source file.
        QCOMPARE(counts(target), sourceCounts());
    }

    // A dump of the program before the contact marks: its contacts load with none set; the same short
    // table from a program of this version is refused.
    void anOlderDumpLacksTheMarks_data()
    {
        // version is stamped into the manifest; loads says whether DumpSource::open must accept
        // the shortened table.
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("loads");
        // One version back, the short table is accepted and padded; at this version the same table
        // must be refused.
        QTest::newRow("older program") << Database::SchemaVersion - 1 << true;
        QTest::newRow("this version") << Database::SchemaVersion << false;
    }
    void anOlderDumpLacksTheMarks()
    {
        QFETCH(int, version);
        QFETCH(bool, loads);
        Database source;
        QVERIFY(source.open(m_data, Database::JournalMode::Wal).ok);
        const QString folder = QDir(m_root->path()).filePath(u"older"_s);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(ServerCopy::writeDump(source, folder).ok);
        // The number of trailing ADRESS columns removed; the test expects OptOut to be the first
        // of them.
        const int marks = 6;
        QFile manifestFile(QDir(folder).filePath(ServerCopy::manifestName()));
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
        manifestFile.close();
        manifest[u"schemaVersion"_s] = version;
        QJsonArray tables = manifest[u"tables"_s].toArray();
        for (qsizetype i = 0; i < tables.size(); ++i) {
            QJsonObject table = tables.at(i).toObject();
            // Only the ADRESS entry loses its last six column names.
            if (table[u"name"_s].toString() != u"ADRESS"_s)
                continue;
            QJsonArray columns = table[u"columns"_s].toArray();
            for (int n = 0; n < marks; ++n)
                columns.removeLast();
            table[u"columns"_s] = columns;
            tables[i] = table;
        }
        manifest[u"tables"_s] = tables;
        QVERIFY(manifestFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifestFile.write(QJsonDocument(manifest).toJson());
        manifestFile.close();
        QFile table(QDir(folder).filePath(u"ADRESS.jsonl"_s));
        QVERIFY(table.open(QIODevice::ReadOnly));
        QByteArrayList lines;
        // Blank lines, such as the one after the final newline, are skipped, so the rewritten file
        // has one line per row.
        for (const QByteArray &line : table.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            QJsonArray values = QJsonDocument::fromJson(line).array();
            for (int n = 0; n < marks; ++n)
                values.removeLast();
            // Each row is written back compact on one line, without its last six values.
            lines << QJsonDocument(values).toJson(QJsonDocument::Compact);
        }
        table.close();
        QVERIFY(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(lines.join('\n') + '\n');
        table.close();

        ServerCopy::DumpSource dump;
        const QString problem = dump.open(folder);
        if (!loads) {
            // At this version the shortened column list is an error.
            QVERIFY2(problem.contains(u"列がこのプログラムと違います"_s), qPrintable(problem));
            return;
        }
        QCOMPARE(problem, QString());
        const Database::CopyTable *adress = Database::copyTable(u"ADRESS"_s);
        // OptOut's position is the count of columns this program knows minus the six removed; the
        // next line checks it by name.
        const qsizetype optOut = qsizetype(adress->columns.size()) - marks;
        QCOMPARE(adress->columns[size_t(optOut)].name, u"OptOut"_s);
        int rows = 0;
        int unmarked = 0;
        QVERIFY2(dump.read(u"ADRESS"_s, 100,
                           [&](const std::vector<Database::CopyRow> &block) {
                               for (const Database::CopyRow &row : block) {
                                   ++rows;
                                   // A row counts as unmarked when it is padded back to full
                                   // width, with OptOut 0, the next column null and the column
                                   // three after OptOut 0.
                                   if (row.size() == qsizetype(adress->columns.size()) &&
                                       row.at(optOut).toLongLong() == 0 && row.at(optOut + 1).isNull() &&
                                       row.at(optOut + 3).toLongLong() == 0)
                                       ++unmarked;
                               }
                               return true;
                           }),
                 qPrintable(dump.error()));
        // All 41 rows are read, and all 41 have the marks at their defaults.
        QCOMPARE(rows, 41);
        QCOMPARE(unmarked, 41);
    }

    void dumpChecks_data()
    {
        // change names the one kind of damage applied; expected is a piece of text the reported
        // problem must contain.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        QTest::newRow("newer schema") << u"schema"_s << u"新しい版のプログラム"_s;
        QTest::newRow("a line missing") << u"line"_s << u"行数が合いません"_s;
        QTest::newRow("a damaged line") << u"damage"_s << u"壊れています"_s;
        QTest::newRow("another format") << u"format"_s << u"表の書き出しではありません"_s;
        QTest::newRow("a column missing at this version") << u"column"_s << u"列がこのプログラムと違います"_s;
    }

    // A dump of the program before the advertising mark: it loads, and its contents are not advertising.
    void olderDumpLacksTheLaterColumns()
    {
        Database source;
        QVERIFY(source.open(m_data, Database::JournalMode::Wal).ok);
        const QString folder = QDir(m_root->path()).filePath(u"older"_s);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(ServerCopy::writeDump(source, folder).ok);
        // NAIYO loses its last column, and the dump is stamped as one version older.
        dropLastColumn(folder, u"NAIYO"_s, Database::SchemaVersion - 1);

        ServerCopy::DumpSource dump;
        QCOMPARE(dump.open(folder), QString());
        std::vector<Database::CopyRow> rows;
        QVERIFY(dump.read(u"NAIYO"_s, 100, [&](const std::vector<Database::CopyRow> &block) {
            rows.insert(rows.end(), block.begin(), block.end());
            return true;
        }));
        // Three content rows: the one row that fillSource's comment gives each other table, plus
        // codes 011 and 012.
        QCOMPARE(rows.size(), size_t(3));
        for (const Database::CopyRow &row : rows) {
            QCOMPARE(row.size(), qsizetype(Database::copyTable(u"NAIYO"_s)->columns.size()));
            // The missing column is filled with 0, not left null.
            QCOMPARE(row.last().toLongLong(), 0);
            QVERIFY(!row.last().isNull());
        }
        QCOMPARE(rows.at(1).at(1).toString(), u"セール"_s); // 011, stored as advertising, reads as not
    }

    // Removes the last column of table from a dump's manifest and file, and stamps the dump with version.
    static void dropLastColumn(const QString &folder, const QString &name, int version)
    {
        const QString manifestPath = QDir(folder).filePath(ServerCopy::manifestName());
        QFile manifestFile(manifestPath);
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
        manifestFile.close();
        manifest[u"schemaVersion"_s] = version;
        QJsonArray tables = manifest.value(u"tables"_s).toArray();
        QString fileName;
        // fileName comes from the entry's own "file" field, so the matching JSON-lines file is
        // rewritten whatever its name.
        for (qsizetype i = 0; i < tables.size(); ++i) {
            QJsonObject entry = tables.at(i).toObject();
            if (entry.value(u"name"_s).toString() != name)
                continue;
            QJsonArray columns = entry.value(u"columns"_s).toArray();
            columns.removeLast();
            entry[u"columns"_s] = columns;
            tables[i] = entry;
            fileName = entry.value(u"file"_s).toString();
        }
        manifest[u"tables"_s] = tables;
        QVERIFY(manifestFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifestFile.write(QJsonDocument(manifest).toJson());
        manifestFile.close();
        QFile table(QDir(folder).filePath(fileName));
        QVERIFY(table.open(QIODevice::ReadOnly));
        QByteArray rewritten;
        for (const QByteArray &line : table.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            QJsonArray values = QJsonDocument::fromJson(line).array();
            values.removeLast();
            rewritten += QJsonDocument(values).toJson(QJsonDocument::Compact) + '\n';
        }
        table.close();
        QVERIFY(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(rewritten);
    }

    void dumpChecks()
    {
        QFETCH(QString, change);
        QFETCH(QString, expected);
        Database source;
        QVERIFY(source.open(m_data, Database::JournalMode::Wal).ok);
        const QString folder = QDir(m_root->path()).filePath(u"dump"_s);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(ServerCopy::writeDump(source, folder).ok);
        {
            ServerCopy::DumpSource intact;
            // The untouched dump opens cleanly and counts 41 contacts, so any later problem comes
            // from the change alone.
            QCOMPARE(intact.open(folder), QString());
            QCOMPARE(intact.count(u"ADRESS"_s), 41);
        }

        const QString manifestPath = QDir(folder).filePath(ServerCopy::manifestName());
        QFile manifestFile(manifestPath);
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
        manifestFile.close();
        QFile table(QDir(folder).filePath(u"ADRESS.jsonl"_s));
        QVERIFY(table.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = table.readAll().split('\n');
        table.close();
        // The column case rewrites the files itself through dropLastColumn, stamped with this
        // version, so the manifest and lines read above are not written back.
        if (change == u"column"_s) {
            dropLastColumn(folder, u"NAIYO"_s, Database::SchemaVersion);
            ServerCopy::DumpSource dump;
            const QString problem = dump.open(folder);
            QVERIFY2(problem.contains(expected), qPrintable(problem));
            return;
        }
        // The cases are: one version newer than this program, another format name, a missing first
        // line, or a fourth line cut off mid-array; each changes just one thing.
        if (change == u"schema"_s)
            manifest[u"schemaVersion"_s] = Database::SchemaVersion + 1;
        else if (change == u"format"_s)
            manifest[u"format"_s] = u"something else"_s;
        else if (change == u"line"_s)
            lines.removeFirst();
        else
            lines[3] = "[\"000004\", 12";
        QVERIFY(manifestFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifestFile.write(QJsonDocument(manifest).toJson());
        manifestFile.close();
        QVERIFY(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Joining with the same separator keeps the rest of the file as it was, including a final
        // newline when there was one.
        table.write(lines.join('\n'));
        table.close();

        ServerCopy::DumpSource dump;
        QString problem = dump.open(folder);
        if (problem.isEmpty()) { // a damaged line shows when it is read
            // The failed read leaves its reason in error().
            QVERIFY(!dump.read(u"ADRESS"_s, 100, [](const auto &) { return true; }));
            problem = dump.error();
        }
        QVERIFY2(problem.contains(expected), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(tst_ServerCopy)
#include "tst_ServerCopy.moc"
