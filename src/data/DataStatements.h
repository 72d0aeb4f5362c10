#pragma once

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// Small pieces every file of the data module uses with QSqlQuery. Internal to the data module.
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

} // namespace DataStatements
