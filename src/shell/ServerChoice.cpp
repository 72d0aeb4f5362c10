/*
 * Decides at start whether the data opens from the data folder's file or from a database server,
 * and keeps the server's fields in the settings items DBHOST to DBCAFILE. read and write map a
 * DataServer onto those items and trim the text on both paths. openChosen runs the checks in a
 * fixed order and stops at the first failure: the engine choice, the password's readability, the
 * optional prepareServer, then Database::openServer. On any failure it asks the user whether later
 * starts should use the data folder, and it writes DBENGINE 0 only when the user agrees.
 */
#include "ServerChoice.h"

#include "Database.h"
#include "Dialogs.h"
#include "Settings.h"

using namespace Qt::StringLiterals;

namespace ServerChoice {

bool serverChosen(Settings &settings)
{
    // Any value other than 1 means the data folder, including 0 from a value that cannot be read
    // as a number.
    return settings.readInteger(u"DBENGINE"_s) == 1;
}

DataServer read(Settings &settings, bool *passwordUnreadable)
{
    DataServer server;
    server.host = settings.readString(u"DBHOST"_s).trimmed();
    const int port = settings.readInteger(u"DBPORT"_s);
    // A stored port outside 1..65535 falls back to 5432; for example 0 from an empty entry, or
    // 70000, both read as 5432.
    server.port = port > 0 && port <= 65535 ? port : 5432;
    server.database = settings.readString(u"DBNAME"_s).trimmed();
    server.user = settings.readString(u"DBUSER"_s).trimmed();
    server.caFile = settings.readString(u"DBCAFILE"_s).trimmed();
    const StoredPassword password = settings.readPassword(u"DBPASS"_s);
    server.password = password.text;
    // The flag is set only when the caller passed somewhere to put it; the text above is taken as
    // read either way.
    if (passwordUnreadable)
        *passwordUnreadable = password.unreadable;
    return server;
}

void write(Settings &settings, bool server, const DataServer &fields, bool writePassword)
{
    settings.writeString(u"DBHOST"_s, fields.host.trimmed());
    settings.writeInteger(u"DBPORT"_s, fields.port);
    settings.writeString(u"DBNAME"_s, fields.database.trimmed());
    settings.writeString(u"DBUSER"_s, fields.user.trimmed());
    settings.writeString(u"DBCAFILE"_s, fields.caFile.trimmed());
    // Skipped for a password that could not be read and was not retyped, so its empty text never
    // replaces the stored one.
    if (writePassword)
        settings.writeString(u"DBPASS"_s, fields.password);
    settings.writeInteger(u"DBENGINE"_s, server ? 1 : 0);
}

QString openChosen(Database &data, Settings &settings, Dialogs &dialogs,
                   const std::function<QString(Database &)> &openFolder,
                   const std::function<QString(const DataServer &)> &prepareServer)
{
    // The folder path is left entirely to the caller's function, and its message is returned
    // unchanged.
    if (!serverChosen(settings))
        return openFolder(data);
    bool unreadable = false;
    const DataServer server = read(settings, &unreadable);
    // A failure to connect names the server and the reason itself; any other failure gets the place first.
    const auto cannotOpen = [&server](const QString &message) {
        if (message.startsWith(u"サーバーのデータベース「"_s))
            return message;
        return u"サーバー「%1」のデータベース「%2」を開けませんでした。\n%3"_s.arg(server.host, server.database,
                                                                                   message);
    };
    QString problem;
    // An unreadable password stops here, before any connection is tried, because an empty password
    // would be sent in its place.
    if (unreadable) {
        problem =
            u"サーバーのパスワードを保管場所から読み出せませんでした。保管場所（キーリング）のロックを解除してから、"
            "もう一度起動してください。"_s;
    } else if (const QString prepared = prepareServer ? prepareServer(server) : QString(); !prepared.isEmpty()) {
        // prepareServer runs before openServer, and a non-empty result counts as a server that
        // cannot be reached.
        problem = cannotOpen(prepared);
    } else if (const OpenResult opened = data.openServer(server); !opened.ok) {
        problem = cannotOpen(opened.message);
    } else {
        return QString();
    }
    // Without a way back the program could never start again while the server is away.
    if (dialogs.askYesNo(problem + u"\n\n次回の起動からデータフォルダのデータを使いますか？"_s,
                         Dialogs::Default::Safe)) {
        // Only the engine is switched back; the server's fields stay, so choosing the server again
        // later finds them filled.
        settings.writeInteger(u"DBENGINE"_s, 0);
        return u"次回の起動からデータフォルダのデータを使います。「一旦終了します。」もう一度立ち上げ直して下さい。"_s;
    }
    // Refusing leaves DBENGINE at 1, so the next start tries the server again.
    return u"サーバーに接続できないため終了します。"_s;
}

} // namespace ServerChoice
