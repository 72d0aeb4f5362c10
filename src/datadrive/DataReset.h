#pragma once

#include <QString>

class Database;

struct ResetOutcome
{
    bool ok = false;
    QString message;
};

// "ドライブデータ全削除": empties ADRESS, NAIYO and SORIREKI in one transaction, so either all three
// are emptied or none; postal codes and templates stay.
ResetOutcome resetData(Database &data);
