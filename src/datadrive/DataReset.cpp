/*
 * Empties contacts, message contents and send history through one address-book call, and turns its
 * result into a user message carrying the store's error text.
 */
#include "DataReset.h"

#include "AddressBookStore.h"
#include "Database.h"
#include "HistoryStore.h"
#include "MessageStore.h"

using namespace Qt::StringLiterals;

ResetOutcome resetData(Database &data)
{
    const DataResult result = AddressBookStore(data).deleteAllContactsAnd(
        {MessageStore::deleteAllContentsStatement(), HistoryStore::deleteAllStatement()}, u"データの削除"_s);
    if (result.ok)
        return {true, u"削除しました！！"_s};
    return {false, u"削除に失敗しました。\n"_s + result.message};
}
