#pragma once

#include "ImportTable.h"
#include "Job.h"
#include "VCardReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads a file chosen for "読み" into a table of texts (CSV, TAB-separated or UTF-16 text, Excel
// .xlsx and .xls) or a list of cards (vCard). What the file is comes from its bytes, not its name;
// a file that is neither (a picture, a PDF, another archive, a program) is refused with what it is
// and what to do.
namespace ImportFileReader {

enum class Kind
{
    Text,
    VCard,
    Xlsx,
    Xls,
    Refused // not a file of customers: refusal() says what it is
};

struct Sniffed
{
    Kind kind = Kind::Text;
    QString what; // for Refused: what the file is, e.g. "PNG 画像"
};

// What the bytes at the start of a file (4 KiB are plenty) and, for zip files, its entries say.
Sniffed sniff(const QByteArray &head, const QStringList &zipEntries = {});
// What a file is, looking inside a zip when it is one.
Sniffed sniffFile(const QString &fileName);

struct Result
{
    enum class Status
    {
        Read,
        Failed,
        Cancelled
    };
    Status status = Status::Read;
    QString message; // Failed: Japanese, what happened and what to do
    Kind kind = Kind::Text;
    ImportTable table;         // Text, Xlsx, Xls
    VCardReader::Result cards; // VCard
};

// The sheets of a workbook, for the choice before reading; empty for other files (and when the
// workbook cannot be opened: read() then says why).
QStringList sheetNames(const QString &fileName);

// Files larger than this are refused before they are read.
inline constexpr qint64 MaxFileBytes = 256LL * 1024 * 1024;

// Reads the file; sheet chooses a workbook's sheet. context may be null.
Result read(const QString &fileName, int sheet = 0, JobContext *context = nullptr);
// Text or vCard from bytes (tests).
Result readBytes(const QByteArray &bytes, const QString &displayName, JobContext *context = nullptr);

} // namespace ImportFileReader

// Reading the file off the user-interface thread, with progress and 中止.
class ImportFileJob final : public Job
{
public:
    ImportFileJob(QString fileName, int sheet) : m_fileName(std::move(fileName)), m_sheet(sheet) {}
    JobResult run(JobContext &context) override;
    ImportFileReader::Result &result() { return m_result; }

private:
    QString m_fileName;
    int m_sheet = 0;
    ImportFileReader::Result m_result;
};
