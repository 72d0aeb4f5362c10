#pragma once

#include "DataCursor.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// Small pieces the database and every store use to write statements and read their rows.
namespace DataStatements {

// The engine's own text of an error, never empty.
inline QString engineText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("不明なエラー") : text;
}

// Prepares sql, binds values in order and runs it.
inline bool execWith(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

// A missing text is stored as an empty one.
inline QVariant textOrEmpty(const QString &value)
{
    return value.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(value);
}

// The columns of a list row (ContactBrief), each prefixed with table (an alias and a dot, or nothing).
inline QString briefColumnsOf(const QString &table)
{
    QStringList columns;
    for (const char *column : {"Tcode", "Com1", "TAN1", "\"Group\"", "Mail", "OptOut", "Undeliverable"})
        columns << table + QLatin1String(column);
    return columns.join(QLatin1Char(','));
}

inline const QString briefColumns = briefColumnsOf(QString());

// A row of a Cursor, as the readers of the stores see it.
class ResultRow
{
public:
    explicit ResultRow(const Cursor &cursor) : cursor(cursor) {}
    QString text(int column) const { return cursor.text(column); }
    qint64 integer(int column) const { return cursor.integer(column); }
    bool isNull(int column) const { return cursor.isNull(column); }

private:
    const Cursor &cursor;
};

// Empty text is stored as NULL (no group, no body, no mark).
inline QVariant textOrNull(const QString &value)
{
    return value.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value);
}

// Pattern for LIKE ... ESCAPE '\' that finds text anywhere, with %, _ and \ matching themselves.
inline QString containsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

// New rows when two programs add at the same moment: a code another PC took meanwhile moves the new row
// to the next free code. The unique index on each code is the referee: an insert that loses the race
// fails on it and is tried again at the next free code (up to attempts times, enough for every other PC
// of an office adding at the very same moment).
template <typename Exists, typename Insert, typename NextFree>
auto insertAtFreeCode(QString &code, const QString &noneFree, Exists exists, Insert insert, NextFree nextFree,
                      int attempts = 50) -> decltype(insert(code))
{
    using Result = decltype(insert(code));
    Result last = Result::failure(noneFree);
    for (int attempt = 0; attempt < attempts && !code.isEmpty(); ++attempt) {
        if (!exists(code)) {
            last = insert(code);
            if (last.ok || exists(code) == false)
                return last; // saved, or failed for another reason than the code
        }
        code = nextFree(code);
    }
    if (code.isEmpty())
        return Result::failure(noneFree);
    return last;
}

} // namespace DataStatements
