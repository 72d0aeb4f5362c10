/*
 * Tests how the contact import reads CSV files: how column headings map to contact fields, how
 * cell values such as phone kinds, names, addresses, groups, teams, opt-out marks, codes and
 * postal codes are turned into the stored form, and how the result box is worded. ImportColumns
 * holds one field per column, built from the headings, changeable by the user and restorable from
 * a saved setting, and turns a row into a ContactRecord. CsvContactReader opens a file or bytes,
 * detects the encoding and hands out rows; ContactImport takes each row, numbers or refuses it and
 * collects problems. The page's order is reader first, then ContactImport for each row, then
 * problems of both joined.
 */
#include "ContactImport.h"
#include "CsvContactReader.h"
#include "ImportColumns.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Lets ContactRecord and ImportField be stored in QVariant, which the QTest data tables need for
// these columns.
Q_DECLARE_METATYPE(ContactRecord)
Q_DECLARE_METATYPE(ImportField)

namespace {

QString fixture(const QString &name)
{
    // Fixture CSV files live under the test data folder named by the EMAIL_TEST_DATA_DIR build
    // macro.
    return QStringLiteral(EMAIL_TEST_DATA_DIR) + u"/addressbook/import/"_s + name;
}

ContactRecord contact(const QStringList &fields)
{
    // Fills fields in the order of the targets list, which is the column order given in the data
    // table's comment; fields past the end of the list stay empty.
    ContactRecord c;
    QString *targets[] = {&c.tcode, &c.com1, &c.com2, &c.yomi, &c.ubi,  &c.adr,
                          &c.tel,   &c.fax,  &c.ktel, &c.tan1, &c.tan2, &c.mail};
    for (int i = 0; i < fields.size(); ++i)
        *targets[i] = fields.at(i);
    return c;
}

// Every row of a CSV text through the reader and a "New" import, as the page runs them.
struct Run
{
    // Contacts that ContactImport accepted, in file order.
    std::vector<ContactRecord> contacts;
    QStringList problems;
    // Rows the reader skipped as blank.
    int blankRows = 0;
};

Run importBytes(const QByteArray &bytes)
{
    Run run;
    CsvContactReader reader;
    if (!reader.openBytes(bytes))
        qFatal("not opened: %s", qPrintable(reader.message()));
    // The last setting passes whether a column is read as the code; when none is, rows are
    // numbered from 1.
    ContactImport numbering({false, false, 0, reader.columns().reads(ImportField::Code)});
    // Each row the reader gives goes through ContactImport, which may refuse it and note why.
    while (const auto row = reader.next()) {
        if (auto c = numbering.take(*row))
            run.contacts.push_back(*c);
    }
    // Reader problems come before numbering problems.
    run.problems = reader.problems() + numbering.problems();
    run.blankRows = reader.blankRows();
    return run;
}

} // namespace

class TestImportColumns : public QObject
{
    Q_OBJECT

private slots:
    // One file of each kind offices have, written from the published format: every field it
    // holds arrives, and every column it is not read from is named.
    void eachFamilyImportsEveryFieldItHolds_data()
    {
        // Each row names a fixture file, the encoding the reader must detect, the one contact it
        // holds and the headings the import does not read.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<ContactRecord>("expected");
        QTest::addColumn<QStringList>("unread");
        //                code, com1, com2, yomi, ubi, adr, tel, fax, ktel, tan1, tan2, mail
        QTest::newRow("the program's own headings")
            << u"own.csv"_s << u"UTF-8"_s
            << contact({u"000012"_s, u"株式会社甲商事"_s, u"大阪支店"_s, u"ｺｳｼｮｳｼﾞ"_s, u"5300001"_s,
                        u"大阪府大阪市北区梅田1-1"_s, u"06-1111-2222"_s, u"06-1111-2223"_s, u"090-1111-2222"_s,
                        u"田中 一郎"_s, u"佐藤 花子"_s, u"tanaka@kou.example.jp"_s})
            << QStringList();
        QTest::newRow("everyday Japanese headings, Excel Shift_JIS")
            << u"everyday.csv"_s << u"Shift_JIS"_s
            << contact({u"000001"_s, u"有限会社乙工業"_s, QString(), u"ｵﾂｺｳｷﾞｮｳ"_s, u"1234567"_s,
                        u"神奈川県横浜市西区みなとみらい2-2-1 ランドマーク10F"_s, u"045-111-2222"_s, u"045-111-2223"_s,
                        u"080-3333-4444"_s, u"鈴木 次郎"_s, QString(), u"suzuki@otsu.example.jp"_s})
            << QStringList();
        QTest::newRow("Outlook, Japanese")
            << u"outlook_ja.csv"_s << u"Shift_JIS"_s
            << contact({u"000001"_s, u"丙産業株式会社"_s, u"営業部"_s, QString(), u"1040061"_s,
                        u"東京都中央区銀座1-2-3 銀座ビル5F"_s, u"03-5555-0000"_s, u"03-5555-0001"_s, u"090-5555-0000"_s,
                        u"山田 太郎"_s, QString(), u"yamada@hei.example.jp"_s})
            << QStringList{u"敬称"_s, u"ミドル ネーム"_s, u"役職"_s, u"勤務先住所 国/地域"_s, u"電子メール 表示名"_s,
                           u"メモ"_s};
        QTest::newRow("Outlook, English")
            << u"outlook_en.csv"_s << u"UTF-8"_s
            << contact({u"000001"_s, u"丁システム株式会社"_s, u"開発部"_s, QString(), u"4600008"_s,
                        u"愛知県名古屋市中区栄3-4-5"_s, u"052-777-0000"_s, u"052-777-0001"_s, u"070-7777-0000"_s,
                        u"高橋 花子"_s, QString(), u"takahashi@tei.example.jp"_s})
            << QStringList{u"Title"_s,
                           u"Middle Name"_s,
                           u"Suffix"_s,
                           u"Job Title"_s,
                           u"Business Country/Region"_s,
                           u"E-mail Display Name"_s,
                           u"Notes"_s};
        QTest::newRow("Google Contacts") << u"google.csv"_s << u"UTF-8"_s
                                         << contact({u"000001"_s, u"戊物産株式会社"_s, u"総務課"_s, u"ﾎﾞﾌﾞｯｻﾝ"_s,
                                                     u"0600003"_s, u"北海道札幌市中央区北3条西4-1"_s, u"011-222-3333"_s,
                                                     u"011-222-3334"_s, u"090-7777-8888"_s, u"伊藤 三郎"_s, QString(),
                                                     u"ito@bo.example.jp"_s})
                                         << QStringList{u"Given Name"_s,
                                                        u"Family Name"_s,
                                                        u"Yomi Name"_s,
                                                        u"Notes"_s,
                                                        u"Group Membership"_s,
                                                        u"E-mail 1 - Type"_s,
                                                        u"Phone 1 - Type"_s,
                                                        u"Phone 2 - Type"_s,
                                                        u"Phone 3 - Type"_s,
                                                        u"Address 1 - Type"_s,
                                                        u"Address 1 - Formatted"_s,
                                                        u"Address 1 - Country"_s,
                                                        u"Organization 1 - Type"_s};
        QTest::newRow("Thunderbird")
            << u"thunderbird.csv"_s << u"UTF-8"_s
            << contact({u"000001"_s, u"己運輸株式会社"_s, u"経理部"_s, QString(), u"8100001"_s,
                        u"福岡県福岡市中央区天神1-1-1 天神ビル2F"_s, u"092-444-5555"_s, u"092-444-5556"_s,
                        u"080-4444-5555"_s, u"渡辺 四郎"_s, QString(), u"watanabe@ki.example.jp"_s})
            << QStringList{u"First Name"_s,     u"Last Name"_s,    u"Nickname"_s,     u"Secondary Email"_s,
                           u"Screen Name"_s,    u"Home Phone"_s,   u"Pager Number"_s, u"Home Address"_s,
                           u"Home Address 2"_s, u"Home City"_s,    u"Home State"_s,   u"Home ZipCode"_s,
                           u"Home Country"_s,   u"Work Country"_s, u"Job Title"_s,    u"Web Page 1"_s,
                           u"Web Page 2"_s,     u"Birth Year"_s,   u"Birth Month"_s,  u"Birth Day"_s,
                           u"Custom 1"_s,       u"Custom 2"_s,     u"Custom 3"_s,     u"Custom 4"_s,
                           u"Notes"_s,          u"38列目"_s};
    }
    void eachFamilyImportsEveryFieldItHolds()
    {
        QFETCH(QString, file);
        QFETCH(QString, encoding);
        QFETCH(ContactRecord, expected);
        QFETCH(QStringList, unread);

        CsvContactReader reader;
        QVERIFY2(reader.open(fixture(file)), qPrintable(reader.message()));
        // Encoding is detected from the file content, not given to the reader.
        QCOMPARE(reader.encoding(), encoding);
        QCOMPARE(reader.columns().unreadHeadings(), unread);
        ContactImport numbering({false, false, 0, reader.columns().reads(ImportField::Code)});
        std::vector<ContactRecord> contacts;
        while (const auto row = reader.next()) {
            if (auto c = numbering.take(*row))
                contacts.push_back(*c);
        }
        // The fixture must import without any problem and yield exactly one contact.
        QCOMPARE(reader.problems() + numbering.problems(), QStringList());
        QCOMPARE(contacts.size(), size_t(1));
        const ContactRecord &got = contacts.front();
        QCOMPARE(got.tcode, expected.tcode);
        QCOMPARE(got.com1, expected.com1);
        QCOMPARE(got.com2, expected.com2);
        QCOMPARE(got.yomi, expected.yomi);
        QCOMPARE(got.ubi, expected.ubi);
        QCOMPARE(got.adr, expected.adr);
        QCOMPARE(got.tel, expected.tel);
        QCOMPARE(got.fax, expected.fax);
        QCOMPARE(got.ktel, expected.ktel);
        QCOMPARE(got.tan1, expected.tan1);
        QCOMPARE(got.tan2, expected.tan2);
        QCOMPARE(got.mail, expected.mail);
    }

    // Google keeps each phone's kind in a column of its own, row by row.
    void googlePhonesGoWhereTheirTypeSays()
    {
        const ImportColumns columns = ImportColumns::fromHeadings(
            {u"Phone 1 - Type"_s, u"Phone 1 - Value"_s, u"Phone 2 - Type"_s, u"Phone 2 - Value"_s});
        // Each value goes to the field its type column names, not to a fixed field, so "Mobile"
        // lands in ktel although it is phone 1.
        const ContactRecord mobileFirst = columns.apply({u"Mobile"_s, u"090"_s, u"Work"_s, u"03"_s});
        QCOMPARE(mobileFirst.ktel, u"090"_s);
        QCOMPARE(mobileFirst.tel, u"03"_s);
        const ContactRecord twoWork = columns.apply({u"Work"_s, u"03-1"_s, u"Work"_s, u"03-2"_s});
        // When two phones have the same kind, the second is dropped rather than overwriting the
        // first.
        QCOMPARE(twoWork.tel, u"03-1"_s); // the first of a kind
        QVERIFY(twoWork.ktel.isEmpty());
        QCOMPARE(columns.apply({u"Home Fax"_s, u"06"_s, u""_s, u""_s}).fax, u"06"_s);
    }

    void anUnknownColumnIsReportedNotDropped()
    {
        // The third heading is empty, so it is reported by its position as "3列目".
        const ImportColumns columns = ImportColumns::fromHeadings({u"会社名"_s, u"備考"_s, u""_s, u"メール"_s});
        QCOMPARE(columns.field(1), ImportField::Unread);
        QCOMPARE(columns.unreadHeadings(), (QStringList{u"備考"_s, u"3列目"_s}));
        ContactImport::Summary summary;
        summary.read = 1;
        summary.unreadColumns = columns.unreadHeadings();
        // resultOf lists the unread columns joined with 、.
        const ContactImport::Result result = ContactImport::resultOf(summary);
        QVERIFY2(result.text.contains(u"読まなかった列：備考、3列目"_s), qPrintable(result.text));
        // Nothing of the unknown column lands in a field.
        const ContactRecord c = columns.apply({u"甲"_s, u"大事な得意先"_s, u"x"_s, u"a@x.jp"_s});
        QCOMPARE(c.com1, u"甲"_s);
        QCOMPARE(c.mail, u"a@x.jp"_s);
        // Apart from company and mail, every field stays empty: the 備考 value and the third
        // column's "x" land nowhere.
        for (const QString *value :
             {&c.tcode, &c.com2, &c.yomi, &c.ubi, &c.adr, &c.tel, &c.fax, &c.ktel, &c.tan1, &c.tan2})
            QVERIFY(value->isEmpty());
    }

    void headingsAreFoundByAnyOfTheirNames_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<ImportField>("field");
        QTest::newRow("sibling NO") << u"NO"_s << ImportField::Code;
        QTest::newRow("everyday No.") << u"No."_s << ImportField::Code;
        QTest::newRow("everyday 番号") << u"番号"_s << ImportField::Code;
        QTest::newRow("table Tcode") << u"tcode"_s << ImportField::Code;
        QTest::newRow("label コード") << u"コード"_s << ImportField::Code;
        QTest::newRow("sibling com") << u"com"_s << ImportField::Company1;
        QTest::newRow("label 会社名Ⅰ") << u"会社名Ⅰ"_s << ImportField::Company1;
        QTest::newRow("everyday 法人名") << u"法人名"_s << ImportField::Company1;
        QTest::newRow("Com2") << u"Com2"_s << ImportField::Company2;
        // Headings match with the full-width blank kept inside, and full-width letters and stray
        // blanks do not hinder a match.
        QTest::newRow("label 住　所 with its wide blank") << u"住　所"_s << ImportField::Address;
        QTest::newRow("full-width ＦＡＸ") << u"ＦＡＸ"_s << ImportField::Fax;
        QTest::newRow("table Yomi") << u"Yomi"_s << ImportField::Reading;
        QTest::newRow("label 担当Ⅱ") << u"担当Ⅱ"_s << ImportField::Person2;
        QTest::newRow("everyday 氏名") << u"氏名"_s << ImportField::Person1;
        QTest::newRow("everyday 電話番号") << u"電話番号"_s << ImportField::Tel;
        QTest::newRow("everyday E-mail") << u"E-mail"_s << ImportField::Mail;
        QTest::newRow("sibling MailA") << u" MailA "_s << ImportField::Mail;
        QTest::newRow("label メール") << u"メール"_s << ImportField::Mail;
        QTest::newRow("Outlook 電子メール アドレス") << u"電子メール アドレス"_s << ImportField::Mail;
        QTest::newRow("Google Phone 1 - Value") << u"Phone 1 - Value"_s << ImportField::Tel;
        QTest::newRow("label 配信停止") << u"配信停止"_s << ImportField::OptOut;
        QTest::newRow("English Unsubscribed") << u"Unsubscribed"_s << ImportField::OptOut;
        QTest::newRow("everyday グループ") << u"グループ"_s << ImportField::Group;
        QTest::newRow("everyday 分類") << u"分類"_s << ImportField::Group;
        QTest::newRow("English Group") << u"Group"_s << ImportField::Group;
        QTest::newRow("English Category") << u"Category"_s << ImportField::Group;
        QTest::newRow("everyday チーム") << u"チーム"_s << ImportField::Teams;
        // A heading no name matches is left unread.
        QTest::newRow("unknown") << u"備考"_s << ImportField::Unread;
    }
    void headingsAreFoundByAnyOfTheirNames()
    {
        QFETCH(QString, heading);
        QFETCH(ImportField, field);
        QCOMPARE(ImportColumns::fieldOfHeading(heading), field);
    }

    // A 配信停止 column marks the contacts it names, with the day when it gives one.
    void optOutColumn_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("optOut");
        QTest::addColumn<QDate>("day");
        // Empty, blank and negative words leave the contact opted in.
        QTest::newRow("empty") << QString() << false << QDate();
        QTest::newRow("blank") << u"\u3000"_s << false << QDate();
        QTest::newRow("0") << u"0"_s << false << QDate();
        QTest::newRow("いいえ") << u"いいえ"_s << false << QDate();
        QTest::newRow("FALSE") << u"FALSE"_s << false << QDate();
        QTest::newRow("1") << u"1"_s << true << QDate();
        QTest::newRow("○") << u"○"_s << true << QDate();
        QTest::newRow("配信停止") << u"配信停止"_s << true << QDate();
        QTest::newRow("TRUE") << u"TRUE"_s << true << QDate();
        QTest::newRow("a day") << u"2026/04/01"_s << true << QDate(2026, 4, 1);
        QTest::newRow("a full-width day") << u"２０２５年１２月２４日"_s << true << QDate(2025, 12, 24);
        // A day that does not exist still opts the contact out, only without a date.
        QTest::newRow("no such day") << u"2026/02/30"_s << true << QDate();
    }
    void optOutColumn()
    {
        QFETCH(QString, value);
        QFETCH(bool, optOut);
        QFETCH(QDate, day);
        const ImportColumns columns = ImportColumns::fromHeadings({u"会社名"_s, u"メール"_s, u"配信停止"_s});
        QVERIFY(columns.reads(ImportField::OptOut));
        const ContactRecord contact = columns.apply({u"甲"_s, u"a@example.jp"_s, value});
        QCOMPARE(contact.optOut, optOut);
        QCOMPARE(contact.optOutDate, day);
        QCOMPARE(contact.mail, u"a@example.jp"_s);
        // The field's display name matches the heading used for it.
        QCOMPARE(ImportColumns::fieldName(ImportField::OptOut), u"配信停止"_s);
        // Remembered like any other choice.
        ImportColumns again = ImportColumns::fromHeadings(columns.headings());
        QVERIFY(again.restore(columns.settingValue()));
        QCOMPARE(again.field(2), ImportField::OptOut);
    }

    // Group and team values: numbers, the names of the settings, "nn name", several to a cell.
    void groupValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("number");
        QTest::newRow("code") << u"01"_s << u"01"_s;
        // One digit is padded to two, so "7" gives "07".
        QTest::newRow("one digit") << u"7"_s << u"07"_s;
        QTest::newRow("full-width") << u"１５"_s << u"15"_s;
        // Numbers outside 01 to 15 give no group: "16" and "0" are refused.
        QTest::newRow("beyond the last") << u"16"_s << QString();
        QTest::newRow("zero") << u"0"_s << QString();
        // Names match the group names by position: the second name gives "02".
        QTest::newRow("name") << u"仕入先"_s << u"02"_s;
        QTest::newRow("name with no-break blanks") << u"\u00a0得意先\u3000"_s << u"01"_s;
        QTest::newRow("pick-list item") << u"02 仕入先"_s << u"02"_s;
        // An "nn name" item must agree on both: 02 is named 仕入先, so "02 得意先" gives no group.
        QTest::newRow("item of another name") << u"02 得意先"_s << QString();
        QTest::newRow("unknown name") << u"協力会社"_s << QString();
        // The names list is padded to 15 with empty names, so an empty value must not match one of
        // those empty slots.
        QTest::newRow("blank name never matches") << u""_s << QString();
    }
    void groupValues()
    {
        QFETCH(QString, value);
        QFETCH(QString, number);
        QStringList names{u"得意先"_s, u"仕入先"_s};
        // Fifteen slots, one per group from 01 to 15; only the first two are named.
        names.resize(15);
        QCOMPARE(ImportColumns::groupNumber(value, names), number);
    }

    void aCellOfSeveralGroupsIsSplit()
    {
        // Semicolons, commas and colons in wide and narrow form, 、 and blanks all split; empty
        // pieces are dropped.
        QCOMPARE(ImportColumns::splitGroups(u"01;02、 得意先；03,04 ::: 05 , "_s),
                 (QStringList{u"01"_s, u"02"_s, u"得意先"_s, u"03"_s, u"04"_s, u"05"_s}));
        ImportColumns columns = ImportColumns::fromHeadings({u"会社名"_s, u"グループ"_s, u"チーム"_s});
        // Group 01 is named 得意先 and team 01 is named 営業.
        columns.setGroupNames({u"得意先"_s}, {u"営業"_s});
        // A contact takes one group, the first that resolves: 得意先 gives 01 and 02 is dropped with
        // a note. Teams take several: 営業 is team 1 and 05 is team 5, while 本社 names no team.
        const ContactRecord contact = columns.apply({u"甲"_s, u"得意先;02"_s, u"営業、05、本社"_s});
        QCOMPARE(contact.group, u"01"_s);
        QVERIFY(contact.teams[0] && contact.teams[4]);
        QCOMPARE(std::count(contact.teams.cbegin(), contact.teams.cend(), true), 2);
        QCOMPARE(columns.lastNotes(), (QStringList{u"グループは 1 つだけです：「02」は入れませんでした"_s,
                                                    u"チーム「本社」はありません"_s}));
        // An empty cell leaves no group, and each apply replaces the notes of the one before.
        QVERIFY(columns.apply({u"乙"_s, u""_s, u""_s}).group.isEmpty());
        QVERIFY(columns.lastNotes().isEmpty());
        // Remembered like any other choice.
        ImportColumns again = ImportColumns::fromHeadings(columns.headings());
        QVERIFY(again.restore(columns.settingValue()));
        QCOMPARE(again.field(1), ImportField::Group);
        QCOMPARE(again.field(2), ImportField::Teams);
        QCOMPARE(ImportColumns::fieldName(ImportField::Group), u"グループ"_s);
        QCOMPARE(ImportColumns::fieldName(ImportField::Teams), u"チーム"_s);
    }

    // The address list's running "No" beside its "コード": the code is read from "コード".
    void aCodeColumnWinsOverARunningNumber()
    {
        // "No" alone maps to the code, as the heading table shows, but beside a "コード" column it is
        // left unread.
        const ImportColumns columns = ImportColumns::fromHeadings({u"No"_s, u"グループ"_s, u"コード"_s, u"会社名"_s});
        QCOMPARE(columns.field(0), ImportField::Unread);
        QCOMPARE(columns.field(2), ImportField::Code);
        QCOMPARE(columns.apply({u"1"_s, u"01"_s, u"000777"_s, u"甲"_s}).tcode, u"000777"_s);
    }

    void namesJoinFamilyFirstUnlessOneColumnHoldsTheWholeName_data()
    {
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("person");
        // Family name comes first whatever the column order, joined by a blank; an empty given
        // name leaves the family name alone.
        QTest::newRow("名 before 姓 in the file")
            << QStringList{u"名"_s, u"姓"_s} << QStringList{u"太郎"_s, u"山田"_s} << u"山田 太郎"_s;
        QTest::newRow("only a family name")
            << QStringList{u"名"_s, u"姓"_s} << QStringList{u""_s, u"山田"_s} << u"山田"_s;
        // A column holding the whole name wins over the separate parts.
        QTest::newRow("whole name wins") << QStringList{u"First Name"_s, u"Last Name"_s, u"Display Name"_s}
                                         << QStringList{u"Taro"_s, u"Yamada"_s, u"山田 太郎"_s} << u"山田 太郎"_s;
    }
    void namesJoinFamilyFirstUnlessOneColumnHoldsTheWholeName()
    {
        QFETCH(QStringList, headings);
        QFETCH(QStringList, values);
        QFETCH(QString, person);
        QCOMPARE(ImportColumns::fromHeadings(headings).apply(values).tan1, person);
    }

    void addressPartsJoinInAddressOrderWhateverTheColumnOrder()
    {
        // The parts are given out of order on purpose.
        const ImportColumns columns =
            ImportColumns::fromHeadings({u"住所2"_s, u"番地"_s, u"市区町村"_s, u"都道府県"_s, u"会社名"_s});
        // Parts join in address order, prefecture, city, street, then building; the first three
        // run together and the building follows a blank.
        QCOMPARE(columns.apply({u"△ビル3F"_s, u"本町1-1"_s, u"大阪市中央区"_s, u"大阪府"_s, u"甲"_s}).adr,
                 u"大阪府大阪市中央区本町1-1 △ビル3F"_s);
        // Empty parts are left out: prefecture and street alone give "大阪府本町1-1".
        QCOMPARE(columns.apply({u""_s, u"本町1-1"_s, u""_s, u"大阪府"_s, u"甲"_s}).adr, u"大阪府本町1-1"_s);
    }

    void theUsersChoiceIsKeptAndRemembered()
    {
        const QStringList headings{u"会社名"_s, u"備考"_s, u"TEL"_s};
        ImportColumns columns = ImportColumns::fromHeadings(headings);
        // The user's choice overrides the guess: 備考 becomes the second company and TEL is no
        // longer read.
        columns.setField(1, ImportField::Company2);
        columns.setField(2, ImportField::Unread);
        QCOMPARE(columns.unreadHeadings(), QStringList{u"TEL"_s});
        const ContactRecord c = columns.apply({u"甲"_s, u"本店"_s, u"03"_s});
        QCOMPARE(c.com2, u"本店"_s);
        QVERIFY(c.tel.isEmpty());

        ImportColumns again = ImportColumns::fromHeadings(headings);
        // The setting key depends only on the headings, so the same headings find the same
        // remembered choice.
        QCOMPARE(again.settingKey(), columns.settingKey());
        QVERIFY(again.restore(columns.settingValue()));
        QCOMPARE(again.field(1), ImportField::Company2);
        QCOMPARE(again.field(2), ImportField::Unread);
        // Other headings: another key, and a value that does not fit is refused.
        ImportColumns other = ImportColumns::fromHeadings({u"会社名"_s, u"メール"_s});
        QVERIFY(other.settingKey() != columns.settingKey());
        // A value saved for other headings is refused and leaves the automatic mapping in place:
        // メール stays mail.
        QVERIFY(!other.restore(columns.settingValue()));
        QCOMPARE(other.field(1), ImportField::Mail);
    }

    void aColumnAddedByTheUserJoinsAfterTheOthers()
    {
        // 住所 maps to the address by its heading; the user then adds 備考 to it as well.
        ImportColumns columns = ImportColumns::fromHeadings({u"住所"_s, u"備考"_s});
        columns.setField(1, ImportField::Address);
        // The added column's value follows the heading-matched one after a blank.
        QCOMPARE(columns.apply({u"東京都千代田区1-1"_s, u"2階"_s}).adr, u"東京都千代田区1-1 2階"_s);
    }

    // --- values as the book keeps them

    void codes_data()
    {
        QTest::addColumn<QString>("number");
        // An empty string stands for a blank number that gives an empty code, which is not the
        // same as being refused.
        QTest::addColumn<QString>("code"); // "?" = refused
        QTest::newRow("six digits") << u"000123"_s << u"000123"_s;
        // Longer numbers keep their first six characters; shorter ones are padded with leading
        // zeros, e.g. "12" gives "000012".
        QTest::newRow("first six characters") << u"1234567"_s << u"123456"_s;
        QTest::newRow("short number padded") << u"12"_s << u"000012"_s;
        QTest::newRow("full-width digit") << u"１"_s << u"000001"_s;
        QTest::newRow("full-width with wide blanks") << u"　１２ "_s << u"000012"_s;
        // Any letter refuses the number, full-width or not.
        QTest::newRow("letters refused") << u"A12"_s << u"?"_s;
        QTest::newRow("full-width letter refused") << u"１２Ａ"_s << u"?"_s;
        QTest::newRow("blank") << u"  "_s << QString();
    }
    void codes()
    {
        QFETCH(QString, number);
        QFETCH(QString, code);
        const std::optional<QString> got = ContactImport::codeFromNumber(number);
        QCOMPARE(got.value_or(u"?"_s), code);
    }

    void postalCodes_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("kept");
        QTest::newRow("full-width with full-width hyphen") << u"１２３－４５６７"_s << u"1234567"_s;
        QTest::newRow("hyphen") << u"123-4567"_s << u"1234567"_s;
        QTest::newRow("with 〒 and a blank") << u"〒 104-0061"_s << u"1040061"_s;
        QTest::newRow("seven digits") << u"1040061"_s << u"1040061"_s;
        // A value that is not a postal code is kept, only narrowed from full-width.
        QTest::newRow("not a postal code stays, made narrow") << u"ＵＮＫＮＯＷＮ"_s << u"UNKNOWN"_s;
    }
    void postalCodes()
    {
        QFETCH(QString, written);
        QFETCH(QString, kept);
        QCOMPARE(ContactImport::postalCode(written), kept);
    }

    void rowsAreRefusedWithTheirLineAndReason()
    {
        const Run run = importBytes(
            "\xEF\xBB\xBF"
            "No.,会社名,フリガナ,備考\r\n１,甲,かぶしきがいしゃ,\r\nＡ,乙,,\r\n,,,\r\n\r\n,,,メモだけ\r\n3,丙,,\r\n"_ba);
        QCOMPARE(run.contacts.size(), size_t(2));
        QCOMPARE(run.contacts[0].tcode, u"000001"_s);
        QCOMPARE(run.contacts[0].yomi, u"ｶﾌﾞｼｷｶﾞｲｼｬ"_s);
        QCOMPARE(run.contacts[1].tcode, u"000003"_s);
        QCOMPARE(run.blankRows, 2);
        QCOMPARE(run.problems.size(), 2);
        QVERIFY2(run.problems[0].startsWith(u"3行目"_s) && run.problems[0].contains(u"数字ではありません"_s),
                 qPrintable(run.problems[0]));
        QVERIFY2(run.problems[1].startsWith(u"6行目"_s), qPrintable(run.problems[1]));
    }

    void fileWithoutCodesIsNumberedFromOneInNewMode()
    {
        // No code column, so the two rows are numbered 000001 and 000002 in file order.
        const Run run = importBytes("会社名,メール\n甲,a@x.jp\n乙,b@x.jp\n"_ba);
        QCOMPARE(run.contacts.size(), size_t(2));
        QCOMPARE(run.contacts[0].tcode, u"000001"_s);
        QCOMPARE(run.contacts[1].tcode, u"000002"_s);
    }

    // --- the result box

    void resultSaysWhatWasReadAndWhatNot()
    {
        ContactImport::Summary summary;
        summary.read = 312;
        for (int line = 2; line < 27; ++line)
            summary.problems << u"%1行目：番号がありません"_s.arg(line);
        summary.blankRows = 4;
        summary.unreadColumns = {u"備考"_s};
        const ContactImport::Result result = ContactImport::resultOf(summary);
        // Some rows were read, so the result is not a warning despite the problems.
        QVERIFY(!result.warning);
        const QStringList lines = result.text.split(u'\n');
        QCOMPARE(lines.first(), u"読込みました！"_s);
        QVERIFY(lines.contains(u"読み込んだ件数：312 件"_s));
        QVERIFY(lines.contains(u"読まなかった行：25 件"_s));
        QVERIFY(result.text.contains(u"21行目"_s));
        QVERIFY(!result.text.contains(u"22行目"_s)); // the first 20 only
        QVERIFY(lines.contains(u"　…ほか 5 件"_s));
        QVERIFY(lines.contains(u"空の行：4 行（飛ばしました）"_s));
        QVERIFY(lines.contains(u"読まなかった列：備考"_s));
    }

    void nothingReadIsAWarning()
    {
        ContactImport::Summary summary;
        summary.problems << u"2行目：番号がありません"_s;
        const ContactImport::Result result = ContactImport::resultOf(summary);
        // No row read makes the result a warning without the success heading, while the count of 0
        // and the problems are still given.
        QVERIFY(result.warning);
        QVERIFY(!result.text.contains(u"読込みました！"_s));
        QVERIFY(result.text.contains(u"読み込んだ件数：0 件"_s));
        QVERIFY(result.text.contains(u"2行目：番号がありません"_s));
    }
};

QTEST_GUILESS_MAIN(TestImportColumns)
#include "tst_importcolumns.moc"
