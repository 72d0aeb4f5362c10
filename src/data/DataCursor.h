#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;
struct pg_result;

// One statement on the open connection through the engine's own client library (SQLite or libpq):
// long lists read through QSqlQuery's per-value QVariant copies take several times longer.
// Placeholders are written as on SQLite: ? in order, or ?N for the N-th value; text values travel as
// values, never as SQL text. Used by Database and the stores.
class Cursor
{
public:
    Cursor(const QSqlDatabase &db, const QString &sql, const QVariantList &values);
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    // True while a row is ready; false at the end or on failure (then error() is set).
    bool next();
    QString text(int column) const;
    qint64 integer(int column) const;
    bool isNull(int column) const;
    QString error() const { return failure; }
    // The failure's SQLSTATE (server) or result code (file); empty when unknown.
    QString state() const { return failureState; }
    // Rows changed by a write, after next() returned false.
    int changes() const;

    // The SQLite handle or the PostgreSQL connection of a Qt connection (null when it is not one).
    static sqlite3 *sqliteOf(const QSqlDatabase &db);
    static pg_conn *serverOf(const QSqlDatabase &db);
    // ? and ?N placeholders spelled for the server ($N); quoted text and names are left alone.
    static QString serverPlaceholders(const QString &sql);

private:
    sqlite3 *lite = nullptr;
    sqlite3_stmt *statement = nullptr;
    pg_result *result = nullptr;
    int row = -1;
    int rowCount = 0;
    QString failure;
    QString failureState;
};
