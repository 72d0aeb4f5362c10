/*
 * Tests the postal CSV importer in four ways: it parses a sample file in the published layout into
 * records, it rejects malformed bytes with a message naming the problem and no rows, it reads
 * quoted fields, and it installs data into a database that PostalCodeStore queries can then read.
 * The last test runs the command-line tool as its own process on a temporary folder, then opens
 * the database it wrote and counts the rows. Test input is built as text and encoded to
 * windows-31j bytes by cp932.
 */
#include "Database.h"
#include "PostalCodeStore.h"
#include "PostalCsvImporter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString fixture()
{
    // The build-defined data directory macro and the relative path are joined by string-literal
    // concatenation at compile time.
    return QStringLiteral(EMAIL_TEST_DATA_DIR "/postal/KEN_ALL_SAMPLE.CSV");
}

QByteArray cp932(const QString &text)
{
    // windows-31j is the Windows form of Shift_JIS, so characters such as the full-width tilde map
    // as Windows maps them.
    QStringEncoder encoder("windows-31j");
    return encoder.encode(text);
}

const QString goodLine =
    u"13101,\"100  \",\"1000001\",\"ﾄｳｷｮｳﾄ\",\"ﾁﾖﾀﾞｸ\",\"ﾁﾖﾀﾞ\",\"東京都\",\"千代田区\",\"千代田\",0,0,0,0,0,0\r\n"_s;

} // namespace

class TestPostalCsvImporter : public QObject
{
    Q_OBJECT

private slots:
    void parsesPublishedLayout()
    {
        const PostalCsvImporter::ParseResult parsed = PostalCsvImporter::parseFile(fixture());
        QVERIFY2(parsed.ok, qPrintable(parsed.message));
        // Nine counts records after split areas are merged, not physical lines of the file.
        QCOMPARE(parsed.rows.size(), size_t(9));

        // The placeholder is an empty area, reading included.
        QCOMPARE(parsed.rows[0],
                 (PostalRecord{u"0600000"_s, u"北海道"_s, u"札幌市中央区"_s, QString(), u"ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ"_s, QString()}));
        QCOMPARE(parsed.rows[1].add3, u"旭ケ丘"_s);
        QCOMPARE(parsed.rows[1].yomi3, u"ｱｻﾋｶﾞｵｶ"_s);

        // An area over three rows comes back as one, with its reading joined the same way.
        QCOMPARE(parsed.rows[2].zip, u"0660005"_s);
        QCOMPARE(parsed.rows[2].add3, u"協和（８８－２、２７１－１０、３４３－２、４０４－１、４２７－３、"
                                      "４３１－１２、４４３－６、６０８－２、６４１－８、８１４、８４２－５、"
                                      "１１３７－３、１３９２、１６５７、１７５２番地）"_s);
        QCOMPARE(parsed.rows[2].yomi3, u"ｷｮｳﾜ(88-2､271-10､343-2､404-1､427-3､431-12､443-6､608-2､641-8､814､"
                                       "842-5､1137-3､1392､1657､1752ﾊﾞﾝﾁ)"_s);

        // A reading repeated on each row of a split area is taken once; ～ decodes as Windows does.
        QCOMPARE(parsed.rows[3].add3, u"浪打（第１地割\uFF5E第３地割）"_s);
        // The reading repeated on each row of the split area appears once, not concatenated.
        QCOMPARE(parsed.rows[3].yomi3, u"ﾅﾐｳﾁ"_s);

        QCOMPARE(parsed.rows[5].add3, u"丸の内（次のビルを除く）"_s);
        QCOMPARE(parsed.rows[6].add3, u"梅田"_s);
        QCOMPARE(parsed.rows[7].add3, u"角田町"_s);
        QCOMPARE(parsed.rows[8], (PostalRecord{u"3060433"_s, u"茨城県"_s, u"猿島郡境町"_s, {}, u"ｻｼﾏｸﾞﾝｻｶｲﾏﾁ"_s, {}}));
    }

    void refusesBrokenInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("empty") << QByteArray() << u"空"_s;
        QTest::newRow("too few columns") << cp932(goodLine + u"13101,\"100\",\"1000002\",\"ﾄｳｷｮｳﾄ\"\r\n"_s)
                                         << u"2 行目"_s;
        QTest::newRow("postal code not seven digits")
            << cp932(u"13101,\"100  \",\"100-001\",\"ﾄｳｷｮｳﾄ\",\"ﾁﾖﾀﾞｸ\",\"ﾁﾖﾀﾞ\","
                     "\"東京都\",\"千代田区\",\"千代田\",0,0,0,0,0,0\r\n"_s)
            << u"100-001"_s;
        // The first line is valid but the appended bytes fail to decode, so the message must name
        // the encoding.
        QTest::newRow("not Shift_JIS") << (cp932(goodLine) + QByteArray("\x81\x20\x81\x20,\r\n")) << u"Shift_JIS"_s;
    }
    void refusesBrokenInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fragment);
        const PostalCsvImporter::ParseResult parsed = PostalCsvImporter::parse(bytes);
        QVERIFY(!parsed.ok);
        QVERIFY2(parsed.message.contains(fragment), qPrintable(parsed.message));
        // A failed parse returns no partial rows, even when earlier lines were valid.
        QVERIFY(parsed.rows.empty());
    }

    void quotedFieldsMayHoldCommasAndQuotes()
    {
        // Inside quotes a comma does not split the field and a doubled quote becomes one quote;
        // the last record has no line end.
        const QString line = u"13101,\"100  \",\"1000001\",\"ﾄｳｷｮｳﾄ\",\"ﾁﾖﾀﾞｸ\",\"ﾁﾖﾀﾞ\",\"東京都\",\"千代田区\","
                             "\"一丁目, \"\"東\"\"\",0,0,0,0,0,0"_s; // no line end at the end of the file
        const PostalCsvImporter::ParseResult parsed = PostalCsvImporter::parse(cp932(line));
        QVERIFY2(parsed.ok, qPrintable(parsed.message));
        QCOMPARE(parsed.rows.size(), size_t(1));
        QCOMPARE(parsed.rows[0].add3, u"一丁目, \"東\""_s);
    }

    void installIsIdempotentAndLookupsWork()
    {
        QTemporaryDir dir;
        Database module;
        QVERIFY(module.open(dir.path(), Database::JournalMode::Wal).ok);
        QVERIFY(PostalCodeStore(module).postalByZip(u"0660005"_s).empty()); // no data installed yet: nothing found

        // Installing twice must leave 9 rows both times, so install replaces existing data instead
        // of appending to it.
        for (int round = 0; round < 2; ++round) {
            const DataResult installed = PostalCsvImporter::install(module, fixture());
            QVERIFY2(installed.ok, qPrintable(installed.message));
            QCOMPARE(installed.rows, 9);
            QCOMPARE(PostalCodeStore(module).countPostal(), 9);
        }
        const auto osaka = PostalCodeStore(module).postalByZip(u"5300001"_s);
        // Two records share 5300001 and come back in the order they were parsed, 梅田 then 角田町.
        QCOMPARE(osaka.size(), size_t(2));
        QCOMPARE(osaka[0].add3, u"梅田"_s);
        QCOMPARE(osaka[1].add3, u"角田町"_s);

        // A half-width reading matches both 千代田 areas, in ascending zip order.
        const auto byReading = PostalCodeStore(module).postalSearch(u"ﾁﾖﾀﾞ"_s);
        QCOMPARE(byReading.size(), size_t(2));
        QCOMPARE(byReading[0].zip, u"1000001"_s);
        QCOMPARE(byReading[1].zip, u"1000005"_s);
        QCOMPARE(PostalCodeStore(module).postalSearch(u"千歳市協和"_s).size(), size_t(1));
        QVERIFY(PostalCodeStore(module).postalSearch(u"北海道"_s).empty()); // the prefecture is not searched
        // A bare % finds nothing, so it does not act as a match-everything pattern.
        QVERIFY(PostalCodeStore(module).postalSearch(u"%"_s).empty());

        // A refused file leaves the installed data as it was.
        QVERIFY(!PostalCsvImporter::install(module, dir.filePath(u"missing.csv"_s)).ok);
        // The failed install above left the earlier 9 rows in place.
        QCOMPARE(PostalCodeStore(module).countPostal(), 9);
    }

    void commandLineTool()
    {
        QTemporaryDir dir;
        QProcess tool;
        // The tool takes the CSV path first, then the data folder where the database is written.
        tool.start(QStringLiteral(EMAIL_POSTAL_TOOL), {fixture(), dir.path()});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        // On success the tool prints the installed count followed by 件.
        QVERIFY2(QString::fromUtf8(tool.readAllStandardOutput()).contains(u"9 件"_s), "the count is printed");

        Database module;
        QVERIFY(module.open(dir.path(), Database::JournalMode::Wal).ok);
        QCOMPARE(PostalCodeStore(module).countPostal(), 9);
        module.close();

        tool.start(QStringLiteral(EMAIL_POSTAL_TOOL), {dir.filePath(u"missing.csv"_s), dir.path()});
        QVERIFY(tool.waitForFinished(30000));
        // On failure the tool must exit non-zero, write to stderr and leave stdout empty.
        QVERIFY(tool.exitCode() != 0);
        QVERIFY(!tool.readAllStandardError().isEmpty());
        QVERIFY(tool.readAllStandardOutput().isEmpty());
    }
};

// Runs the tests under a QCoreApplication, since none of them need a GUI.
QTEST_GUILESS_MAIN(TestPostalCsvImporter)
#include "tst_PostalCsvImporter.moc"
