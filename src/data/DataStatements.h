#pragma once

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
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

} // namespace DataStatements
