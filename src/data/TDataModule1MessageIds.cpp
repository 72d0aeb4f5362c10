// The Message-ID of every copy sent, kept with its history record so that returned mail naming only
// the original message finds its contact; and the advertising mark of a stored content.
#include "Database.h"

using namespace Qt::StringLiterals;

QStringList Database::messageIdSchema()
{
    return {u"ALTER TABLE SORIREKI ADD COLUMN MsgId TEXT"_s,
            u"CREATE INDEX IF NOT EXISTS SORIREKI_MSGID ON SORIREKI (MsgId)"_s,
            u"ALTER TABLE NAIYO ADD COLUMN KOUKOKU INTEGER NOT NULL DEFAULT 0"_s,
            u"ALTER TABLE SendRun ADD COLUMN ListUnsub TEXT"_s};
}

std::optional<HistoryRecord> Database::historyByMessageId(const QString &messageId)
{
    QString id = messageId.trimmed();
    if (id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2).trimmed();
    readError.clear();
    if (id.isEmpty())
        return std::nullopt;
    std::vector<HistoryRecord> found =
        history(u"SELECT rowid,Daytime,SOday,SOtime,SCODE,SOCom,SOTAN,SONAI,MEMO,KEN,MsgId FROM SORIREKI "
                "WHERE MsgId = ? ORDER BY rowid DESC LIMIT 1"_s,
                {id});
    if (found.empty())
        return std::nullopt;
    return found.front();
}
