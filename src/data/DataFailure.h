#pragma once

#include <QString>

class QSqlError;

// What went wrong with the database, as far as the user can act on it. The engine's own text never
// reaches the user alone: a message starts with what happened and what to do, the text follows as a
// detail line.
namespace DataFailure {

enum class Kind
{
    Other,
    Unreachable,    // the server does not answer (down, wrong host or port, network)
    ConnectionLost, // a connection that was open broke off (server restarted, network dropped)
    LoginRefused,   // wrong user or password, or the server does not let this PC in
    NoRights,       // the role may not read or write the program's tables
    FileInUse,      // another PC holds the file's lock
    FileLost,       // the file cannot be read or written any more (a network folder went away)
};

// sqlState: PostgreSQL's SQLSTATE or SQLite's result code (QSqlError::nativeErrorCode()), may be empty.
Kind classify(const QString &sqlState, const QString &engineText);
Kind classify(const QSqlError &error);

// The Japanese sentence of what happened and what to do, for kinds other than Other.
QString reason(Kind kind);

// "<what>に失敗しました。<reason>" followed by the detail line "詳細：<engine text>".
QString message(const QString &what, Kind kind, const QString &engineText);
QString message(const QString &what, const QSqlError &error);
QString message(const QString &what, const QString &sqlState, const QString &engineText);
// The kind judged from the text alone (no state at hand).
QString message(const QString &what, const QString &engineText);

// Only the detail line, for a message whose first sentence is already written.
QString detailLine(const QString &engineText);

} // namespace DataFailure
