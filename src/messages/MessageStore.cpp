#include "Database.h"

#include "DataStatements.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

QStringList Database::templateCategories()
{
    readError.clear();
    if (!ensureConnection()) {
        readError = notOpenReason();
        return {};
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT DISTINCT KU FROM TEMPLATE WHERE KU <> '' ORDER BY KU"_s)) {
        readError = readFailure(query.lastError().nativeErrorCode(), DataStatements::engineText(query.lastError()));
        return {};
    }
    QStringList categories;
    while (query.next())
        categories << query.value(0).toString();
    return categories;
}
