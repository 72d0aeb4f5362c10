#pragma once

#include "DataServer.h"
#include "Database.h"
#include "Job.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// Moving the program's tables between engines: the move of an office's file database to a server,
// and the server's backup as a dump of its own (no outside tool needed on the user's PC).
//
// The dump is a folder of UTF-8 files (packed into the dated LZH archive):
//   EMDB-DUMP.json   {"format": "Tarnwick Email table dump", "formatVersion": 1, "schemaVersion": n,
//                     "created": "yyyy-mm-ddThh:mm:ss", "tables": [{"name": "ADRESS", "file": "ADRESS.jsonl",
//                     "rows": n, "columns": [{"name": "Tcode", "type": "text"}, …]}, …]}
//   <TABLE>.jsonl    one row per line: a JSON array of the values in the columns' order; "text" columns
//                    hold a string or null, "integer" columns a whole number or null.
// The tables are those of Database::copyTables(), parents before children.
namespace ServerCopy {

constexpr int BlockSize = 500;

QString manifestName(); // "EMDB-DUMP.json"

// Where copied rows come from.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual qint64 count(const QString &table) = 0; // -1 on failure
    virtual bool read(const QString &table, int blockSize,
                      const std::function<bool(const std::vector<Database::CopyRow> &)> &block) = 0;
    virtual QString error() const = 0;
};

// An open database: the rows as they are now.
class ModuleSource final : public RowSource
{
public:
    explicit ModuleSource(Database &data) : m_data(data) {}
    qint64 count(const QString &table) override { return m_data.countRows(table); }
    bool read(const QString &table, int blockSize,
              const std::function<bool(const std::vector<Database::CopyRow> &)> &block) override
    {
        return m_data.readRows(table, blockSize, block);
    }
    QString error() const override { return m_data.lastError(); }

private:
    Database &m_data;
};

// A dump folder, checked when opened: format, schema version not newer than this program's, every
// table present with the column list of this program and as many lines as the manifest says.
class DumpSource final : public RowSource
{
public:
    // Empty on success, else why the dump cannot be used (Japanese).
    QString open(const QString &folder);
    int schemaVersion() const { return m_schemaVersion; }
    qint64 count(const QString &table) override;
    bool read(const QString &table, int blockSize,
              const std::function<bool(const std::vector<Database::CopyRow> &)> &block) override;
    QString error() const override { return m_error; }

private:
    QString m_folder;
    int m_schemaVersion = 0;
    QHash<QString, qint64> m_rows;
    QHash<QString, QString> m_files;
    QHash<QString, qsizetype> m_columns; // columns each table's file holds
    QString m_error;
};

// Writes every table of source into folder as a dump, read in one snapshot.
DataResult writeDump(Database &source, const QString &folder, JobContext *context = nullptr);

// Copies every table of source into target in one transaction: refused (nothing written) when target
// already holds data; the counts are compared before the commit and the ids continue after the
// copied ones. progress reports one step per block.
JobResult copyInto(Database &target, RowSource &source, JobContext &context);

} // namespace ServerCopy

// "サーバーへ移行": the file database of dataFolder into an empty server database.
class MigrateJob final : public Job
{
public:
    // mode: the journal mode the program's own connection uses on that file.
    MigrateJob(QString dataFolder, Database::JournalMode mode, DataServer server)
        : m_dataFolder(std::move(dataFolder)), m_mode(mode), m_server(std::move(server))
    {
    }
    JobResult run(JobContext &context) override;

private:
    QString m_dataFolder;
    Database::JournalMode m_mode;
    DataServer m_server;
};
