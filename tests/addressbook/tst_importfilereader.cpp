/*
 * Tests how ImportFileReader turns a file on disk into an ImportTable across workbooks, delimited
 * or UTF-16 text, and files that hold no table. read() returns a Result whose status is Read,
 * Failed or Cancelled. A refusal comes with a message naming the file. A successful read yields a
 * table with format, encoding, sheet, headings, heading line, rows tagged with their source line,
 * warnings and per-line problems. Bad inputs are written at run time into a temporary directory
 * owned by the test object, and a further workbook is produced by a Python script.
 * SpreadsheetReader's number formatting and cell-reference parsing are also checked directly.
 */
#include "ImportFileReader.h"
#include "SpreadsheetReader.h"
#include "TextTableReader.h"

#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Joins the build-time data directory with the addressbook/import subfolder. name is relative to
// that folder.
QString fixture(const QString &name)
{
    return QStringLiteral(EMAIL_TEST_DATA_DIR) + u"/addressbook/import/"_s + name;
}

// Rows are looked up by source line, not by position, because skipped or broken lines leave gaps.
// A missing line returns a one-cell marker naming it, so QCOMPARE prints which line was absent
// instead of indexing out of range.
QStringList cellsOf(const ImportTable &table, int line)
{
    for (const ImportTable::Row &row : table.rows) {
        if (row.line == line)
            return row.cells;
    }
    return {u"(no row %1)"_s.arg(line)};
}

QStringList linesOf(const ImportTable &table)
{
    QStringList lines;
    for (const ImportTable::Row &row : table.rows)
        lines << QString::number(row.line);
    return lines;
}

} // namespace

class TestImportFileReader : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Files stay in the temporary directory until the test object is destroyed after the last
    // test. A failed open or short write stops the whole run with qFatal, so no test reads a
    // truncated file.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString file = dir.path() + u'/' + name;
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file));
        return file;
    }

private slots:
    // --- workbooks

    // Written once by LibreOffice Calc 7.4 from libreoffice-30.fods: 30 customers, shared strings.
    void readsLibreOfficeWorkbooks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("postalCode"); // a number shown as 0000000
        // The postal code column differs by file type. The .xlsx row expects the 0000000 format to
        // pad the stored number to seven digits, while the .xls row expects the bare number.
        QTest::newRow("xlsx") << u"libreoffice-30.xlsx"_s << u"Excel ブック (.xlsx)"_s << u"0600001"_s;
        // FreeXL hands out the number without its format.
        QTest::newRow("xls") << u"libreoffice-30.xls"_s << u"Excel 97-2003 ブック (.xls)"_s << u"600001"_s;
    }
    void readsLibreOfficeWorkbooks()
    {
        QFETCH(QString, file);
        QFETCH(QString, format);
        QFETCH(QString, postalCode);
        // sheetNames lists sheets in workbook order. read() without a sheet index reads the first
        // one.
        QCOMPARE(ImportFileReader::sheetNames(fixture(file)), (QStringList{u"顧客"_s, u"メモ"_s}));
        const ImportFileReader::Result result = ImportFileReader::read(fixture(file));
        // On failure the reader's own message is printed, which shows why the file was refused.
        QVERIFY2(result.status == ImportFileReader::Result::Status::Read, qPrintable(result.message));
        const ImportTable &table = result.table;
        QCOMPARE(table.format, format);
        QCOMPARE(table.sheet, u"顧客"_s);
        QCOMPARE(table.headings, (QStringList{u"コード"_s, u"会社名"_s, u"担当者"_s, u"メールアドレス"_s, u"郵便番号"_s,
                                              u"登録日"_s, u"売上"_s, u"備考"_s, u"グループ"_s}));
        QCOMPARE(table.headingLine, 1);
        QCOMPARE(table.rows.size(), 30);
        QVERIFY(table.problems.isEmpty());
        QCOMPARE(cellsOf(table, 2),
                 (QStringList{u"000001"_s, u"有限会社﨑山工業1"_s, u"山田 太郎1"_s, u"user1@example.jp"_s, postalCode,
                              u"2026/04/02"_s, u"1234567"_s, QString(), u"01"_s}));
        // An empty date cell keeps the cells after it in their columns.
        QCOMPARE(cellsOf(table, 4).value(5), QString());
        // An empty date cell stays as an empty string in place, so index 6 is still the 売上 cell.
        QCOMPARE(cellsOf(table, 4).value(6), u"3703701"_s);
        // The merged 備考 keeps its value in its top cell only.
        QCOMPARE(cellsOf(table, 6).value(7), u"同じ担当"_s);
        // The row below the merged cell gets an empty string, not a copy of the value.
        QCOMPARE(cellsOf(table, 7).value(7), QString());
        QCOMPARE(cellsOf(table, 8).value(2), QString()); // no person
        QCOMPARE(cellsOf(table, 8).value(8), QString()); // no group
        QCOMPARE(cellsOf(table, 3).value(8), u"02"_s);   // a text code keeps its zero
        QCOMPARE(cellsOf(table, 31).value(0), u"000030"_s);
        // A large whole number is given in full digits, without grouping or exponent.
        QCOMPARE(cellsOf(table, 31).value(6), u"37037010"_s);
    }

    void aChosenSheetIsRead()
    {
        // The second argument is the sheet index from 0, so 1 selects the second sheet, メモ.
        const ImportFileReader::Result result = ImportFileReader::read(fixture(u"libreoffice-30.xlsx"_s), 1);
        QVERIFY2(result.status == ImportFileReader::Result::Status::Read, qPrintable(result.message));
        QCOMPARE(result.table.sheet, u"メモ"_s);
        QCOMPARE(result.table.headings, QStringList{u"二枚目"_s});
        // A sheet holding only a heading row is still Read, with no rows.
        QVERIFY(result.table.rows.isEmpty());
    }

    // Written at run time by openpyxl: inline strings, a title above the table, merged cells.
    void readsAnOpenpyxlWorkbook()
    {
        const QString file = dir.path() + u"/得意先.xlsx"_s;
        QProcess writer;
        // Runs python3 from a fixed path with the script and the output file. The test fails if
        // the script takes longer than 60 s or exits non-zero, and then shows its stderr.
        writer.start(u"/usr/bin/python3"_s, {QStringLiteral(EMAIL_TEST_SOURCE_DIR "/write_xlsx.py"), file});
        QVERIFY(writer.waitForFinished(60000));
        QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());

        QCOMPARE(ImportFileReader::sheetNames(file), (QStringList{u"得意先"_s, u"メモ"_s}));
        const ImportFileReader::Result result = ImportFileReader::read(file);
        QVERIFY2(result.status == ImportFileReader::Result::Status::Read, qPrintable(result.message));
        const ImportTable &table = result.table;
        QCOMPARE(table.headingLine, 3);
        QCOMPARE(table.headings, (QStringList{u"コード"_s, u"会社名"_s, u"担当者"_s, u"メール"_s, u"郵便番号"_s,
                                              u"登録日"_s, u"売上"_s}));
        QCOMPARE(table.warnings,
                 QStringList{u"1行目：見出しより上の行のため読みませんでした（得意先一覧（2026年4月））"_s});
        QCOMPARE(linesOf(table), (QStringList{u"4"_s, u"5"_s, u"6"_s, u"7"_s}));
        QCOMPARE(cellsOf(table, 4),
                 (QStringList{u"000123"_s, u"株式会社髙橋"_s, u"山田 太郎"_s, u"yamada@takahashi.example.jp"_s,
                              u"0600001"_s, u"2026/04/01"_s, u"1234567"_s}));
        QCOMPARE(cellsOf(table, 5),
                 (QStringList{u"000124"_s, u"有限会社﨑本"_s, QString(), u"info@sakimoto.example.jp"_s, u"1000001"_s,
                              QString(), u"12345678901"_s}));
        QCOMPARE(cellsOf(table, 6), (QStringList{u"000125"_s, u"㈱すずらん"_s, QString(), u"inoue@suzuran.example.jp"_s,
                                                 QString(), u"2025/12/31"_s, u"0.5"_s}));
        // A row with only its second cell filled keeps an empty first cell and ends after its last
        // filled cell, giving two cells, not seven.
        QCOMPARE(cellsOf(table, 7), (QStringList{QString(), u"右だけの行"_s}));
    }

    void numberFormats_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("shown");
        QTest::newRow("general whole") << 1234567.0 << u"General"_s << u"1234567"_s;
        // An empty format is handled like General, and a 14-digit whole number is written out in
        // full.
        QTest::newRow("general large") << 12345678901234.0 << QString() << u"12345678901234"_s;
        QTest::newRow("general fraction") << 0.1 << u"General"_s << u"0.1"_s;
        QTest::newRow("zero padded") << 123.0 << u"000000"_s << u"000123"_s;
        QTest::newRow("grouping") << 1234567.0 << u"#,##0"_s << u"1,234,567"_s;
        QTest::newRow("decimals") << 3.14159 << u"0.00"_s << u"3.14"_s;
        QTest::newRow("percent") << 0.25 << u"0%"_s << u"25%"_s;
        // The colour tag in the format leaves no trace in the text.
        QTest::newRow("negative") << -42.0 << u"#,##0;[Red]-#,##0"_s << u"-42"_s;
        // Date formats turn the serial day number into a yyyy/MM/dd date.
        QTest::newRow("date") << 46113.0 << u"yyyy/mm/dd"_s << u"2026/04/01"_s;
        // Even a locale era format with literal 年/月/日 text is expected in the same yyyy/MM/dd
        // form.
        QTest::newRow("Japanese date") << 46113.0 << u"[$-411]ggge\"年\"m\"月\"d\"日\""_s << u"2026/04/01"_s;
        // The .5 fraction of the day becomes 12:00 after the date.
        QTest::newRow("date and time") << 46113.5 << u"yyyy/m/d h:mm"_s << u"2026/04/01 12:00"_s;
        // 0.75 of a day is 18 hours, shown as 18:00:00.
        QTest::newRow("time") << 0.75 << u"h:mm:ss"_s << u"18:00:00"_s;
        // The @ text format yields the plain number.
        QTest::newRow("text format") << 7.0 << u"@"_s << u"7"_s;
    }
    void numberFormats()
    {
        QFETCH(double, value);
        QFETCH(QString, format);
        QFETCH(QString, shown);
        QCOMPARE(SpreadsheetReader::formatNumber(value, format), shown);
    }

    void cellReferences()
    {
        QCOMPARE(SpreadsheetReader::columnOfReference(u"A1"), 0);
        QCOMPARE(SpreadsheetReader::columnOfReference(u"C7"), 2);
        // Letters count in bijective base 26. AA is 1 × 26 + 1 = the 27th column, which is index
        // 26.
        QCOMPARE(SpreadsheetReader::columnOfReference(u"AA10"), 26);
        // XFD is X=24, F=6, D=4. Then 24 × 676 + 6 × 26 + 4 = 16384th column, index 16383.
        QCOMPARE(SpreadsheetReader::columnOfReference(u"XFD1"), 16383);
        // A reference with no column letters gives -1.
        QCOMPARE(SpreadsheetReader::columnOfReference(u"17"), -1);
    }

    // --- files that are not a table, and tables that are broken

    void badInputs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // An empty message marks a row that must be read. A non-empty message must appear inside
        // the refusal text.
        QTest::addColumn<QString>("message");   // part of the refusal; empty when read
        QTest::addColumn<QStringList>("lines"); // lines of the rows read
        QTest::addColumn<QStringList>("problems");

        // 4096 bytes that cycle through many byte values, so the content cannot pass as text.
        QByteArray binary;
        for (int i = 0; i < 4096; ++i)
            binary += char((i * 7919) % 256);
        QTest::newRow("binary") << u"data.csv"_s << binary << u"テキストではないファイル（バイナリ）"_s << QStringList()
                                << QStringList();
        // A PNG signature and IHDR chunk precede the binary tail. The refusal is expected to name
        // the image type, not just call it binary.
        QTest::newRow("PNG") << u"顧客.csv"_s << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + binary
                             << u"PNG 画像で、連絡先の表ではないため読めません"_s << QStringList() << QStringList();
        QTest::newRow("PDF") << u"a.csv"_s << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"_ba << u"PDF 文書"_s << QStringList()
                             << QStringList();

        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        QTest::newRow("Excel Unicode text: UTF-16LE, TABs")
            << u"顧客.txt"_s
            << QByteArray(
                   utf16.encode(u"会社名\tメール\t住所\r\n株式会社甲\ta@x.jp\t東京都, 中央区\r\n㈱乙\tb@x.jp\t\r\n"_s))
            << QString() << QStringList{u"2"_s, u"3"_s} << QStringList();

        // Without the mark, the reader still has to recognise UTF-16LE from the bytes themselves.
        QStringEncoder unmarked(QStringConverter::Utf16LE);
        QTest::newRow("UTF-16LE without a mark")
            << u"u.txt"_s << QByteArray(unmarked.encode(u"Company\tE-mail\r\nKou Ltd.\ta@x.jp\r\n"_s)) << QString()
            << QStringList{u"2"_s} << QStringList();

        QTest::newRow("broken quote mid-file")
            << u"a.csv"_s << "NO,com,mail\n1,A,a@x\n2,\"B,b@x\n3,C,c@x\n4,D,d@x\n"_ba << QString()
            << QStringList{u"2"_s, u"4"_s, u"5"_s}
            << QStringList{u"3行目：引用符「\"」が閉じていません。この行は読まずに、次の行から読み続けました"_s};
        QTest::newRow("quote closed on a later line")
            << u"a.csv"_s << "NO,com,mail\n1,\"A,a@x\n2,\"B\",b@x\n3,C,c@x\n"_ba << QString()
            << QStringList{u"3"_s, u"4"_s}
            << QStringList{u"2行目：引用符「\"」が閉じていません。この行は読まずに、次の行から読み続けました"_s};
        QTest::newRow("a quoted line break is kept") << u"a.csv"_s << "NO,com,adr\n1,A,\"東京都\n中央区\"\n2,B,x\n"_ba
                                                     << QString() << QStringList{u"2"_s, u"4"_s} << QStringList();

        // 20 MiB with no newline, far over the 64 KiB line limit the expected problem text names.
        const QByteArray longLine(20 * 1024 * 1024, 'x');
        QTest::newRow("20 MB line mid-file")
            << u"a.csv"_s << "NO,com\n1,A\n2,"_ba + longLine + "\n3,C\n"_ba << QString() << QStringList{u"2"_s, u"4"_s}
            << QStringList{
                   u"3行目：1行が長すぎます（64 KiB を超えています）。この行は読まずに、次の行から読み続けました"_s};
        // When the over-long line is the first line, no heading can be taken, so the read fails.
        QTest::newRow("20 MB single line")
            << u"a.csv"_s << longLine << u"1行目が長すぎるため"_s << QStringList() << QStringList();
        QTest::newRow("empty") << u"a.csv"_s << QByteArray() << u"ファイルが空です"_s << QStringList() << QStringList();
    }
    void badInputs()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, problems);
        const ImportFileReader::Result result = ImportFileReader::read(writeFile(name, bytes));
        // A refusal must report Failed and contain both the expected text and the file name, and
        // nothing more is checked.
        if (!message.isEmpty()) {
            QCOMPARE(result.status, ImportFileReader::Result::Status::Failed);
            QVERIFY2(result.message.contains(message), qPrintable(result.message));
            QVERIFY2(result.message.contains(name), qPrintable(result.message));
            return;
        }
        QVERIFY2(result.status == ImportFileReader::Result::Status::Read, qPrintable(result.message));
        QCOMPARE(linesOf(result.table), lines);
        QCOMPARE(result.table.problems, problems);
    }

    void unicodeTextIsReadAsTabSeparatedUtf16()
    {
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        const ImportFileReader::Result result =
            ImportFileReader::read(writeFile(u"u.txt"_s, utf16.encode(u"会社名\tメール\r\n株式会社甲\ta@x.jp\r\n"_s)));
        // Format and encoding are reported as display strings for the user.
        QCOMPARE(result.table.format, u"TAB 区切りテキスト"_s);
        QCOMPARE(result.table.encoding, u"UTF-16LE"_s);
        QCOMPARE(result.table.headings, (QStringList{u"会社名"_s, u"メール"_s}));
        QCOMPARE(result.table.rows.first().cells, (QStringList{u"株式会社甲"_s, u"a@x.jp"_s}));
    }

    // A workbook or archive is known by its bytes, whatever its name.
    void zipFilesByWhatTheyHold()
    {
        QFile workbook(fixture(u"libreoffice-30.xlsx"_s));
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        // Workbook bytes saved under a .csv name are still read as a workbook, with a warning
        // naming the extension and the format found.
        const ImportFileReader::Result misnamed = ImportFileReader::read(writeFile(u"顧客.csv"_s, workbook.readAll()));
        QVERIFY2(misnamed.status == ImportFileReader::Result::Status::Read, qPrintable(misnamed.message));
        QCOMPARE(misnamed.table.rows.size(), 30);
        QCOMPARE(
            misnamed.table.warnings,
            QStringList{
                u"ファイル名は「.csv」ですが、中身は Excel ブック (.xlsx) でした。Excel ブック (.xlsx) として読みました。"_s});

        const QString zip = dir.path() + u"/archive.zip"_s;
        QProcess bsdtar;
        bsdtar.setWorkingDirectory(QStringLiteral(EMAIL_TEST_DATA_DIR) + u"/addressbook/import"_s);
        // bsdtar's -a option picks the archive type from the .zip suffix. The result is a ZIP
        // holding one CSV, which must be refused even though a workbook is also ZIP-based.
        bsdtar.start(u"bsdtar"_s, {u"-a"_s, u"-cf"_s, zip, u"everyday.csv"_s});
        QVERIFY(bsdtar.waitForFinished(30000));
        QCOMPARE(bsdtar.exitCode(), 0);
        const ImportFileReader::Result archive = ImportFileReader::read(zip);
        QCOMPARE(archive.status, ImportFileReader::Result::Status::Failed);
        QVERIFY2(
            archive.message.startsWith(u"「archive.zip」はZIP 圧縮ファイルで、連絡先の表ではないため読めません！"_s),
            qPrintable(archive.message));
    }

    void noHeadingRowCanBeReadAsData()
    {
        const ImportFileReader::Result result = ImportFileReader::read(
            writeFile(u"abook.csv"_s, "\"山田\",\"yamada@x.jp\"\n\"鈴木\",\"suzuki@x.jp\",\"090\"\n"_ba));
        ImportTable table = result.table;
        // Neither line has a recognised heading, so hasKnownHeading() is false.
        QVERIFY(!table.hasKnownHeading());
        // useFirstRowAsData() turns the heading line back into row 1 and names columns 列1 to 列3
        // after the widest row, three cells. The first row still keeps only its two cells.
        table.useFirstRowAsData();
        QCOMPARE(table.headings, (QStringList{u"列1"_s, u"列2"_s, u"列3"_s}));
        QCOMPARE(linesOf(table), (QStringList{u"1"_s, u"2"_s}));
        QCOMPARE(table.rows.first().cells, (QStringList{u"山田"_s, u"yamada@x.jp"_s}));
    }

    // 中止 between records stops the reading.
    void readingCanBeCancelled()
    {
        QByteArray bytes = "NO,com\n"_ba;
        // 20,000 data lines give the reader enough records to report progress several times before
        // it ends.
        for (int i = 0; i < 20000; ++i)
            bytes += QByteArray::number(i) + ",A\n";
        ProgressState state;
        // The state is set to cancel after two progress reports, which is why the check below
        // expects at least two.
        state.cancelAfterReports(2);
        // The third argument passes the progress state. Sheet index 0 is the default first sheet.
        const ImportFileReader::Result result = ImportFileReader::read(writeFile(u"big.csv"_s, bytes), 0, &state);
        QCOMPARE(result.status, ImportFileReader::Result::Status::Cancelled);
        QVERIFY(state.snapshot().reports >= 2);
    }
};

// QTEST_GUILESS_MAIN creates only a QCoreApplication, since these tests use no widgets.
QTEST_GUILESS_MAIN(TestImportFileReader)
#include "tst_importfilereader.moc"
