/*
 * Sorts a database failure into a Kind the user can act on and builds the Japanese message around
 * it. The checks go from SQLite's numeric result code to PostgreSQL's SQLSTATE, then to phrases in
 * the engine's text, and the first match wins. Every message is the failed action, the reason for
 * its Kind and the engine text as a detail line. japaneseFirst() gives the same wrapping to a text
 * that arrives without a Japanese first line.
 */
#include "DataFailure.h"
#include "JapaneseFirst.h"

#include <QSqlError>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace DataFailure {

namespace {

bool containsAny(const QString &text, const QStringList &pieces)
{
    for (const QString &piece : pieces) {
        if (text.contains(piece, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// SQLite's primary result codes (Qt hands them over as numbers); extended codes keep them in the low byte.
std::optional<int> sqliteCode(const QString &state)
{
    // At most four digits count as a SQLite code, so a five-character SQLSTATE such as "42501"
    // passes to the checks below. An extended code keeps its primary code in the low byte: 2067 &
    // 0xff is 19, which is not listed here and goes on to the later checks.
    bool ok = false;
    const int code = state.toInt(&ok);
    if (!ok || state.size() > 4)
        return std::nullopt;
    return code & 0xff;
}

} // namespace

Kind classify(const QString &sqlState, const QString &engineText)
{
    if (const std::optional<int> code = sqliteCode(sqlState)) {
        switch (*code) {
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            return Kind::FileInUse;
        case 10: // SQLITE_IOERR
        case 14: // SQLITE_CANTOPEN
            return Kind::FileLost;
        case 23: // SQLITE_AUTH
            return Kind::NoRights;
        default:
            break;
        }
    }
    // SQLSTATE classes: 08 connection exception, 28 invalid authorization, 42501 insufficient privilege,
    // 57P01..57P03 the server shut the session down.
    if (sqlState == u"42501"_s)
        return Kind::NoRights;
    // Any state in class 28 counts as a refused login.
    if (sqlState.startsWith(u"28"_s))
        return Kind::LoginRefused;
    if (sqlState.startsWith(u"57P"_s) || sqlState == u"08006"_s || sqlState == u"08003"_s)
        return Kind::ConnectionLost;
    if (sqlState == u"08001"_s || sqlState == u"08004"_s)
        return Kind::Unreachable;

    // Connection failures come from libpq without a state; its texts are stable across versions.
    if (containsAny(engineText, {u"permission denied"_s, u"must be owner of"_s, u"attempt to write a readonly"_s}))
        return Kind::NoRights;
    // The lists are tried in order, so a text that contains both "permission denied" and an
    // authentication phrase is taken as NoRights.
    if (containsAny(engineText, {u"password authentication failed"_s, u"no password supplied"_s,
                                 u"authentication failed"_s, u"no pg_hba.conf entry"_s, u"role \""_s,
                                 u"pg_hba.conf rejects"_s}))
        return Kind::LoginRefused;
    if (containsAny(engineText, {u"server closed the connection unexpectedly"_s, u"terminating connection"_s,
                                 u"no connection to the server"_s, u"connection to server was lost"_s,
                                 u"could not send data to server"_s, u"could not receive data from server"_s,
                                 u"SSL SYSCALL error"_s, u"connection pointer is NULL"_s}))
        return Kind::ConnectionLost;
    if (containsAny(engineText, {u"could not connect to server"_s, u"Connection refused"_s, u"Is the server running"_s,
                                 u"could not translate host name"_s, u"timeout expired"_s, u"No route to host"_s,
                                 u"Network is unreachable"_s, u"the database system is starting up"_s,
                                 u"the database system is shutting down"_s}))
        return Kind::Unreachable;
    // These phrases catch SQLite failures that arrive as text with no numeric code.
    if (containsAny(engineText, {u"database is locked"_s, u"database table is locked"_s}))
        return Kind::FileInUse;
    if (containsAny(engineText, {u"disk I/O error"_s, u"unable to open database file"_s}))
        return Kind::FileLost;
    return Kind::Other;
}

Kind classify(const QSqlError &error)
{
    return classify(error.nativeErrorCode(), error.text());
}

QString reason(Kind kind)
{
    // Other leaves the switch and gets the general advice to try again and then contact the
    // administrator.
    switch (kind) {
    case Kind::Unreachable:
        return u"データベースサーバーに接続できません。サーバーが動いているか、ネットワークと接続先（ホスト、ポート）を"
               "確かめてから、もう一度操作してください。"_s;
    case Kind::ConnectionLost:
        return u"データベースサーバーとの接続が切れました。サーバーとネットワークを確かめてから、もう一度操作してください。"_s;
    case Kind::LoginRefused:
        return u"データベースサーバーがログインを拒否しました。ユーザー名とパスワードを確かめてください。"_s;
    case Kind::NoRights:
        return u"このユーザー（ロール）にはデータベースの権限がありません。管理者に権限の付与を依頼してください。"_s;
    case Kind::FileInUse:
        return u"データベースのファイルはほかのパソコンが使用中です。しばらく待ってから、もう一度操作してください。"_s;
    case Kind::FileLost:
        return u"データベースのファイルを読み書きできません。データフォルダ（ネットワークドライブ）の接続を確かめてから、"
               "もう一度操作してください。"_s;
    case Kind::Other:
        break;
    }
    return u"もう一度操作してください。続くときは管理者に連絡してください。"_s;
}

QString detailLine(const QString &engineText)
{
    // A blank or whitespace-only engine text gives an empty string, so the message ends with the
    // reason.
    const QString text = engineText.trimmed();
    return text.isEmpty() ? QString() : u"\n詳細："_s + text;
}

QString message(const QString &what, Kind kind, const QString &engineText)
{
    // With what = "保存", the message reads "保存に失敗しました。", then the reason, then "\n詳細：" and the
    // text.
    return u"%1に失敗しました。"_s.arg(what) + reason(kind) + detailLine(engineText);
}

QString message(const QString &what, const QString &sqlState, const QString &engineText)
{
    return message(what, classify(sqlState, engineText), engineText);
}

QString message(const QString &what, const QString &engineText)
{
    // An empty state makes the classification rest on the text's phrases alone.
    return message(what, classify(QString(), engineText), engineText);
}

QString message(const QString &what, const QSqlError &error)
{
    return message(what, classify(error), error.text());
}

bool hasJapaneseFirstLine(const QString &text)
{
    // Only the first line is tested. A character counts when it is kana, in the CJK ranges from
    // U+3400 to U+9FFF, half-width katakana, or half of a surrogate pair.
    const QString first = text.section(u'\n', 0, 0);
    for (const QChar c : first) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30ff) || (u >= 0x3400 && u <= 0x9fff) || (u >= 0xff66 && u <= 0xff9f) ||
            c.isSurrogate())
            return true;
    }
    return false;
}

QString japaneseFirst(const QString &text)
{
    // A text that is empty, or already leads with Japanese, is returned unchanged, so an
    // already-written message is not wrapped a second time.
    if (text.isEmpty() || hasJapaneseFirstLine(text))
        return text;
    return u"操作を完了できませんでした。"_s + reason(classify(QString(), text)) + detailLine(text);
}

} // namespace DataFailure
