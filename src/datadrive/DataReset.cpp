#include "DataReset.h"

#include "Database.h"

using namespace Qt::StringLiterals;

ResetOutcome resetData(Database &data)
{
    const DataResult result = data.emptyTables();
    if (result.ok)
        return {true, u"削除しました！！"_s};
    return {false, u"削除に失敗しました。\n"_s + result.message};
}
