/*
 * Tests the writing of the contact list into a spreadsheet file and the page's print button that
 * writes and opens it. Each check reads the file back through an external script that prints its
 * cells and print set-up as JSON, so the writer is judged by a separate reader and not by its own
 * code. A fresh ContactsFixture is made by init before every test and dropped by cleanup, so each
 * test starts with an empty book and folder. The page's file opener is replaced in each button
 * test, so no real application starts and the test sees whether opening was tried.
 */
#include "AddressListSheet.h"
#include "ContactsFixture.h"
#include "ImportColumns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>

namespace {

// The sheet as openpyxl, an independent reader, sees it.
QJsonObject readBack(const QString &file)
{
    // A failed or timed-out reader only warns; its output then parses to an empty object, and the
    // comparisons that follow fail with a visible mismatch.
    QProcess reader;
    reader.start(u"/usr/bin/python3"_s, {QStringLiteral(EMAIL_TEST_SOURCE_DIR "/read_xlsx.py"), file});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
        qWarning("reader failed: %s", reader.readAllStandardError().constData());
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// Fills every column with fixed values; com2 is padded with full-width blanks, only when there is
// a company, so the sheet's trimming of the joined company name can be checked.
ContactRecord contact(const QString &code, const QString &com1, const QString &group = {}, const QString &fax = {})
{
    ContactRecord c;
    c.tcode = code;
    c.com1 = com1;
    c.com2 = com1.isEmpty() ? QString() : u"　支店　"_s;
    c.group = group;
    c.tel = u"03-1111"_s;
    c.fax = fax;
    c.tan1 = u"山田"_s;
    c.ubi = u"104-0061"_s;
    c.adr = u"東京都中央区銀座"_s;
    c.mail = u"a@example.jp"_s;
    return c;
}

} // namespace

class TestAddressListSheet : public QObject
{
    Q_OBJECT

    std::unique_ptr<ContactsFixture> fixture;
    ContactsFixture &f() { return *fixture; }
    QString output() { return f().context.paths.userFolder() + u"/メール一覧.xlsx"_s; }

private slots:
    void init() { fixture = std::make_unique<ContactsFixture>(); }
    void cleanup() { fixture.reset(); }

    void cellsBordersAndPrintSetUp()
    {
        // Four contacts go in, but the first has only blanks as company, so three rows are
        // expected.
        f().addContact(contact(u"000001"_s, u"  "_s)); // no company: passed over
        f().addContact(contact(u"000003"_s, u"甲商事"_s, u"02"_s, u"03-2222"_s));
        ContactRecord optedOut = contact(u"000004"_s, u"乙物産"_s, u"01"_s);
        optedOut.optOut = true;
        optedOut.optOutDate = QDate(2026, 4, 1);
        f().addContact(optedOut);
        f().addContact(contact(u"A00005"_s, u"丙"_s)); // a code that is no whole number
        // false asks for code order.
        const AddressListSheet::Result result = AddressListSheet::write(output(), f().data, false);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.rows, 3);

        const QJsonObject sheet = readBack(output());
        QCOMPARE(sheet[u"sheets"_s].toArray().first().toString(), u"メール一覧"_s);
        const QJsonObject cells = sheet[u"cells"_s].toObject();
        auto cell = [&](const QString &name) { return cells[name].toObject(); };
        QCOMPARE(cell(u"A1"_s)[u"value"_s].toString(), u"No"_s);
        QCOMPARE(cell(u"D1"_s)[u"value"_s].toString(), u"会社名"_s);
        // Row 2: the first contact with a company, numbered 1, code 3 as a number.
        QCOMPARE(cell(u"A2"_s)[u"value"_s].toInt(), 1);
        QCOMPARE(cell(u"A2"_s)[u"type"_s].toString(), u"n"_s);
        // A code of digits only is written as a number cell, the leading zeros gone: 000003 gives
        // 3.
        QCOMPARE(cell(u"C2"_s)[u"value"_s].toInt(), 3);
        QCOMPARE(cell(u"C2"_s)[u"type"_s].toString(), u"n"_s);
        QCOMPARE(cell(u"B2"_s)[u"value"_s].toString(), u"02"_s);
        // Company name and branch are joined with their full-width blanks removed.
        QCOMPARE(cell(u"D2"_s)[u"value"_s].toString(), u"甲商事支店"_s);
        // Phone and fax share one cell, one per line, with wrapping on so both lines show.
        QCOMPARE(cell(u"I2"_s)[u"value"_s].toString(), u"03-1111\n03-2222"_s);
        QVERIFY(cell(u"I2"_s)[u"wrap"_s].toBool());
        QCOMPARE(cell(u"I3"_s)[u"value"_s].toString(), u"03-1111"_s);
        QCOMPARE(cell(u"C4"_s)[u"value"_s].toString(), u"A00005"_s);
        // A00005 is not a whole number, so it stays a text cell.
        QCOMPARE(cell(u"C4"_s)[u"type"_s].toString(), u"s"_s);
        QCOMPARE(cell(u"A4"_s)[u"value"_s].toInt(), 3);
        // 配信停止 with its day, in the form an import of the sheet reads back.
        QCOMPARE(cell(u"K1"_s)[u"value"_s].toString(), u"配信停止"_s);
        QCOMPARE(cell(u"K3"_s)[u"value"_s].toString(), u"2026/04/01"_s);
        QCOMPARE(cell(u"K2"_s)[u"value"_s].toString(), QString());
        QDate day;
        // The date text must parse back through the import's own reader, so an exported sheet can
        // be imported again without losing the opt-out day.
        QVERIFY(ImportColumns::optOutValue(cell(u"K3"_s)[u"value"_s].toString(), &day));
        QCOMPARE(day, QDate(2026, 4, 1));
        QCOMPARE(ImportColumns::fieldOfHeading(cell(u"K1"_s)[u"value"_s].toString()), ImportField::OptOut);
        // Ruling: thin left on A, hairlines right of B..J, thin right of K, thin under the last row.
        for (int row = 2; row <= 4; ++row) {
            const QString r = QString::number(row);
            QCOMPARE(cell(u"A"_s + r)[u"left"_s].toString(), u"thin"_s);
            for (const QString &column : {u"B"_s, u"E"_s, u"I"_s, u"J"_s})
                QCOMPARE(cell(column + r)[u"right"_s].toString(), u"hair"_s);
            QCOMPARE(cell(u"K"_s + r)[u"right"_s].toString(), u"thin"_s);
            // Only the last written row, row 4, gets the thin bottom line.
            QCOMPARE(cell(u"F"_s + r)[u"bottom"_s].toString(), row == 4 ? u"thin"_s : QString());
        }
        // Shrink-to-fit on company and address from row 2 to two rows past the list.
        for (int row = 2; row <= 6; ++row) {
            QVERIFY(cell(u"D"_s + QString::number(row))[u"shrink"_s].toBool());
            QVERIFY(cell(u"H"_s + QString::number(row))[u"shrink"_s].toBool());
        }
        QVERIFY(!cell(u"E2"_s)[u"shrink"_s].toBool());
        // No cell exists past the list in column A, so nothing is written beyond the last contact.
        QVERIFY(!cells.contains(u"A5"_s));
        QCOMPARE(sheet[u"orientation"_s].toString(), u"landscape"_s);
        QCOMPARE(sheet[u"paper"_s].toVariant().toString(), u"9"_s);
        QCOMPARE(sheet[u"fit_width"_s].toInt(), 1);
        QCOMPARE(sheet[u"fit_height"_s].toInt(), 0);
        QVERIFY(sheet[u"fit_to_page"_s].toBool());
        // The heading row repeats on every printed page.
        QCOMPARE(sheet[u"title_rows"_s].toString(), u"$1:$1"_s);
    }

    void order_data()
    {
        QTest::addColumn<bool>("groupOrder");
        QTest::addColumn<QList<int>>("codes");
        QTest::newRow("code order") << false << QList<int>{1, 2, 3, 4};
        // Group order puts 000004, which has no group, first, then 000003 in group 01, then 000001
        // and 000002 of group 02 by code.
        QTest::newRow("group order: no group first, then by group and code") << true << QList<int>{4, 3, 1, 2};
    }
    void order()
    {
        QFETCH(bool, groupOrder);
        QFETCH(QList<int>, codes);
        f().addContact(contact(u"000001"_s, u"a"_s, u"02"_s));
        f().addContact(contact(u"000002"_s, u"b"_s, u"02"_s));
        f().addContact(contact(u"000003"_s, u"c"_s, u"01"_s));
        f().addContact(contact(u"000004"_s, u"d"_s));
        QVERIFY(AddressListSheet::write(output(), f().data, groupOrder).ok);
        const QJsonObject cells = readBack(output())[u"cells"_s].toObject();
        QList<int> written;
        // Rows 2 to 5 hold the four contacts; column C gives their codes in the written order.
        for (int row = 2; row <= 5; ++row)
            written << cells[u"C"_s + QString::number(row)].toObject()[u"value"_s].toInt();
        QCOMPARE(written, codes);
    }

    // "印刷" on the page: group order unless コード別 is ticked, then the file is opened.
    void printButtonWritesAndOpens()
    {
        f().addContact(contact(u"000001"_s, u"a"_s, u"02"_s));
        f().addContact(contact(u"000002"_s, u"b"_s, u"01"_s));
        QStringList opened;
        // The opener records the file and reports success, so no message is expected afterwards.
        f().page().setFileOpener([&](const QString &file) {
            opened << file;
            return true;
        });
        f().click(u"PrintListButton"_s);
        QCOMPARE(opened, QStringList{output()});
        // The button uses group order, so 000002 of group 01 comes before 000001 of group 02.
        QCOMPARE(readBack(output())[u"cells"_s].toObject()[u"C2"_s].toObject()[u"value"_s].toInt(), 2);
        QVERIFY(f().dialogs.shown.isEmpty());
    }

    // No application for the sheet: the message says where the file is and what to install.
    void noApplicationSaysWhereTheListIs_data()
    {
        QTest::addColumn<QString>("company");
        QTest::newRow("a contact") << u"a"_s;
        // No company leaves the sheet with headings only; the message must be the same in both
        // cases.
        QTest::newRow("headings only") << QString();
    }

    void noApplicationSaysWhereTheListIs()
    {
        QFETCH(QString, company);
        f().addContact(contact(u"000001"_s, company));
        f().page().setFileOpener([](const QString &) { return false; });
        f().click(u"PrintListButton"_s);
        // An empty string when nothing was shown keeps the comparison a plain mismatch instead of
        // a call on an empty list.
        const QString text = f().dialogs.shown.isEmpty() ? QString() : f().dialogs.shown.last().text;
        QCOMPARE(text, u"メール一覧「%1」を開くアプリケーションを起動できません！\n"
                       "一覧はこのファイルに保存されています。表計算ソフト（LibreOffice Calc など）を入れてから"
                       "もう一度「印刷」を押すか、ファイルマネージャーからこのファイルを開いてください。"_s.arg(
                           QDir::toNativeSeparators(output())));
        // The file stays written, so the path the message names really holds the list.
        QVERIFY(QFileInfo(output()).size() > 0);
    }

    void fileOpenInAnOfficeSuiteIsNotRewritten()
    {
        f().addContact(contact(u"000001"_s, u"a"_s));
        QFile old(output());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // A lock file named after the sheet in the same folder marks it as open elsewhere.
        QFile lock(f().context.paths.userFolder() + u"/.~lock.メール一覧.xlsx#"_s);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        bool openedAny = false;
        // The assignment both records the call and returns true.
        f().page().setFileOpener([&](const QString &) { return openedAny = true; });
        f().click(u"PrintListButton"_s);
        QVERIFY(!openedAny);
        QVERIFY(f().dialogs.texts(u"message"_s).first().startsWith(u"エクセルが起動しています。"_s));
        QVERIFY(old.open(QIODevice::ReadOnly));
        // The old contents are untouched: the locked file was not overwritten.
        QCOMPARE(old.readAll(), "old"_ba);
    }

    void emptyListHasItsHeadingsAndSaysSo()
    {
        // A contact with no company gives no data rows, yet the file is still written and opened,
        // with one notice saying so.
        f().addContact(contact(u"000001"_s, QString()));
        bool openedAny = false;
        f().page().setFileOpener([&](const QString &) { return openedAny = true; });
        f().click(u"PrintListButton"_s);
        QVERIFY(openedAny);
        QCOMPARE(f().dialogs.texts(u"notice"_s).size(), 1);
        const QJsonObject sheet = readBack(output());
        QCOMPARE(sheet[u"cells"_s].toObject()[u"J1"_s].toObject()[u"value"_s].toString(), u"メール"_s);
        // Row 2 is absent: the headings are the whole sheet.
        QVERIFY(!sheet[u"cells"_s].toObject().contains(u"A2"_s));
    }
};

// Makes the application object the widget tests need and runs every private slot as a test.
QTEST_MAIN(TestAddressListSheet)
#include "tst_addresslistsheet.moc"
