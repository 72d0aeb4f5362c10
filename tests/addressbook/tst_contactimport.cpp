/*
 * Exercises the contacts page's import paths with a fresh ContactsFixture per test: the CSV parser
 * and reader fed raw bytes, a SQLite table written in the sibling product's layout, CSV,
 * tab-separated, workbook and vCard files, and a job runner that reads either on a worker thread
 * or synchronously with a cancel. Each test queues its answers in the fixture's dialogs before it
 * triggers an import. It then checks what the dialogs recorded as shown and what AddressBookStore
 * holds afterwards. acceptColumns swaps the column dialog for a callback that records the proposed
 * columns and sample rows, and can change the mapping. init and cleanup rebuild the fixture and
 * clear those records, so no test sees another's book, files or queued answers.
 */
#include "AddressBookStore.h"
#include "ContactImport.h"
#include "ContactsFixture.h"
#include "CsvContactReader.h"
#include "ImportColumnsDialog.h"
#include "JobRunner.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>

namespace {

// One row of the sibling table; only these three values vary between rows, and every other column
// gets the same literal in writeSiblingDatabase.
struct Customer
{
    // Bound in order to the NO, com and MailA columns; an empty QString binds as NULL, while a
    // string of spaces is stored as given.
    QString no, com, mail;
};

// The sibling product's database: a real SQLite file with its table ADresu.
void writeSiblingDatabase(const QString &file, const QList<Customer> &customers)
{
    // The sibling database path may sit in a folder that does not exist yet, and SQLite will not
    // create the folder when it opens the file.
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        // A dedicated connection name keeps this writer apart from the default connection and from
        // any connection the code under test opens.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"sibling-writer"_s);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The table has twelve columns, and the INSERT below supplies exactly twelve values in the
        // same order.
        QVERIFY(query.exec(u"CREATE TABLE ADresu (NO TEXT, com TEXT, UB TEXT, ADDR TEXT, TEL TEXT, FAX TEXT, "
                           "Furi TEXT, TANA TEXT, TANB TEXT, KTEL TEXT, MailA TEXT, Other TEXT)"_s));
        for (const Customer &c : customers) {
            // Only NO, com and MailA are bound; the postal code, address, phones, reading,
            // contacts and Other are literals, so tests such as
            // overwriteKeepsGroupTeamsAndSecondCompanyLine can expect the same address on every
            // imported row.
            QVERIFY(query.prepare(u"INSERT INTO ADresu VALUES (?,?,'104-0061','東京都中央区','03-1','03-2',"
                                  "'ｶﾌﾞｼｷｶﾞｲｼｬ','担当A','担当B','090',?,'x')"_s));
            query.addBindValue(c.no);
            query.addBindValue(c.com);
            query.addBindValue(c.mail);
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
        // Closing inside the inner scope lets the QSqlDatabase handle be destroyed before
        // removeDatabase runs, which Qt requires to drop the connection without a warning that it
        // is still in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(u"sibling-writer"_s);
}

// Produces the byte form a Windows spreadsheet saves, so the reader's encoding detection and the
// Shift_JIS rows can be tested from readable QString literals.
QByteArray toShiftJis(const QString &text)
{
    QStringEncoder encoder("Shift_JIS");
    return encoder.encode(text);
}

} // namespace

// Qt Test class; every private slot is a test, and QTEST_MAIN runs them with init before and
// cleanup after each one.
class TestContactImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<ContactsFixture> fixture;

    // Dereferences without a check, so it is only valid between init and cleanup.
    ContactsFixture &f() { return *fixture; }
    // The file the page looks for; its existence decides whether the import button offers a menu
    // of two sources or goes straight to a file.
    QString siblingFile() { return f().context.paths.siblingDatabase(); }
    // Sets the page's three import choices as the tests use them: add instead of replace, only
    // contacts with a mail address, and the first code number used when adding.
    void setChoices(bool add, bool mailOnly, int start)
    {
        f().child<QCheckBox>(u"CheckBox7"_s)->setChecked(add);
        f().child<QCheckBox>(u"CheckBox8"_s)->setChecked(mailOnly);
        f().child<QSpinBox>(u"Spin1"_s)->setValue(start);
    }
    // The column step answered with the guessed (or remembered) columns; what it was shown is kept.
    QList<ImportColumns> columnSteps;
    QList<QList<QStringList>> columnRows; // the first rows each column step showed
    // Installs a chooser that never shows a dialog and always answers true. The columns are
    // appended before change runs, so columnSteps keeps the guessed or remembered mapping as the
    // page proposed it, and only the page sees the edit. The callback captures this, so it must
    // not outlive the test.
    void acceptColumns(std::function<void(ImportColumns &)> change = {})
    {
        f().page().setColumnChooser(
            [this, change](const QString &, ImportColumns &columns, const QList<QStringList> &rows) {
                columnSteps << columns;
                columnRows << rows;
                if (change)
                    change(columns);
                return true;
            });
    }
    // Places the file in the fixture's own folder, which disappears with the fixture; a short or
    // failed write aborts the whole run with qFatal, since a partial file would make the later
    // checks meaningless.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString file = f().dir.path() + u'/' + name;
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file));
        return file;
    }
    // Only entries of kind message are matched, so notices, errors and file or sheet choosers
    // recorded in the same list are left out.
    QStringList shownOfType(Dialogs::Type type)
    {
        QStringList texts;
        for (const auto &shown : f().dialogs.shown) {
            if (shown.kind == u"message"_s && shown.type == type)
                texts << shown.text;
        }
        return texts;
    }

    // Each contact becomes code:first company line, in the order allContactsBrief returns, so a
    // test can compare the whole book with one list.
    QStringList storedContacts()
    {
        QStringList result;
        for (const ContactBrief &c : AddressBookStore(f().data).allContactsBrief())
            result << c.tcode + u':' + c.com1;
        return result;
    }

private slots:
    // A new fixture per test gives an empty book and folder; the chooser records are cleared here
    // as well because they are members of the test object, not of the fixture.
    void init()
    {
        fixture = std::make_unique<ContactsFixture>();
        columnSteps.clear();
        columnRows.clear();
    }
    // Resetting here destroys the fixture, including its page and folder, before the next init.
    void cleanup() { fixture.reset(); }

    // --- the CSV reader

    void parsesQuotedFieldsAsRfc4180Says()
    {
        // Three records: a quoted comma, a quoted field with doubled quotes, a quoted CR LF, an
        // empty trailing field and an empty quoted field.
        const auto records = CsvParser::parse(
            u"a,\"b,c\",\"say \"\"hi\"\"\"\r\n\"two\r\nlines\",x,\r\nlast,\"\",z"_s);
        QCOMPARE(records.size(), size_t(3));
        QCOMPARE(records[0].fields, (QStringList{u"a"_s, u"b,c"_s, u"say \"hi\""_s}));
        // The field after the final comma of the second record is empty, and so is the quoted pair
        // in the third record; both compare equal to a null QString.
        QCOMPARE(records[1].fields, (QStringList{u"two\r\nlines"_s, u"x"_s, QString()}));
        QCOMPARE(records[1].line, 2);
        QCOMPARE(records[2].line, 4); // the quoted line break moved the count on
        QCOMPARE(records[2].fields, (QStringList{u"last"_s, QString(), u"z"_s}));
    }

    // The same header and data row in three byte forms; the header carries a column the reader
    // does not map, so one data row must come back with only the known fields filled.
    void readsEachEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        const QString text = u"コード,会社名Ⅰ,メール,備考\r\n1,株式会社髙橋,a@example.jp,無視\r\n"_s;
        QTest::newRow("UTF-8") << text.toUtf8() << u"UTF-8"_s;
        // The byte-order mark must be consumed and not end up in the first heading, or the code
        // column would not be recognised.
        QTest::newRow("UTF-8 with BOM") << (QByteArray("\xEF\xBB\xBF") + text.toUtf8()) << u"UTF-8"_s;
        QTest::newRow("Shift_JIS") << toShiftJis(text) << u"Shift_JIS"_s;
    }
    void readsEachEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        CsvContactReader reader;
        QVERIFY2(reader.openBytes(bytes), qPrintable(reader.message()));
        QCOMPARE(reader.encoding(), encoding);
        const std::optional<ImportRow> row = reader.next();
        QVERIFY(row);
        QCOMPARE(row->fields.tcode, u"1"_s);
        QCOMPARE(row->fields.com1, u"株式会社髙橋"_s);
        QCOMPARE(row->fields.mail, u"a@example.jp"_s);
        QCOMPARE(row->line, 2);
        QVERIFY(!reader.next());
    }

    // Pieces may split a CR LF pair, a doubled quote or a multi-byte character.
    void textArrivingInPiecesParsesTheSame()
    {
        // Holds a doubled quote, a quoted CR LF inside a field and a final record without a line
        // end, so that some cut lands inside each.
        const QString text = u"a,\"x\"\"y\"\r\n\"東京\r\n都\",b\r\nc,d"_s;
        const auto whole = CsvParser::parse(text);
        // Every split point from 1 to size minus 1 is tried, each with a fresh parser; finish() is
        // needed to emit the last record, which has no trailing line break.
        for (qsizetype cut = 1; cut < text.size(); ++cut) {
            CsvParser parser;
            parser.feed(QStringView(text).left(cut));
            parser.feed(QStringView(text).mid(cut));
            parser.finish();
            QCOMPARE(parser.records().size(), whole.size());
            for (size_t i = 0; i < whole.size(); ++i) {
                QCOMPARE(parser.records()[i].fields, whole[i].fields);
                QCOMPARE(parser.records()[i].line, whole[i].line);
            }
        }
    }

    void brokenRowsAreListedWithTheirLines()
    {
        CsvContactReader reader;
        QVERIFY(reader.openBytes("NO,com\n1,A\n2,B,extra\n\n3,C\n4,\"never closed\n5,E\n"_ba));
        QStringList companies;
        while (const auto row = reader.next())
            companies << row->fields.com1;
        // The open quote ends its own row; the row after it is read.
        QCOMPARE(companies, (QStringList{u"A"_s, u"C"_s, u"E"_s}));
        // The blank line is counted on its own and is not reported as a problem, so problems holds
        // two entries: one for the extra field and one for the open quote.
        QCOMPARE(reader.blankRows(), 1);
        QCOMPARE(reader.problems().size(), 2);
        QVERIFY(reader.problems()[0].startsWith(u"3行目"_s));
        QVERIFY(reader.problems()[1].startsWith(u"6行目"_s));
    }

    void fileWithoutKnownHeadersReadsNothing()
    {
        CsvContactReader reader;
        // Opening succeeds even though no heading is recognised; the failure only shows in the
        // columns, which report both headings as unread.
        QVERIFY(reader.openBytes("a,b\n1,2\n"_ba));
        QVERIFY(!reader.columns().readsAnything());
        QCOMPARE(reader.columns().unreadHeadings(), (QStringList{u"a"_s, u"b"_s}));
    }

    // --- the run on the contacts page, from the sibling product's table

    void siblingImport_data()
    {
        // Each entry is added with the company name 旧, which is why rows that keep the book expect
        // codes ending in :旧.
        QTest::addColumn<QStringList>("existing"); // codes present before
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("mailOnly");
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("closing"); // notice, information or nothing

        // The replace question states the number of contacts now in the book and the number coming
        // in; with one existing contact and five customers in the table that is 1 and 5.
        const QString replaceQ =
            u"今の 1 件を削除して、ザンテックⅤの 5 件を読み込みます。宜しいですか？\n"
            "読み込む前に「ﾌｧｲﾙ」の「ﾊﾞｯｸｱｯﾌﾟ」でバックアップを取っておくと、元に戻せます。"_s;
        const QString importQ = u"ザンテックⅤから読込ます。宜しいですか？"_s;
        // Five customers give four contacts: 1234560 and 1234561 both become 123456, and the
        // expected list holds only the later one, 戊.
        const QStringList fromSource{u"000001:甲"_s, u"000002:乙"_s, u"000003:丙"_s, u"123456:戊"_s};
        // With an empty book the plain import question is asked instead of the replace question,
        // and a single yes completes it.
        QTest::newRow("empty book, New, all") << QStringList() << false << false << 0 << QList<bool>{true}
                                              << QStringList{importQ} << fromSource << u"読込みました！"_s;
        // キャンセル is an answer, not a failure: no box follows it.
        QTest::newRow("New: replacing declined keeps the book, without a message")
            << QStringList{u"000009"_s} << false << false << 0 << QList<bool>{false} << QStringList{replaceQ}
            << QStringList{u"000009:旧"_s} << QString();
        QTest::newRow("New: replacing answered OK replaces the book")
            << QStringList{u"000009"_s} << false << false << 0 << QList<bool>{true} << QStringList{replaceQ}
            << fromSource << u"読込みました！"_s;
        // Adding numbers the five customers 100 to 104 in table order and leaves 000009 as it was;
        // the six-character clash seen in the replace rows does not arise here because the codes
        // come from the start number.
        QTest::newRow("ADD from 100 keeps the book")
            << QStringList{u"000009"_s} << true << false << 100 << QList<bool>{true} << QStringList{importQ}
            << QStringList{u"000009:旧"_s, u"000100:甲"_s, u"000101:乙"_s, u"000102:丙"_s, u"000103:丁"_s,
                           u"000104:戊"_s}
            << u"読込みました！"_s;
        // A start number of zero in add mode is refused before any question, so no answers are
        // queued and the book stays empty.
        QTest::newRow("ADD with start 0 refuses") << QStringList() << true << false << 0 << QList<bool>{}
                                                  << QStringList() << QStringList() << u"インポート出来ません！！"_s;
        // 乙 has only spaces and 丁 has NULL, so both count as having no mail; the remaining three
        // take 7, 8 and 9 with no gaps where the skipped rows were.
        QTest::newRow("Mail with ADD: consecutive codes")
            << QStringList() << true << true << 7 << QList<bool>{true} << QStringList{importQ}
            << QStringList{u"000007:甲"_s, u"000008:丙"_s, u"000009:戊"_s} << u"読込みました！"_s;
    }
    void siblingImport()
    {
        QFETCH(QStringList, existing);
        QFETCH(bool, add);
        QFETCH(bool, mailOnly);
        QFETCH(int, start);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, questions);
        QFETCH(QStringList, after);
        QFETCH(QString, closing);

        // Five customers; 乙 and 丁 have no mail; 丁 and 戊 share their first six characters.
        writeSiblingDatabase(siblingFile(), {{u"000001"_s, u"甲"_s, u"a@x.jp"_s},
                                             {u"000002"_s, u"乙"_s, u"  "_s},
                                             {u"000003"_s, u"丙"_s, u"c@x.jp"_s},
                                             {u"1234560"_s, u"丁"_s, QString()},
                                             {u"1234561"_s, u"戊"_s, u"e@x.jp"_s}});
        for (const QString &code : existing)
            f().addContact(code, u"旧"_s);
        // The page is reached before setChoices, which finds its check boxes and spin box through
        // the fixture.
        f().page();
        setChoices(add, mailOnly, start);
        f().page().enter();
        // A menu on the import button is expected only because the sibling database now exists;
        // csvImportListsUnreadableRows checks the opposite case.
        QVERIFY(f().child<QPushButton>(u"AdvGlassButton10"_s)->menu()); // both sources offered

        // Answers are queued in the order the questions will be asked; a row with no questions
        // queues none.
        for (bool answer : answers)
            f().dialogs.answers.enqueue(answer);
        f().page().findChild<QAction *>(u"ImportFromSibling"_s)->trigger();

        QStringList asked;
        // Every confirmation, whatever its text, must default to the safe button so that pressing
        // Enter cannot replace the book.
        for (const auto &shown : f().dialogs.shown) {
            if (shown.kind == u"message"_s && shown.type == Dialogs::Type::Confirmation) {
                asked << shown.text;
                QCOMPARE(shown.defaultButton, Dialogs::Default::Safe);
            }
        }
        QCOMPARE(asked, questions);
        QCOMPARE(storedContacts(), after);
        // Closing messages can come as a notice or as an Information message box, so both are
        // gathered, and only their first lines are compared because the rest holds counts.
        QStringList closings = f().dialogs.texts(u"notice"_s);
        for (const auto &shown : f().dialogs.shown) {
            if (shown.kind == u"message"_s && shown.type == Dialogs::Type::Information)
                closings << shown.text;
        }
        QStringList firstLines;
        for (const QString &text : closings)
            firstLines << text.section(u'\n', 0, 0);
        // An empty expected closing means neither kind may appear, as in the declined replace row.
        QCOMPARE(firstLines, closing.isEmpty() ? QStringList() : QStringList{closing});
        QVERIFY(f().dialogs.texts(u"error"_s).isEmpty());
        // The list beside the form shows the book as it is now.
        QCOMPARE(f().listCodes().size(), after.size());
    }

    // Code 1 with add mode from 101 lands on the existing 000101, so this shows what an overwrite
    // changes and what it keeps.
    void overwriteKeepsGroupTeamsAndSecondCompanyLine()
    {
        writeSiblingDatabase(siblingFile(), {{u"1"_s, u"新社名"_s, u"new@x.jp"_s}});
        ContactRecord old;
        old.tcode = u"000101"_s;
        old.com1 = u"旧社名"_s;
        old.com2 = u"本社"_s;
        old.group = u"07"_s;
        old.teams[2] = true;
        f().addContact(old);
        f().page();
        setChoices(true, false, 101);
        f().page().importFromSibling();
        const auto stored = AddressBookStore(f().data).contactByCode(u"000101"_s);
        QVERIFY(stored);
        QCOMPARE(stored->com1, u"新社名"_s);
        QCOMPARE(stored->mail, u"new@x.jp"_s);
        // The address comes from the literal in writeSiblingDatabase, which shows that columns
        // other than the three bound ones are imported too.
        QCOMPARE(stored->adr, u"東京都中央区"_s);
        // The sibling table has no second company line, group or teams, so these keep the old
        // contact's values rather than being cleared.
        QCOMPARE(stored->com2, u"本社"_s);
        QCOMPARE(stored->group, u"07"_s);
        QVERIFY(stored->teams[2]);
    }

    void newContactsHaveNoGroup()
    {
        // The default choices on a fresh fixture are used here, with no answers queued; the single
        // new contact must end up without a group.
        writeSiblingDatabase(siblingFile(), {{u"000005"_s, u"甲"_s, QString()}});
        f().page().importFromSibling();
        QCOMPARE(AddressBookStore(f().data).contactsWithoutGroup().size(), size_t(1));
    }

    // --- from a CSV file

    void csvImportListsUnreadableRows()
    {
        const QString file = f().dir.path() + u"/顧客.csv"_s;
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Row 1 holds a quoted comma and a quoted CR LF, row 2 has one field too many, and row 3
        // is plain; rows 1 and 3 are expected to be stored.
        out.write(toShiftJis(u"コード,会社名Ⅰ,住　所,メール\r\n"
                             "1,\"株式会社 甲, 本店\",\"東京都\r\n中央区\",a@x.jp\r\n"
                             "2,乙,,b@x.jp,余分\r\n"
                             "3,丙,大阪,c@x.jp\r\n"_s));
        out.close();
        // Without the sibling file the button opens the file chooser directly, whose answer is the
        // queued file path.
        QVERIFY(!QFileInfo::exists(siblingFile()));
        acceptColumns();
        QVERIFY(!f().child<QPushButton>(u"AdvGlassButton10"_s)->menu()); // straight to the file
        f().dialogs.textAnswers.enqueue(file);
        f().click(u"AdvGlassButton10"_s);
        QCOMPARE(f().dialogs.texts(u"open"_s).size(), 1);
        QCOMPARE(storedContacts(), (QStringList{u"000001:株式会社 甲, 本店"_s, u"000003:丙"_s}));
        QCOMPARE(AddressBookStore(f().data).contactByCode(u"000001"_s)->adr, u"東京都\r\n中央区"_s);
        const QStringList notices = f().dialogs.texts(u"notice"_s);
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices[0].startsWith(u"読込みました！"_s));
        QVERIFY2(notices[0].contains(u"4行目"_s), qPrintable(notices[0])); // the quoted break moved it on
    }

    // --- the files offices have, through the page

    // Excel for Windows: Shift_JIS, CR LF, everyday headings; nothing of the row may go missing.
    void everydayExcelFileKeepsEveryColumn_data()
    {
        QTest::addColumn<bool>("add");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("question");
        // Thirty existing contacts and two data rows give the counts in the replace question.
        QTest::newRow("New replaces the 30 contacts")
            << false << u"000001"_s
            << u"今の 30 件を削除して、ファイルの 2 件を読み込みます。宜しいですか？\n"
               "読み込む前に「ﾌｧｲﾙ」の「ﾊﾞｯｸｱｯﾌﾟ」でバックアップを取っておくと、元に戻せます。"_s;
        // No confirmation is expected in add mode, so the queued true is never used, and the first
        // row takes code 000100 from the start number.
        QTest::newRow("ADD numbers from 初期値") << true << u"000100"_s << QString();
    }
    void everydayExcelFileKeepsEveryColumn()
    {
        QFETCH(bool, add);
        QFETCH(QString, code);
        QFETCH(QString, question);
        // Codes 000501 to 000530 lie clear of both 000001 and the add range from 000100, so the
        // counts of 2 and 32 come from replacing or adding alone.
        for (int i = 1; i <= 30; ++i)
            f().addContact(QString::number(500 + i).rightJustified(6, u'0'), u"旧"_s);
        // Headings in everyday wording, a full-width digit as the first code and an all-empty row
        // between the two data rows.
        const QString file = writeFile(u"顧客一覧.csv"_s, toShiftJis(u"No.,会社名,担当者,電話番号,メールアドレス\r\n"
                                                                  "１,株式会社甲,山田 太郎,03-1111-2222,yamada@kou.jp\r\n"
                                                                  ",,,,\r\n"
                                                                  "2,乙,鈴木,06-3333-4444,suzuki@otsu.jp\r\n"_s));
        acceptColumns();
        setChoices(add, false, 100);
        f().dialogs.answers.enqueue(true);
        f().page().importFromCsv(file);

        QCOMPARE(shownOfType(Dialogs::Type::Confirmation), question.isEmpty() ? QStringList() : QStringList{question});
        const auto stored = AddressBookStore(f().data).contactByCode(code);
        QVERIFY(stored);
        QCOMPARE(stored->com1, u"株式会社甲"_s);
        QCOMPARE(stored->tan1, u"山田 太郎"_s);
        QCOMPARE(stored->tel, u"03-1111-2222"_s);
        QCOMPARE(stored->mail, u"yamada@kou.jp"_s);
        // Replace leaves the two file rows; add keeps the 30 and adds 2, giving 32.
        QCOMPARE(int(AddressBookStore(f().data).allContactsBrief().size()), add ? 32 : 2);
        const QStringList notices = f().dialogs.texts(u"notice"_s);
        QCOMPARE(notices.size(), 1);
        const QStringList lines = notices.first().split(u'\n');
        QCOMPARE(lines.first(), u"読込みました！"_s);
        QVERIFY2(lines.contains(u"読み込んだ件数：2 件"_s), qPrintable(notices.first()));
        // The all-commas row is reported as one skipped empty row and does not count against the
        // two read.
        QVERIFY2(lines.contains(u"空の行：1 行（飛ばしました）"_s), qPrintable(notices.first()));
        // All five columns found a field, so the notice has no unread-column line.
        QVERIFY(!notices.first().contains(u"読まなかった列"_s));
        QVERIFY(f().dialogs.texts(u"error"_s).isEmpty());
    }

    void cancelBeforeReplacingIsNoError()
    {
        f().addContact(u"000009"_s, u"旧"_s);
        // A contact already exists, so the import asks to replace the book; the queued false
        // declines.
        const QString file = writeFile(u"a.csv"_s, "コード,会社名\n1,甲\n"_ba);
        acceptColumns();
        f().dialogs.answers.enqueue(false);
        f().page().importFromCsv(file);
        QCOMPARE(storedContacts(), QStringList{u"000009:旧"_s});
        QCOMPARE(shownOfType(Dialogs::Type::Confirmation).size(), 1);
        // Declining ends the import with no Information, Warning, notice or error afterwards, only
        // the one question.
        QVERIFY(shownOfType(Dialogs::Type::Information).isEmpty());
        QVERIFY(shownOfType(Dialogs::Type::Warning).isEmpty());
        QVERIFY(f().dialogs.texts(u"notice"_s).isEmpty());
        QVERIFY(f().dialogs.texts(u"error"_s).isEmpty());
    }

    void nothingReadIsAWarningWithTheReasons()
    {
        // The only data row has a non-numeric code, so nothing is stored, and the column 備考 maps
        // to no field.
        const QString file = writeFile(u"a.csv"_s, "コード,会社名,備考\nA1,甲,x\n"_ba);
        acceptColumns();
        f().page().importFromCsv(file);
        QVERIFY(storedContacts().isEmpty());
        QVERIFY(f().dialogs.texts(u"notice"_s).isEmpty());
        const QStringList warnings = shownOfType(Dialogs::Type::Warning);
        QCOMPARE(warnings.size(), 1);
        // With nothing read, the result is a warning rather than the import-done notice, and it
        // carries both the row reason and the unread column.
        QVERIFY2(!warnings[0].contains(u"読込みました"_s), qPrintable(warnings[0]));
        QVERIFY2(warnings[0].contains(u"2行目：コード「A1」が数字ではありません"_s), qPrintable(warnings[0]));
        QVERIFY2(warnings[0].contains(u"読まなかった列：備考"_s), qPrintable(warnings[0]));
    }

    void noColumnToReadSaysWhichHeadingsItHasBeforeAnyQuestion()
    {
        f().addContact(u"000009"_s, u"旧"_s);
        const QString file = writeFile(u"a.csv"_s, "Name1,Value1\n甲,1\n"_ba);
        acceptColumns();
        // The first row is confirmed as headings; since neither heading maps to a field, the page
        // stops before it asks about replacing the book.
        f().dialogs.threeWayAnswers.enqueue(Dialogs::Answer::No); // the first row is headings
        f().page().importFromCsv(file);
        QVERIFY(shownOfType(Dialogs::Type::Confirmation).isEmpty());
        const QStringList warnings = shownOfType(Dialogs::Type::Warning);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains(u"Name1、Value1"_s), qPrintable(warnings[0]));
        QCOMPARE(storedContacts(), QStringList{u"000009:旧"_s});
    }

    void theColumnChoiceIsRememberedForTheSameHeadings()
    {
        const QString file = writeFile(u"a.csv"_s, "コード,会社名,備考\n1,甲,本店\n"_ba);
        // The third column, which would otherwise stay unread, is mapped to the second company
        // line.
        acceptColumns([](ImportColumns &columns) { columns.setField(2, ImportField::Company2); });
        f().page().importFromCsv(file);
        QCOMPARE(AddressBookStore(f().data).contactByCode(u"000001"_s)->com2, u"本店"_s);

        // The next file with those headings starts from that choice; Com2 stays when not read.
        const QString second = writeFile(u"b.csv"_s, "コード,会社名,備考\n2,乙,支店\n"_ba);
        // The second run sees the remembered Company2 and then unmaps it, so the import must leave
        // the existing com2 untouched.
        acceptColumns([](ImportColumns &columns) { columns.setField(2, ImportField::Unread); });
        // Add from 1 makes the second file's code 2 land on 000001, overwriting the contact from
        // the first run.
        setChoices(true, false, 1);
        f().page().importFromCsv(second);
        QCOMPARE(columnSteps.size(), 2);
        // These are the mappings as proposed, recorded before the callback changed them: the first
        // a fresh guess, the second remembered from the first run.
        QCOMPARE(columnSteps[0].field(2), ImportField::Unread);
        QCOMPARE(columnSteps[1].field(2), ImportField::Company2);
        const auto overwritten = AddressBookStore(f().data).contactByCode(u"000001"_s);
        QCOMPARE(overwritten->com1, u"乙"_s);
        QCOMPARE(overwritten->com2, u"本店"_s);
    }

    // A 配信停止 column sets the marks with their days; a file without it leaves them, and a new address
    // clears 不達.
    void optOutColumnTravelsThroughTheImport()
    {
        const QString file = writeFile(
            u"a.csv"_s,
            u"コード,会社名,メール,配信停止\n1,甲,a@x.jp,2026/04/01\n2,乙,b@x.jp,\n3,丙,c@x.jp,○\n"_s.toUtf8());
        acceptColumns();
        f().page().importFromCsv(file);
        QCOMPARE(columnSteps.first().field(3), ImportField::OptOut);
        QCOMPARE(storedContacts(), (QStringList{u"000001:甲"_s, u"000002:乙"_s, u"000003:丙"_s}));
        QVERIFY(AddressBookStore(f().data).contactByCode(u"000001"_s)->optOut);
        QCOMPARE(AddressBookStore(f().data).contactByCode(u"000001"_s)->optOutDate, QDate(2026, 4, 1));
        QVERIFY(!AddressBookStore(f().data).contactByCode(u"000002"_s)->optOut);
        // A mark with no date takes today's date.
        QCOMPARE(AddressBookStore(f().data).contactByCode(u"000003"_s)->optOutDate, QDate::currentDate());

        // Marks 000003 undeliverable, so the second import can show that a new address clears the
        // mark while the opt-out, absent from that file, stays.
        QVERIFY(AddressBookStore(f().data).markUndeliverable(u"000003"_s, u"550 5.1.1 unknown"_s, QDate(2026, 5, 1)));
        const QString second = writeFile(u"b.csv"_s, u"コード,会社名,メール\n3,丙,new@x.jp\n"_s.toUtf8());
        // Add from 3 makes the single row overwrite 000003 instead of replacing the book.
        setChoices(true, false, 3);
        f().page().importFromCsv(second);
        const std::optional<ContactRecord> again = AddressBookStore(f().data).contactByCode(u"000003"_s);
        QCOMPARE(again->mail, u"new@x.jp"_s);
        QVERIFY(again->optOut);
        QVERIFY(!again->undeliverable);
    }

    // The real column dialog from the page: its 読込む goes on with the columns shown.
    void theColumnDialogComesBeforeAnythingIsWritten()
    {
        // No recognisable code column, so the codes are numbered from 1, and the middle column is
        // left for the dialog to map.
        const QString file = writeFile(u"a.csv"_s, "会社名,備考,メール\n甲,x,a@x.jp\n"_ba);
        f().page();
        bool seen = false;
        // A zero timer fires only once the event loop runs, which here is inside the blocking
        // importFromCsv while the column dialog waits, so the lambda finds the dialog open.
        QTimer::singleShot(0, this, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ImportColumnsDialog *>(top);
                if (!dialog || !dialog->isVisible())
                    continue;
                seen = true;
                // Checked while the dialog is still up, so nothing may have been written before
                // the columns are confirmed.
                QVERIFY(AddressBookStore(f().data).allContactsBrief().empty());
                auto *box = dialog->findChild<QComboBox *>(u"ImportColumn2"_s);
                // The second column is set by its visible item text, and clicking the read button
                // is what continues the import.
                box->setCurrentIndex(box->findText(u"担当Ⅰ"_s));
                QTest::mouseClick(dialog->findChild<QPushButton *>(u"ImportRead"_s), Qt::LeftButton);
            }
        });
        f().page().importFromCsv(file);
        QVERIFY(seen);
        const auto stored = AddressBookStore(f().data).contactByCode(u"000001"_s);
        QVERIFY(stored);
        QCOMPARE(stored->tan1, u"x"_s);
        QCOMPARE(stored->mail, u"a@x.jp"_s);
    }

    // A vCard file goes without the column step; its items are named when not read.
    void vCardFileImportsEachCard()
    {
        const QString file = QStringLiteral(EMAIL_TEST_DATA_DIR) + u"/addressbook/import/phone-v3-v4.vcf"_s;
        // Any call to the chooser aborts the run, which proves that a vCard file skips the column
        // step.
        f().page().setColumnChooser([](const QString &, ImportColumns &, const QList<QStringList> &) {
            qFatal("no column step for a vCard");
            // Never reached; it only satisfies the callback's bool return type.
            return false;
        });
        f().page().importFromCsv(file);
        QCOMPARE(storedContacts(), (QStringList{u"000001:株式会社甲商事"_s, u"000002:有限会社乙工業"_s}));
        const auto first = AddressBookStore(f().data).contactByCode(u"000001"_s);
        QCOMPARE(first->com2, u"営業部"_s);
        QCOMPARE(first->yomi, u"ｶﾌﾞｼｷｶﾞｲｼｬｺｳｼｮｳｼﾞ"_s);
        // The postal code is stored as digits only.
        QCOMPARE(first->ubi, u"1040061"_s);
        QCOMPARE(first->tan1, u"山田 太郎"_s);
        QCOMPARE(first->ktel, u"090-1111-2222"_s);
        const QStringList notices = f().dialogs.texts(u"notice"_s);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(u"読み込んだ件数：2 件"_s), qPrintable(notices[0]));
        // Card properties with no matching field are listed by name in the notice.
        QVERIFY2(notices[0].contains(u"読まなかった項目：NOTE、BDAY、URL"_s), qPrintable(notices[0]));
    }

    // --- files as offices have them: workbooks, odd files, broken text

    // The workbook LibreOffice wrote: the sheet is chosen, the column step sees the cells as shown.
    void excelWorkbookGoesThroughTheColumnStep_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("postalCode");
        // The postal code cell of the legacy workbook comes back without its leading zero, so each
        // row carries the value the column step is expected to show.
        QTest::newRow("xlsx") << u"libreoffice-30.xlsx"_s << u"0600001"_s;
        QTest::newRow("xls") << u"libreoffice-30.xls"_s << u"600001"_s;
    }
    void excelWorkbookGoesThroughTheColumnStep()
    {
        QFETCH(QString, file);
        QFETCH(QString, postalCode);
        acceptColumns();
        // The queued text picks the sheet by name, which the sheet question, naming two sheets,
        // asks for first.
        f().dialogs.textAnswers.enqueue(u"顧客"_s);
        f().page().importFromCsv(QStringLiteral(EMAIL_TEST_DATA_DIR) + u"/addressbook/import/"_s + file);
        const QStringList chosen = f().dialogs.texts(u"choose"_s);
        QCOMPARE(chosen.size(), 1);
        QVERIFY2(chosen[0].contains(u"シートが 2 枚"_s), qPrintable(chosen[0]));
        // The import-done notice is the last thing shown, so no warning or error follows it.
        QCOMPARE(f().dialogs.shown.last().kind, u"notice"_s);
        QCOMPARE(columnSteps.size(), 1);
        QCOMPARE(columnSteps[0].headings().value(1), u"会社名"_s);
        QCOMPARE(columnSteps[0].field(0), ImportField::Code);
        QCOMPARE(columnSteps[0].field(3), ImportField::Mail);
        QCOMPARE(columnSteps[0].field(4), ImportField::Postal);
        // The column step is shown five sample rows, checked here on the first six cells of the
        // first.
        QCOMPARE(columnRows[0].size(), 5);
        QCOMPARE(columnRows[0][0].mid(0, 6), (QStringList{u"000001"_s, u"有限会社﨑山工業1"_s, u"山田 太郎1"_s,
                                                          u"user1@example.jp"_s, postalCode, u"2026/04/02"_s}));
        const auto all = AddressBookStore(f().data).allContactsBrief();
        QCOMPARE(int(all.size()), 30);
        const auto first = AddressBookStore(f().data).contactByCode(u"000001"_s);
        QCOMPARE(first->com1, u"有限会社﨑山工業1"_s);
        QCOMPARE(first->mail, u"user1@example.jp"_s);
        QCOMPARE(first->ubi, postalCode);
        // Contact 000007 has an empty contact-person cell, which is stored as empty.
        QCOMPARE(AddressBookStore(f().data).contactByCode(u"000007"_s)->tan1, QString());
        QCOMPARE(AddressBookStore(f().data).contactByCode(u"000030"_s)->com1, u"株式会社髙橋商事30"_s);
        // The workbook's グループ column fills the groups.
        QCOMPARE(columnSteps[0].field(8), ImportField::Group);
        // Thirteen contacts each fall into groups 01 and 02, filled from the workbook's group
        // column.
        QCOMPARE(AddressBookStore(f().data).contactsInGroup(u"01"_s).size(), size_t(13));
        QCOMPARE(AddressBookStore(f().data).contactsInGroup(u"02"_s).size(), size_t(13));
        const QString notice = f().dialogs.texts(u"notice"_s).value(0);
        QVERIFY2(notice.contains(u"読み込んだ件数：30 件"_s), qPrintable(notice));
        // Three workbook columns map to no field and are listed in the notice.
        QVERIFY2(notice.contains(u"読まなかった列：登録日、売上、備考"_s), qPrintable(notice));
    }

    void cancellingTheSheetChoiceReadsNothing()
    {
        acceptColumns();
        // An empty text answer cancels the sheet choice, which ends the import before the column
        // step, with no error.
        f().dialogs.textAnswers.enqueue(QString());
        f().page().importFromCsv(QStringLiteral(EMAIL_TEST_DATA_DIR) + u"/addressbook/import/libreoffice-30.xlsx"_s);
        QVERIFY(columnSteps.isEmpty());
        QVERIFY(storedContacts().isEmpty());
        QVERIFY(f().dialogs.texts(u"error"_s).isEmpty());
    }

    // Files that are no table say what they are and what to do; the book stays as it was.
    void aFileThatIsNoTableSaysWhatItIs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("what");
        // Each row gives the bytes of a non-table file and the kind its error must name.
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10", 20) << u"PNG 画像"_s;
        QTest::newRow("binary") << QByteArray("\x01\x02\0\x03garbage\0\0\xFF\xFE\xFD", 16) << u"バイナリ"_s;
    }
    void aFileThatIsNoTableSaysWhatItIs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, what);
        f().addContact(u"000009"_s, u"旧"_s);
        acceptColumns();
        // The .csv name does not help such a file, and the error message names the file and what
        // it actually is.
        f().page().importFromCsv(writeFile(u"顧客.csv"_s, bytes));
        QVERIFY(columnSteps.isEmpty());
        const QStringList errors = f().dialogs.texts(u"error"_s);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(u"「顧客.csv」は"_s) && errors[0].contains(what), qPrintable(errors[0]));
        QVERIFY2(errors[0].contains(u"CSV（カンマ区切り）か Excel ブック"_s), qPrintable(errors[0]));
        // The existing contact survives, so a rejected file is refused before the book is touched.
        QCOMPARE(storedContacts(), QStringList{u"000009:旧"_s});
    }

    // An open quote at data row 3 of 5: that row is named, rows 4 and 5 are read.
    void aBrokenQuoteLosesOnlyItsOwnRow()
    {
        const QString file = writeFile(
            u"a.csv"_s, "コード,会社名,メール\n1,甲,a@x.jp\n2,乙,b@x.jp\n3,\"丙,c@x.jp\n4,丁,d@x.jp\n5,戊,e@x.jp\n"_ba);
        acceptColumns();
        f().page().importFromCsv(file);
        // Only code 3 is lost; the rows after the broken one are still read.
        QCOMPARE(storedContacts(), (QStringList{u"000001:甲"_s, u"000002:乙"_s, u"000004:丁"_s, u"000005:戊"_s}));
        const QString notice = f().dialogs.texts(u"notice"_s).value(0);
        QVERIFY2(notice.contains(u"読まなかった行：1 件"_s), qPrintable(notice));
        QVERIFY2(notice.contains(u"4行目：引用符「\"」が閉じていません"_s), qPrintable(notice));
    }

    // abook writes no heading row: the first row is offered as data, its columns named 列1, 列2….
    void aFileWithoutHeadingsIsOfferedAsData()
    {
        const QString file = writeFile(u"abook.csv"_s, "山田商店,yamada@x.jp\n鈴木工業,suzuki@x.jp\n"_ba);
        // The first column holds company names that no guess maps, so it is mapped by hand, while
        // the address column is left to the guess.
        acceptColumns([](ImportColumns &columns) { columns.setField(0, ImportField::Company1); });
        f().page().importFromCsv(file);
        const QStringList asked = f().dialogs.texts(u"yesnocancel"_s);
        QCOMPARE(asked.size(), 1);
        // The yes/no/cancel question quotes the first row so the choice of reading it as data can
        // be made from its contents.
        QVERIFY2(asked[0].contains(u"1行目もデータとして読む"_s) && asked[0].contains(u"山田商店、yamada@x.jp"_s),
                 qPrintable(asked[0]));
        QCOMPARE(columnSteps.first().headings(), (QStringList{u"列1"_s, u"列2"_s}));
        QCOMPARE(columnSteps.first().field(1), ImportField::Mail); // a column of addresses shows itself
        QCOMPARE(storedContacts(), (QStringList{u"000001:山田商店"_s, u"000002:鈴木工業"_s}));
        QCOMPARE(AddressBookStore(f().data).contactByCode(u"000001"_s)->mail, u"yamada@x.jp"_s);
    }

    // Excel's 「Unicode テキスト」: UTF-16LE with a mark, TAB-separated.
    void excelUnicodeTextIsRead()
    {
        // A little-endian UTF-16 file with a leading byte-order mark and tab separators, so the
        // comma inside the company name is plain text and not a separator.
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        const QString file =
            writeFile(u"顧客.txt"_s, utf16.encode(u"コード\t会社名\tメール\r\n1\t株式会社髙橋, 本店\ta@x.jp\r\n"_s));
        acceptColumns();
        f().page().importFromCsv(file);
        QCOMPARE(storedContacts(), QStringList{u"000001:株式会社髙橋, 本店"_s});
    }

    // A card's second phone and mail are listed, a card without its end is a warning, and the name
    // comes from N, family name first.
    void vCardNotesWhatItCouldNotPlace()
    {
        const QString file =
            writeFile(u"k.vcf"_s, u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:太郎 山田\r\nN:山田;太郎;;;\r\nORG:甲商事\r\n"
                                  "TEL;TYPE=WORK:03-1111-2222\r\nTEL;TYPE=WORK:03-1111-3333\r\n"
                                  "EMAIL:a@kou.jp\r\nEMAIL:b@kou.jp\r\nEND:VCARD\r\n"
                                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:鈴木 花子\r\nORG:乙工業\r\n"_s.toUtf8());
        f().page().importFromCsv(file);
        QCOMPARE(storedContacts(), (QStringList{u"000001:甲商事"_s, u"000002:乙工業"_s}));
        // The contact person comes from N as family name then given name, not from FN, which has
        // them in the other order.
        QCOMPARE(AddressBookStore(f().data).contactByCode(u"000001"_s)->tan1, u"山田 太郎"_s);
        const QString notice = f().dialogs.texts(u"notice"_s).value(0);
        // Extra values are noted against the card's first line, with the phone and the mail that
        // found no field.
        QVERIFY2(notice.contains(u"1行目：入れる欄がないため読まなかった項目：電話 03-1111-3333、メール b@kou.jp"_s),
                 qPrintable(notice));
        QVERIFY2(notice.contains(u"11行目：カードの終わり（END:VCARD）がありません"_s), qPrintable(notice));
    }

    // The file is read through the runner: on its worker thread, or stopped by 中止 midway.
    void theFileIsReadThroughTheRunner_data()
    {
        QTest::addColumn<bool>("worker");
        QTest::addColumn<int>("cancelAfter");
        QTest::newRow("worker thread") << true << -1;
        QTest::newRow("中止 while reading") << false << 2;
    }
    void theFileIsReadThroughTheRunner()
    {
        QFETCH(bool, worker);
        QFETCH(int, cancelAfter);
        QByteArray bytes = "コード,会社名\n"_ba;
        // Twenty thousand rows are enough for the reader to send several progress reports before
        // it ends.
        for (int i = 1; i <= 20000; ++i)
            bytes += QByteArray::number(i) + ",甲\n";
        const QString file = writeFile(u"many.csv"_s, bytes);
        JobRunner runner;
        // The worker row runs asynchronously; the cancel row runs on the calling thread, with a
        // state that cancels after two reports.
        runner.setSynchronous(!worker);
        auto state = std::make_shared<ProgressState>();
        state->cancelAfterReports(cancelAfter);
        // The state is handed to the runner only for the synchronous run; the worker run gets no
        // cancel.
        if (!worker)
            runner.setNextState(state);
        // The page reads through this runner for the rest of the test; the pointer is to a local,
        // so it must not be used after the test returns.
        f().context.runner = &runner;
        acceptColumns();
        f().page().importFromCsv(file);
        if (worker) {
            // The worker run must still store every row before importFromCsv returns.
            QCOMPARE(int(AddressBookStore(f().data).allContactsBrief().size()), 20000);
            return;
        }
        // At least the two reports had to come in before the cancel took effect, and by then
        // nothing had reached the column step or the book.
        QVERIFY(state->snapshot().reports >= 2);
        QVERIFY(columnSteps.isEmpty());
        QVERIFY(storedContacts().isEmpty());
        QCOMPARE(shownOfType(Dialogs::Type::Information),
                 QStringList{u"ファイルの読込みを中止しました。連絡先は変わっていません。"_s});
    }

    void failureMidwayLeavesTheBookAsItWas()
    {
        f().addContact(u"000009"_s, u"旧"_s);
        // Three customers with no mail, so every row would be imported if nothing failed.
        writeSiblingDatabase(siblingFile(),
                             {{u"000001"_s, u"甲"_s, QString()}, {u"000002"_s, u"乙"_s, QString()}, {u"000003"_s, u"丙"_s, QString()}});
        // A write that the database refuses on the second row.
        {
            // A separate connection to the fixture's own database installs a trigger that aborts
            // any insert of code 000002, making the second row fail partway through.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"saboteur"_s);
            db.setDatabaseName(f().data.databaseFile());
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(u"CREATE TRIGGER refuse BEFORE INSERT ON ADRESS WHEN NEW.Tcode = '000002' "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
            db.close();
        }
        // Removed only after the block has destroyed its QSqlDatabase handle, as with the writer
        // in writeSiblingDatabase.
        QSqlDatabase::removeDatabase(u"saboteur"_s);
        f().page();
        f().dialogs.answers.enqueue(true); // replace
        f().page().importFromSibling();
        // The book holds only the old contact: the replace is undone even though the first row
        // went in and the old contact had already been removed.
        QCOMPARE(storedContacts(), QStringList{u"000009:旧"_s});
        const QStringList errors = f().dialogs.texts(u"error"_s);
        QCOMPARE(errors.size(), 1);
        // The single error names the refused code and says the book is as it was before the
        // import; no import-done notice follows.
        QVERIFY2(errors[0].contains(u"000002"_s) && errors[0].contains(u"読込む前のまま"_s), qPrintable(errors[0]));
        QVERIFY(f().dialogs.texts(u"notice"_s).isEmpty());
    }
};

// Creates the QApplication that the widget tests need and runs every private slot in order.
QTEST_MAIN(TestContactImport)
#include "tst_contactimport.moc"
