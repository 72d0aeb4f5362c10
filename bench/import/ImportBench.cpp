// Times the contact import from a CSV file and the address list spreadsheet on a generated book.
// Usage: email-bench-import [ROWS]   (default 100,000; also run at a tenth of that to show memory)
#include "AddressBookStore.h"
#include "AddressListSheet.h"
#include "ContactImport.h"
#include "CsvContactReader.h"
#include "Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// CPU time of this process: on a busy machine wall time says more about the neighbours.
qint64 cpuMs()
{
    // CLOCK_PROCESS_CPUTIME_ID counts the processor time of every thread of the process;
    // nanoseconds are cut to whole milliseconds, so 2 s and 345,678,901 ns give 2345.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the peak resident size in kilobytes on Linux and never falls, so the difference
    // of two readings shows only how far a step raised the peak, and zero when it stayed under an
    // earlier one.
    return usage.ru_maxrss;
}

bool writeCsv(const QString &file, int rows)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write("\xEF\xBB\xBF" "コード,会社名Ⅰ,フリガナ,〒,住　所,電　話,ＦＡＸ,携帯,担当Ⅰ,担当Ⅱ,メール\r\n");
    for (int i = 1; i <= rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The company name is quoted because it holds a comma; the code, name, address and mail
        // carry the row number so that no two rows are alike, from 1 up to rows.
        out.write(n + ",\"株式会社サンプル" + n + ", 本店\",ｶﾌﾞｼｷｶﾞｲｼｬｻﾝﾌﾟﾙ,100-0001,東京都千代田区千代田" + n +
                  "番地,03-0000-0000,03-0000-0001,090-0000-0000,山田 太郎,鈴木 花子,info" + n + "@example.jp\r\n");
    }
    return true;
}

// Returns 0 when every step succeeds and 1 at the first failure; the temporary directory with its
// database and files goes away when the function returns.
int run(int rows)
{
    QTemporaryDir dir;
    Database data;
    if (!data.open(dir.path(), Database::JournalMode::Wal).ok) {
        std::fprintf(stderr, "database not opened\n");
        return 1;
    }
    const QString csv = dir.path() + u"/customers.csv"_s;
    if (!writeCsv(csv, rows))
        return 1;

    // Reading and converting the rows alone, without the database: the rest is the writing.
    qint64 cpu = cpuMs();
    {
        CsvContactReader reader;
        if (!reader.open(csv))
            return 1;
        ContactImport numbering({false, false, 0});
        int taken = 0;
        // Every row of the file must come out of take as a contact, or the count check below stops
        // the run before anything is timed.
        while (const std::optional<ImportRow> row = reader.next())
            taken += numbering.take(*row).has_value() ? 1 : 0;
        if (taken != rows) {
            std::fprintf(stderr, "read %d rows of %d\n", taken, rows);
            return 1;
        }
    }
    // This reading-and-converting share is printed inside the import's processor time, so the
    // writing costs about importCpu minus readCpu.
    const qint64 readCpu = cpuMs() - cpu;

    // Taken after the first reading pass, so that pass's own peak does not count as the import's
    // growth.
    const long before = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    cpu = cpuMs();
    CsvContactReader reader;
    if (!reader.open(csv)) {
        std::fprintf(stderr, "%s\n", qPrintable(reader.message()));
        return 1;
    }
    ContactImport numbering({false, false, 0});
    // The store pulls contacts through the callback: each call moves the next row that take
    // accepts into out and returns true, skipping rejected rows, and returns false once the reader
    // is exhausted.
    const DataResult written = AddressBookStore(data).importContacts(
        [&](ContactRecord &out) {
            while (const std::optional<ImportRow> row = reader.next()) {
                if (std::optional<ContactRecord> contact = numbering.take(*row)) {
                    out = std::move(*contact);
                    return true;
                }
            }
            return false;
        },
        true);
    // restart returns the elapsed time and starts counting again in one step.
    const qint64 importMs = timer.restart();
    // A partial import counts as a failure too: the written count must equal the rows in the file.
    if (!written.ok || written.rows != rows) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(written.message));
        return 1;
    }
    const long afterImport = peakKilobytes();
    const qint64 importCpu = cpuMs() - cpu;

    timer.restart();
    cpu = cpuMs();
    const QString sheet = dir.path() + u"/list.xlsx"_s;
    const AddressListSheet::Result list = AddressListSheet::write(sheet, data, true);
    const qint64 sheetMs = timer.elapsed();
    const qint64 sheetCpu = cpuMs() - cpu;
    if (!list.ok || list.rows != rows) {
        std::fprintf(stderr, "spreadsheet failed: %s\n", qPrintable(list.message));
        return 1;
    }
    const long afterSheet = peakKilobytes();
    // The sheet size is printed in decimal megabytes, the memory growth in binary megabytes from
    // the kilobyte peaks.
    std::printf("%7d rows  import %5lld ms (cpu %lld, of which reading the file %lld)  spreadsheet %5lld ms (cpu %lld; %.1f MB)  "
                "peak memory +%ld MB import, +%ld MB spreadsheet\n",
                rows, importMs, importCpu, readCpu, sheetMs, sheetCpu, QFileInfo(sheet).size() / 1e6,
                (afterImport - before) / 1024, (afterSheet - afterImport) / 1024);

    // Every contact selected and put into a group from the list, then the file read again in "New":
    // the memberships are kept by code.
    QStringList codes;
    // The codes of all contacts just imported, so the group step below must touch every one of
    // them.
    for (const ContactBrief &contact : AddressBookStore(data).allContactsBrief())
        codes << contact.tcode;
    timer.restart();
    const DataResult grouped = AddressBookStore(data).addToGroup(codes, u"01"_s);
    const qint64 groupMs = timer.restart();
    // As with the import, every contact must have been added or the run stops.
    if (!grouped.ok || grouped.rows != rows) {
        std::fprintf(stderr, "group failed: %s\n", qPrintable(grouped.message));
        return 1;
    }
    CsvContactReader again;
    if (!again.open(csv))
        return 1;
    ContactImport renumbering({false, false, 0});
    AddressBookStore::ImportWrite how;
    how.deleteFirst = true;
    // With these settings the check below requires kept to equal the row count, that is, each
    // re-read contact keeps its group.
    how.keep = AddressBookStore::ImportWrite::Keep::ByCodeThenMail;
    int kept = 0;
    // The peak before the re-import, so its growth is reported apart from the earlier steps.
    const long beforeKeep = peakKilobytes();
    timer.restart();
    const DataResult reread = AddressBookStore(data).importContacts(
        [&](ContactRecord &out) {
            while (const std::optional<ImportRow> row = again.next()) {
                if (std::optional<ContactRecord> contact = renumbering.take(*row)) {
                    out = std::move(*contact);
                    return true;
                }
            }
            return false;
        },
        how, &kept);
    const qint64 rereadMs = timer.elapsed();
    if (!reread.ok || kept != rows) {
        std::fprintf(stderr, "re-import kept %d of %d: %s\n", kept, rows, qPrintable(reread.message));
        return 1;
    }
    std::printf("%7d rows  all into a group %5lld ms  re-import in \"New\" keeping the groups %5lld ms (peak memory +%ld MB)\n",
                rows, groupMs, rereadMs, (peakKilobytes() - beforeKeep) / 1024);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for a word that is not a number. With the default, run(10000) comes first and
    // run(100000) second.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    // The spreadsheet run comes after the import's peak, so its growth shows on its own.
    if (int failed = run(rows / 10))
        return failed;
    // Runs only when the smaller run succeeded; its result becomes the exit code.
    return run(rows);
}
