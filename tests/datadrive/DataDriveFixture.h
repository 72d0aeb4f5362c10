#pragma once

#include "AddressBookStore.h"
#include "Database.h"
#include "HistoryStore.h"
#include "MessageStore.h"
#include "PostalCodeStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <QUuid>

// Small helpers shared by the data-drive tests: databases with known rows, counts through a
// connection of the test's own, and the archive tools.
namespace DataDriveFixture {

using namespace Qt::StringLiterals;

inline ContactRecord contact(int number)
{
    ContactRecord c;
    c.tcode = QString::number(number).rightJustified(6, u'0');
    c.com1 = u"株式会社テスト%1"_s.arg(number);
    c.tan1 = u"担当%1"_s.arg(number);
    c.mail = u"user%1@example.jp"_s.arg(number);
    return c;
}

// A data folder whose database holds `contacts` contacts and one row in each other table.
inline bool fillDatabase(const QString &folder, int contacts)
{
    Database data;
    if (!data.open(folder, Database::JournalMode::Wal).ok)
        return false;
    for (int i = 1; i <= contacts; ++i) {
        if (!AddressBookStore(data).insertContact(contact(i)).ok)
            return false;
    }
    ContentRecord content{u"001"_s, u"ご案内"_s, u"01"_s, QString(), u"本文"_s};
    HistoryRecord history;
    history.daytime = u"202612131000"_s;
    history.soday = u"2026/12/13"_s;
    history.scode = u"000001"_s;
    TemplateRecord templ;
    templ.code = u"0001"_s;
    templ.key = u"0"_s;
    templ.naiyo = u"テンプレート"_s;
    PostalRecord postal;
    postal.zip = u"1000001"_s;
    postal.add1 = u"東京都"_s;
    return MessageStore(data).insertContent(content).ok && HistoryStore(data).insertHistory(history).ok &&
           MessageStore(data).insertTemplate(templ).ok && PostalCodeStore(data).replacePostalData({postal}).ok;
}

// Rows of a table, read through a read-only connection of the test's own ("-1" on failure).
inline int countRows(const QString &databaseFile, const QString &table)
{
    const QString name = QUuid::createUuid().toString();
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(u"SELECT count(*) FROM "_s + table) && query.next())
                count = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

// Runs statements on a database through a connection of the test's own.
inline bool execSql(const QString &databaseFile, const QStringList &statements)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(databaseFile);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString &sql : statements)
            ok = ok && query.exec(sql);
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

inline QString databaseIn(const QString &folder)
{
    return QDir(folder).filePath(databaseFileName());
}

inline bool haveProgram(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// Runs a program; returns its exit code (-1 when it did not finish) and its output.
inline int runProgram(const QString &program, const QStringList &args, QByteArray *out = nullptr,
                      const QString &workDir = {})
{
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitCode();
}

} // namespace DataDriveFixture
