/*
 * Copies every table named by Database::copyTables in two directions. writeDump reads a snapshot
 * of a database into one JSON-lines file per table plus a manifest. copyInto streams rows from a
 * RowSource into an empty target inside one copy transaction. Both count rows first, so progress
 * is reported in blocks of BlockSize rows and the result can be checked. DumpSource::open must
 * succeed before count or read, since it fills the row counts, file names and column counts they
 * use. MigrateJob opens a data folder's database and a server database and runs copyInto between
 * them.
 */
#include "ServerCopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

// Written into the manifest's format field; open refuses a manifest with any other value.
const QString formatName = u"Tarnwick Email table dump"_s;
// open accepts only this exact version, not older or newer ones.
constexpr int formatVersion = 1;

// The manifest records each column's type with one of these two words, and open compares them with
// the current table definition.
QString typeName(const Database::CopyColumn &column)
{
    return column.integer ? u"integer"_s : u"text"_s;
}

// Integers go out as JSON numbers, which JSON readers hold as doubles; fromJson rejects any number
// that is not a whole value.
QJsonValue toJson(const QVariant &value, bool integer)
{
    if (value.isNull())
        return QJsonValue(QJsonValue::Null);
    return integer ? QJsonValue(value.toLongLong()) : QJsonValue(value.toString());
}

// One line of a table file back into a row; false when it does not fit the columns. A file of an older
// program holds only the first given columns: the later ones get no value (0 for a flag).
bool fromJson(const QByteArray &line, const Database::CopyTable &table, qsizetype given, Database::CopyRow &row)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return false;
    QJsonArray values = document.array();
    // A line must hold exactly the column count the manifest listed, and that count may not exceed
    // the table's. Example: manifest lists 5 columns, table now has 7, so a 5-value line passes
    // and gets 2 values appended below.
    if (values.size() != given || given > qsizetype(table.columns.size()))
        return false;
    for (qsizetype i = given; i < qsizetype(table.columns.size()); ++i)
        values.append(table.columns[size_t(i)].integer ? QJsonValue(0) : QJsonValue(QJsonValue::Null));
    row.clear();
    row.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QJsonValue value = values.at(i);
        const bool integer = table.columns[size_t(i)].integer;
        if (value.isNull()) {
            // Null is kept typed, so the insert receives a null of the column's type rather than
            // an untyped null.
            row << (integer ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(QMetaType::fromType<QString>()));
        } else if (integer) {
            if (!value.isDouble())
                return false;
            const double number = value.toDouble();
            // Rejects fractions: 1.5 converts to 1, the comparison fails, and the line counts as
            // broken.
            if (number != double(qint64(number)))
                return false;
            row << QVariant(qlonglong(number));
        } else {
            if (!value.isString())
                return false;
            row << QVariant(value.toString());
        }
    }
    return true;
}

qint64 blocksOf(qint64 rows)
{
    // Rounds up: with a block size of 100, 250 rows give 3 blocks, 200 give 2 and 0 give 0.
    return (rows + ServerCopy::BlockSize - 1) / ServerCopy::BlockSize;
}

} // namespace

namespace ServerCopy {

QString manifestName()
{
    return u"EMDB-DUMP.json"_s;
}

QString DumpSource::open(const QString &folder)
{
    // Starts from empty maps so nothing from an earlier open carries over into this dump.
    m_folder = folder;
    m_rows.clear();
    m_files.clear();
    m_columns.clear();
    QFile manifestFile(QDir(folder).filePath(manifestName()));
    if (!manifestFile.open(QIODevice::ReadOnly))
        return u"このプログラムのバックアップではありません（%1 がありません）"_s.arg(manifestName());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(manifestFile.readAll(), &parseError);
    // object() of a broken or non-object document is empty, so the format check below refuses it
    // too.
    const QJsonObject manifest = document.object();
    if (parseError.error != QJsonParseError::NoError || manifest.value(u"format"_s).toString() != formatName)
        return u"%1 はこのプログラムの表の書き出しではありません"_s.arg(manifestName());
    if (manifest.value(u"formatVersion"_s).toInt() != formatVersion)
        return u"書き出しの形式（版 %1）に対応していません"_s.arg(manifest.value(u"formatVersion"_s).toInt());
    m_schemaVersion = manifest.value(u"schemaVersion"_s).toInt();
    // A missing schemaVersion reads as 0 and is refused.
    if (m_schemaVersion < 1)
        return u"書き出しにデータベースの版がありません"_s;
    // Dumps from a newer schema are refused; older ones are accepted, with missing tables and
    // trailing columns filled in below.
    if (m_schemaVersion > Database::SchemaVersion)
        return u"新しい版のプログラムのバックアップです（データベースの版 %1、このプログラムは %2 まで）"_s
            .arg(m_schemaVersion)
            .arg(Database::SchemaVersion);

    QHash<QString, QJsonObject> listed;
    // Entries are found by name, so their order in the manifest does not matter; for a repeated
    // name the later entry wins.
    for (const QJsonValue &value : manifest.value(u"tables"_s).toArray())
        listed.insert(value.toObject().value(u"name"_s).toString(), value.toObject());
    for (const Database::CopyTable &table : Database::copyTables()) {
        if (!listed.contains(table.name)) {
            // An older program had fewer tables: those are empty.
            if (m_schemaVersion < Database::SchemaVersion) {
                m_rows.insert(table.name, 0);
                continue;
            }
            return u"表 %1 がありません"_s.arg(table.name);
        }
        const QJsonObject entry = listed.value(table.name);
        const QJsonArray columns = entry.value(u"columns"_s).toArray();
        // An older program's dump may lack the columns added since, at the end of a table.
        const qsizetype expected = qsizetype(table.columns.size());
        // Accepts the full column list, or for an older schema a non-empty shorter one; the loop
        // then requires each listed column to match the current one by name and type at the same
        // position.
        bool same = columns.size() == expected ||
                    (m_schemaVersion < Database::SchemaVersion && !columns.isEmpty() && columns.size() < expected);
        for (qsizetype i = 0; same && i < columns.size(); ++i) {
            const QJsonObject column = columns.at(i).toObject();
            same = column.value(u"name"_s).toString() == table.columns[size_t(i)].name &&
                   column.value(u"type"_s).toString() == typeName(table.columns[size_t(i)]);
        }
        if (!same)
            return u"表 %1 の列がこのプログラムと違います"_s.arg(table.name);
        const QString fileName = entry.value(u"file"_s).toString();
        // Only a plain name inside the dump folder.
        if (fileName.isEmpty() || fileName.contains(u'/') || fileName.contains(u'\\') || fileName.startsWith(u'.'))
            return u"表 %1 のファイル名が正しくありません"_s.arg(table.name);
        // A missing or non-integer rows field gives -1 and is refused.
        const qint64 rows = entry.value(u"rows"_s).toInteger(-1);
        if (rows < 0)
            return u"表 %1 の行数がありません"_s.arg(table.name);
        QFile file(QDir(folder).filePath(fileName));
        if (!file.open(QIODevice::ReadOnly))
            return u"表 %1 のファイル %2 がありません"_s.arg(table.name, fileName);
        qint64 lines = 0;
        // Non-blank lines are counted the same way read skips blank ones, so a trailing newline
        // does not cause a mismatch.
        while (!file.atEnd()) {
            if (!file.readLine().trimmed().isEmpty())
                ++lines;
        }
        if (lines != rows)
            return u"表 %1 の行数が合いません（記録 %2 行、ファイル %3 行）"_s.arg(table.name).arg(rows).arg(lines);
        m_rows.insert(table.name, rows);
        m_files.insert(table.name, fileName);
        // This column count is what read passes to fromJson to decide how many values a line must
        // hold.
        m_columns.insert(table.name, columns.size());
    }
    return QString();
}

qint64 DumpSource::count(const QString &table)
{
    // A table open did not record gives -1, which copyInto treats as a read failure.
    return m_rows.value(table, -1);
}

bool DumpSource::read(const QString &table, int blockSize,
                      const std::function<bool(const std::vector<Database::CopyRow> &)> &block)
{
    m_error.clear();
    const Database::CopyTable *known = Database::copyTable(table);
    if (!known) {
        m_error = u"不明な表です"_s;
        return false;
    }
    if (!m_files.contains(table))
        return true; // empty in an older dump
    QFile file(QDir(m_folder).filePath(m_files.value(table)));
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = u"%1 を読めません：%2"_s.arg(m_files.value(table), file.errorString());
        return false;
    }
    std::vector<Database::CopyRow> rows;
    qint64 lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Blank lines are counted too, so the number in an error message points at the actual line
        // of the file.
        ++lineNumber;
        if (line.isEmpty())
            continue;
        Database::CopyRow row;
        if (!fromJson(line, *known, m_columns.value(table), row)) {
            m_error = u"%1 の %2 行目が壊れています"_s.arg(m_files.value(table)).arg(lineNumber);
            return false;
        }
        rows.push_back(std::move(row));
        // Rows are handed over in blocks; a false return from the callback stops reading yet still
        // returns true, so the caller must track its own stop reason.
        if (int(rows.size()) >= blockSize) {
            if (!block(rows))
                return true;
            rows.clear();
        }
    }
    if (!rows.empty())
        block(rows);
    return true;
}

DataResult writeDump(Database &source, const QString &folder, JobContext *context)
{
    // Every failure after the snapshot began ends the copy, so the snapshot is not left open.
    const auto fail = [&](const QString &detail) {
        source.endCopy(false);
        return DataResult::failure(u"バックアップに失敗しました：%1"_s.arg(detail));
    };
    if (const DataResult began = source.beginSnapshot(); !began.ok)
        return DataResult::failure(u"バックアップに失敗しました：%1"_s.arg(began.message));

    // Counted inside the snapshot, so the progress total matches the rows that will be read.
    qint64 totalBlocks = 0;
    for (const Database::CopyTable &table : Database::copyTables()) {
        const qint64 rows = source.countRows(table.name);
        if (rows < 0)
            return fail(source.lastError());
        totalBlocks += blocksOf(rows);
    }

    QJsonArray tables;
    qint64 doneBlocks = 0;
    for (const Database::CopyTable &table : Database::copyTables()) {
        const QString fileName = table.name + u".jsonl"_s;
        // QSaveFile replaces the target only on commit, so a failed or cancelled table leaves any
        // earlier file of that name untouched.
        QSaveFile file(QDir(folder).filePath(fileName));
        if (!file.open(QIODevice::WriteOnly))
            return fail(u"%1 を書けません：%2"_s.arg(fileName, file.errorString()));
        qint64 written = 0;
        bool cancelled = false;
        const bool read = source.readRows(table.name, BlockSize, [&](const std::vector<Database::CopyRow> &rows) {
            for (const Database::CopyRow &row : rows) {
                QJsonArray values;
                for (qsizetype i = 0; i < row.size(); ++i)
                    values.append(toJson(row.at(i), table.columns[size_t(i)].integer));
                // One compact JSON array per line, values in column order, the shape fromJson
                // reads back.
                file.write(QJsonDocument(values).toJson(QJsonDocument::Compact));
                file.write("\n");
            }
            // written counts rows actually read, and the manifest records it, so open's line count
            // check compares against the real file.
            written += qint64(rows.size());
            if (context) {
                context->progress(++doneBlocks, totalBlocks,
                                  u"%1 を書き出しています（%2 行）"_s.arg(table.name).arg(written));
                cancelled = context->cancelled();
            }
            return !cancelled;
        });
        if (!read)
            return fail(source.lastError());
        // Cancel is handled before commit, so the partly written table file is discarded.
        if (cancelled) {
            source.endCopy(false);
            return DataResult::failure(u"バックアップを中止しました。"_s);
        }
        if (!file.commit())
            return fail(u"%1 を書けません：%2"_s.arg(fileName, file.errorString()));
        QJsonArray columns;
        for (const Database::CopyColumn &column : table.columns)
            columns.append(QJsonObject{{u"name"_s, column.name}, {u"type"_s, typeName(column)}});
        tables.append(
            QJsonObject{{u"name"_s, table.name}, {u"file"_s, fileName}, {u"rows"_s, written}, {u"columns"_s, columns}});
    }
    // The manifest is written only after every table file is committed and the snapshot has ended.
    source.endCopy(false);

    const QJsonObject manifest{
        {u"format"_s, formatName},
        {u"formatVersion"_s, formatVersion},
        {u"schemaVersion"_s, Database::SchemaVersion},
        {u"created"_s, QDateTime::currentDateTime().toString(Qt::ISODate)},
        {u"tables"_s, tables},
    };
    QSaveFile file(QDir(folder).filePath(manifestName()));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson()) < 0 || !file.commit())
        return DataResult::failure(u"バックアップに失敗しました：%1 を書けません"_s.arg(manifestName()));
    return DataResult::success();
}

JobResult copyInto(Database &target, RowSource &source, JobContext &context)
{
    // counts keeps each table's source row count in copyTables order for the check after writing.
    std::vector<qint64> counts;
    qint64 totalBlocks = 0;
    for (const Database::CopyTable &table : Database::copyTables()) {
        const qint64 rows = source.count(table.name);
        if (rows < 0)
            return JobResult::failed(u"%1 を読めません：%2"_s.arg(table.name, source.error()));
        counts.push_back(rows);
        totalBlocks += blocksOf(rows);
    }

    if (const DataResult began = target.beginCopy(); !began.ok)
        return JobResult::failed(began.message);
    const auto abandon = [&](const QString &message) {
        target.endCopy(false);
        return JobResult::failed(message);
    };
    // A target that already holds data, or cannot be inspected, is refused before any row is
    // inserted.
    const std::optional<bool> holds = target.holdsData();
    if (!holds)
        return abandon(u"サーバーのデータベースを調べられません：%1"_s.arg(target.lastError()));
    if (*holds)
        return abandon(u"サーバーのデータベースには既にデータがあります。空のデータベースにだけ書き込めます。"
                       "何も書き込んでいません。"_s);

    qint64 doneBlocks = 0;
    context.progress(0, totalBlocks, u"書き込みを始めます"_s);
    for (const Database::CopyTable &table : Database::copyTables()) {
        QString insertError;
        qint64 copied = 0;
        bool stopped = false;
        // The callback stops reading on an insert error or on cancel; insertError and stopped tell
        // those cases apart because a stopped read can still return true.
        const bool read = source.read(table.name, BlockSize, [&](const std::vector<Database::CopyRow> &rows) {
            if (const DataResult inserted = target.insertRows(table.name, rows); !inserted.ok) {
                insertError = inserted.message;
                return false;
            }
            copied += qint64(rows.size());
            context.progress(++doneBlocks, totalBlocks, u"%1（%2 行）"_s.arg(table.name).arg(copied));
            stopped = context.cancelled();
            return !stopped;
        });
        // Checked before read, because an insert failure is what stopped the reading.
        if (!insertError.isEmpty())
            return abandon(insertError + u"\n何も書き込んでいません。"_s);
        if (!read)
            return abandon(u"%1 を読めません：%2\n何も書き込んでいません。"_s.arg(table.name, source.error()));
        if (stopped) {
            target.endCopy(false);
            return JobResult::cancelled(u"中止しました。何も書き込んでいません。"_s);
        }
    }

    // The counts are compared inside the transaction: a mismatch writes nothing.
    for (size_t i = 0; i < Database::copyTables().size(); ++i) {
        const QString &name = Database::copyTables()[i].name;
        // countRows gives -1 on error, which never equals a source count since the first loop
        // refused negative ones.
        const qint64 written = target.countRows(name);
        if (written != counts[i])
            return abandon(u"%1 の行数が合いません（元 %2 行、書き込み %3 行）。何も書き込んでいません。"_s.arg(name)
                               .arg(counts[i])
                               .arg(written));
    }
    // Run inside the transaction too, so its failure also rolls back every copied row.
    if (const DataResult ids = target.continueIdsAfterRows(); !ids.ok)
        return abandon(ids.message + u"\n何も書き込んでいません。"_s);
    // On the server the search indexes are built now, once for all rows.
    context.progress(totalBlocks, totalBlocks, u"索引を作成しています（検索用）"_s);
    // Only a successful endCopy(true) keeps the rows; every earlier exit ends the copy with false.
    if (const DataResult committed = target.endCopy(true); !committed.ok)
        return JobResult::failed(committed.message);
    // Reports the final step again with an empty message once the commit is done.
    context.progress(totalBlocks, totalBlocks, QString());

    // Sums the source counts, which equal the written counts after the check above.
    qint64 total = 0;
    for (const qint64 rows : counts)
        total += rows;
    return JobResult::done(u"%1 行を書き込みました（表ごとの行数は一致しています）"_s.arg(total));
}

} // namespace ServerCopy

JobResult MigrateJob::run(JobContext &context)
{
    // m_dataFolder and m_mode select the file database to read; m_server selects the server to
    // write to.
    Database source;
    if (const OpenResult opened = source.open(m_dataFolder, m_mode); !opened.ok)
        return JobResult::failed(opened.message);
    Database target;
    if (const OpenResult opened = target.openServer(m_server); !opened.ok)
        return JobResult::failed(opened.message); // "サーバーのデータベース「…」に接続できません。" and why
    // The file is read in one snapshot, so that a send on another PC cannot tear the copy.
    if (const DataResult began = source.beginSnapshot(); !began.ok)
        return JobResult::failed(began.message);
    ServerCopy::ModuleSource rows(source);
    JobResult result = ServerCopy::copyInto(target, rows, context);
    // The snapshot is ended whatever copyInto returned, success or failure.
    source.endCopy(false);
    // A cancel keeps copyInto's message as it is; success and failure get a heading line in front
    // of it.
    if (result.ok())
        result.message = u"サーバーへ移行しました！！\n"_s + result.message;
    else if (!result.wasCancelled())
        result.message = u"サーバーへ移行できませんでした。\n"_s + result.message;
    return result;
}
