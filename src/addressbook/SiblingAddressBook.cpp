/*
 * Opens another SQLite address book file read-only under a Qt SQL connection with its own name,
 * and checks that the file holds a table called ADresu. It then reads that table's rows into
 * SiblingAddressRecord values. The connection name is the state that links the calls: openSibling
 * sets it, closeSibling clears it, and isSiblingOpen and siblingAddresses check it. A failed read
 * leaves its message for lastError() and returns an empty list.
 */
#include "SiblingAddressBook.h"

#include "DataStatements.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;
using namespace DataStatements;

SiblingAddressBook::~SiblingAddressBook()
{
    closeSibling();
}

OpenResult SiblingAddressBook::openSibling(const QString &path)
{
    // Reopening first drops any earlier connection, so one object never keeps two connections
    // registered.
    closeSibling();
    const QString native = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile())
        return OpenResult::failure(u"住所録データベース「%1」がありません！"_s.arg(native));
    if (!Database::hasSqliteHeader(path))
        return OpenResult::failure(u"「%1」は住所録データベースではありません！"_s.arg(native));

    siblingConnectionName = Database::newConnectionName(u"Adresu");
    QString problem;
    {
        // The handle lives in an inner block so it is destroyed before closeSibling can call
        // removeDatabase. Qt expects no QSqlDatabase copy of a connection to be alive at that
        // point. The block in closeSibling exists for the same reason.
        QSqlDatabase sibling = QSqlDatabase::addDatabase(u"QSQLITE"_s, siblingConnectionName);
        sibling.setDatabaseName(path);
        // The busy timeout makes a file that another program holds locked wait instead of failing
        // at once.
        sibling.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(Database::BusyTimeoutMs));
        if (!sibling.open()) {
            problem = u"住所録データベース「%1」を開けません：%2"_s.arg(native, engineText(sibling.lastError()));
        } else {
            QSqlQuery query(sibling);
            // The name is compared with NOCASE, so a table spelled in any letter case passes.
            if (!execWith(query,
                          u"SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE"_s,
                          {u"ADresu"_s}))
                problem = u"「%1」は住所録データベースではありません：%2"_s.arg(native, engineText(query.lastError()));
            else if (!query.next() || query.value(0).toInt() == 0)
                problem = u"「%1」に住所録（ADresu）がありません！"_s.arg(native);
        }
    }
    // On every failure the registered connection is removed again, so isSiblingOpen stays false.
    if (!problem.isEmpty()) {
        closeSibling();
        return OpenResult::failure(problem);
    }
    return OpenResult::success();
}

void SiblingAddressBook::closeSibling()
{
    if (siblingConnectionName.isEmpty())
        return;
    {
        // Passing false fetches the existing connection without trying to open it.
        QSqlDatabase sibling = QSqlDatabase::database(siblingConnectionName, false);
        sibling.close();
    }
    QSqlDatabase::removeDatabase(siblingConnectionName);
    siblingConnectionName.clear();
}

bool SiblingAddressBook::isSiblingOpen() const
{
    return !siblingConnectionName.isEmpty() && QSqlDatabase::database(siblingConnectionName, false).isOpen();
}

std::vector<SiblingAddressRecord> SiblingAddressBook::siblingAddresses()
{
    readError.clear();
    std::vector<SiblingAddressRecord> result;
    if (!isSiblingOpen()) {
        readError = u"住所録データベースが開かれていません"_s;
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(siblingConnectionName, false));
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT NO,com,UB,ADDR,TEL,FAX,Furi,TANA,TANB,KTEL,MailA FROM ADresu ORDER BY NO"_s)) {
        readError = Database::readFailure(query.lastError().nativeErrorCode(), engineText(query.lastError()));
        return result;
    }
    while (query.next()) {
        SiblingAddressRecord r;
        r.no = query.value(0).toString();
        r.com = query.value(1).toString();
        r.ub = query.value(2).toString();
        r.addr = query.value(3).toString();
        r.tel = query.value(4).toString();
        r.fax = query.value(5).toString();
        r.furi = query.value(6).toString();
        r.tana = query.value(7).toString();
        r.tanb = query.value(8).toString();
        r.ktel = query.value(9).toString();
        r.maila = query.value(10).toString();
        result.push_back(r);
    }
    return result;
}
