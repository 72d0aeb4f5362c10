// The listing parsers on real lines from Unix, DOS/IIS and MLSD servers.
#include "FtpListParser.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

// Lets RemoteEntry::Kind be a QTest column type and be fetched with QFETCH.
Q_DECLARE_METATYPE(RemoteEntry::Kind)

class TestFtpListParser : public QObject
{
    Q_OBJECT

private slots:
    void listLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<RemoteEntry::Kind>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QDateTime>("modified");
        // Builds local-time values with no explicit zone, which is what the LIST rows expect.
        const auto at = [](int y, int m, int d, int h = 0, int n = 0) {
            return QDateTime(QDate(y, m, d), QTime(h, n));
        };
        using K = RemoteEntry::Kind;
        // today is 2026-12-13 (see the test): recent entries show a time and no year.
        QTest::newRow("unix file, time") << QByteArray(
                                                "-rw-r--r--    1 1000     1000         5120 Dec 13 10:52 report.txt")
                                         << true << u"report.txt"_s << K::File << qint64(5120)
                                         << at(2026, 12, 13, 10, 52);
        // Dec 20 falls after the fixed "today" of Dec 13, so a date with no year is expected in
        // the previous year, 2025.
        QTest::newRow("unix time from last year")
            << QByteArray("-rw-r--r--    1 ftp      ftp            12 Dec 20 08:05 old.txt") << true << u"old.txt"_s
            << K::File << qint64(12) << at(2025, 12, 20, 8, 5);
        QTest::newRow("unix dir, year") << QByteArray(
                                               "drwxr-xr-x    2 ftp      ftp          4096 Mar  3  2019 public_html")
                                        << true << u"public_html"_s << K::Directory << qint64(4096) << at(2019, 3, 3);
        // The size is above 2^32, so a 64-bit size is needed; the name contains a space and a
        // year-like "2021", and both must stay in it.
        QTest::newRow("unix over 4 GB") << QByteArray(
                                               "-rw-r--r--   1 owner group 5368709120 Jan  5  2021 backup 2021.tar")
                                        << true << u"backup 2021.tar"_s << K::File << qint64(5368709120LL)
                                        << at(2021, 1, 5);
        QTest::newRow("unix Japanese name")
            << QByteArray("-rw-rw-r--   1 user user 2048 Nov 30 17:45 見積書 第2版.pdf") << true
            << u"見積書 第2版.pdf"_s << K::File << qint64(2048) << at(2026, 11, 30, 17, 45);
        // For a link, only the text before " -> " is the name; its kind is Other, and listLines
        // checks the link flag from the leading 'l'.
        QTest::newRow("unix link") << QByteArray(
                                          "lrwxrwxrwx    1 0        0              11 Jun 01  2020 www -> public_html")
                                   << true << u"www"_s << K::Other << qint64(11) << at(2020, 6, 1);
        // A line with 8 columns instead of 9 must still parse.
        QTest::newRow("unix no group column") << QByteArray("-rw-r--r-- 1 ftp 77 Feb 29  2024 leap.txt") << true
                                              << u"leap.txt"_s << K::File << qint64(77) << at(2024, 2, 29);
        // Blanks after the date column belong to the name, so the name is "  spaced".
        QTest::newRow("unix leading blanks kept") << QByteArray("-rw-r--r--   1 a b 1 Jan 01  2020   spaced") << true
                                                  << u"  spaced"_s << K::File << qint64(1) << at(2020, 1, 1);
        // A device shows "1,   3" where the size would be, so the size is -1.
        QTest::newRow("unix device") << QByteArray("crw-rw-rw-   1 root     root       1,   3 Jan  1  2020 null")
                                     << true << u"null"_s << K::Other << qint64(-1) << at(2020, 1, 1);
        // DOS date MM-DD-YY: "12-13-26" gives 2026-12-13; "<DIR>" gives a directory with size -1.
        QTest::newRow("dos dir") << QByteArray("12-13-26  10:52AM       <DIR>          images") << true << u"images"_s
                                 << K::Directory << qint64(-1) << at(2026, 12, 13, 10, 52);
        // "01:05PM" is expected as 13:05; below, "12:00AM" is expected as 00:00.
        QTest::newRow("dos file pm") << QByteArray("03-04-19  01:05PM              1234567 price list.xls") << true
                                     << u"price list.xls"_s << K::File << qint64(1234567) << at(2019, 3, 4, 13, 5);
        QTest::newRow("dos four-digit year, over 4 GB")
            << QByteArray("07-15-2022  12:00AM           6442450944 disk.img") << true << u"disk.img"_s << K::File
            << qint64(6442450944LL) << at(2022, 7, 15, 0, 0);
        QTest::newRow("dos Japanese") << QByteArray("01-02-25  09:30AM                  300 請求書.txt") << true
                                      << u"請求書.txt"_s << K::File << qint64(300) << at(2025, 1, 2, 9, 30);
        // A time with no AM or PM is read as a 24-hour time.
        QTest::newRow("dos 24-hour") << QByteArray("01-02-25  21:30                  300 late.txt") << true
                                     << u"late.txt"_s << K::File << qint64(300) << at(2025, 1, 2, 21, 30);
        // For rejected lines only the "parsed" column is read; listLines returns before fetching
        // the rest.
        QTest::newRow("total line") << QByteArray("total 24") << false << QString() << K::File << qint64(0)
                                    << QDateTime();
        QTest::newRow("bad date") << QByteArray("-rw-r--r-- 1 a b 10 Foo 13 10:52 x") << false << QString() << K::File
                                  << qint64(0) << QDateTime();
        QTest::newRow("no name") << QByteArray("-rw-r--r-- 1 a b 10 Dec 13 10:52") << false << QString() << K::File
                                 << qint64(0) << QDateTime();
        QTest::newRow("garbage") << QByteArray("12-13-26 nonsense") << false << QString() << K::File << qint64(0)
                                 << QDateTime();
    }
    void listLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, parsed);
        // A fixed "today" keeps the year guess for dates without a year the same on every run.
        const std::optional<RemoteEntry> entry = FtpListParser::parseListLine(line, QDate(2026, 12, 13));
        QCOMPARE(entry.has_value(), parsed);
        if (!parsed)
            return;
        QFETCH(QString, name);
        QFETCH(RemoteEntry::Kind, kind);
        QFETCH(qint64, size);
        QFETCH(QDateTime, modified);
        QCOMPARE(entry->name, name);
        // For all these lines, the raw bytes are expected to be the UTF-8 form of the name.
        QCOMPARE(entry->wire, name.toUtf8());
        QCOMPARE(entry->kind, kind);
        QCOMPARE(entry->size, size);
        QCOMPARE(entry->modified, modified);
        // DOS lines start with a digit, so they are never links.
        QCOMPARE(entry->link, line.startsWith('l'));
    }

    void mlsdLines()
    {
        // An MLSD line is facts, then "; ", then the name. The cdir and pdir entries, the line
        // without a type and the empty line are all expected to be dropped, leaving 3 entries. The
        // ';' inside "大きい;ファイル.bin" must stay part of the name.
        const QByteArray listing = "type=cdir;modify=20261213015200;perm=el; .\r\n"
                                   "type=pdir;modify=20261213015200;perm=el; ..\r\n"
                                   "type=dir;modify=20261213015200;perm=flcdmpe; sub dir\r\n"
                                   "type=file;size=6442450944;modify=20261213015200;perm=r; 大きい;ファイル.bin\r\n"
                                   "type=OS.unix=slink:/x;modify=20200101000000; link\r\n"
                                   "modify=20200101000000; no type\r\n"
                                   "\r\n";
        // The second argument selects MLSD parsing rather than LIST.
        const QList<RemoteEntry> entries = FtpListParser::parse(listing, true, QDate(2026, 12, 13));
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, u"sub dir"_s);
        QVERIFY(entries[0].isDirectory());
        QCOMPARE(entries[1].name, u"大きい;ファイル.bin"_s);
        QCOMPARE(entries[1].size, 6442450944LL);
        // MLSD times are UTC.
        QCOMPARE(entries[1].modified.toUTC(), QDateTime(QDate(2026, 12, 13), QTime(1, 52), Qt::UTC));
        QCOMPARE(entries[2].kind, RemoteEntry::Kind::Other);
        QVERIFY(entries[2].link);
        QVERIFY(!entries[0].link && !entries[1].link);
    }

    void dotEntriesLeftOut()
    {
        const QByteArray listing = "drwxr-xr-x 2 a b 4096 Jan 01  2020 .\n"
                                   "drwxr-xr-x 2 a b 4096 Jan 01  2020 ..\n";
        // A LIST listing with only "." and ".." gives no entries.
        QVERIFY(FtpListParser::parse(listing, false, QDate(2026, 12, 13)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFtpListParser)
#include "tst_ftplistparser.moc"
