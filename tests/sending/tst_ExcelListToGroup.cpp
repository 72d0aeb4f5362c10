// The office's month from end to end: an Excel list of 800 customers with a group column goes into the
// address book, a notice with merge fields goes to that group with each copy carrying its own customer,
// and next month's list without the group column replaces the book and keeps the group.
#include "ContactsPage.h"
#include "ImportColumns.h"
#include "JapaneseText.h"
#include "SendFixture.h"

#include <QJsonObject>
#include <QProcess>
#include <QPushButton>

namespace {

constexpr int inGroup = 800;
constexpr int others = 5;

// An .xlsx written by openpyxl, as an office's spreadsheet: codes as text, one person missing in every
// hundred, the group by its name (得意先, group 01) and for the last five by its code.
bool writeCustomerList(const QString &file, bool withGroups)
{
    const QString script = uR"(
import sys, openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "顧客一覧"
with_groups = sys.argv[2] == "1"
sheet.append(["コード", "会社名", "担当者", "メールアドレス"] + (["グループ"] if with_groups else []))
for i in range(1, %1 + %2 + 1):
    row = ["%06d" % i, "株式会社ミナト%d" % i, "" if i % 100 == 0 else "佐藤 %d" % i, "c%d@example.jp" % i]
    if with_groups:
        row.append("得意先" if i <= %1 else "03")
    sheet.append(row)
book.save(sys.argv[1])
)"_s.arg(inGroup)
                               .arg(others);
    QProcess python;
    python.start(u"/usr/bin/python3"_s, {u"-c"_s, script, file, withGroups ? u"1"_s : u"0"_s});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

} // namespace

class ExcelListToGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(SmtpPeer::makeCertificate()); }
    void eightHundredCustomersFromExcelToTheirGroupAndBack();
};

void ExcelListToGroupTest::eightHundredCustomersFromExcelToTheirGroupAndBack()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    Clock::setFakeWaits(true);
    const QString list = f.dir.filePath(u"顧客一覧.xlsx"_s);
    QVERIFY(writeCustomerList(list, true));

    ContactsPage contacts(f.context);
    contacts.loadSettings(f.settings);
    contacts.refreshGroupLists();
    contacts.enter();
    QList<ImportColumns> steps;
    contacts.setColumnChooser([&](const QString &, ImportColumns &columns, const QList<QStringList> &) {
        steps << columns;
        return true;
    });
    contacts.importFromCsv(list);
    QCOMPARE(steps.size(), 1);
    QCOMPARE(steps[0].field(0), ImportField::Code);
    QCOMPARE(steps[0].field(1), ImportField::Company1);
    QCOMPARE(steps[0].field(3), ImportField::Mail);
    QCOMPARE(steps[0].field(4), ImportField::Group);
    AddressBookStore book(f.data);
    QCOMPARE(book.countContacts(), inGroup + others);
    QCOMPARE(int(book.contactsInGroup(u"01"_s).size()), inGroup);
    QCOMPARE(int(book.contactsInGroup(u"03"_s).size()), others);

    // A stored message for the group, with fields in its title (the subject) and its body.
    f.addContent(u"001"_s, u"【{会社名}】新製品のご案内"_s,
                 u"{会社名}\n{担当者}{敬称}\n\nいつもお世話になっております。\n新製品のご案内です。"_s, u"01"_s);
    f.page();
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"【{会社名}】新製品のご案内"_s);
    f.click(u"Button5"_s);
    const QString question = f.dialogs.texts(u"yesno"_s).value(0);
    QVERIFY2(question.startsWith(u"グループ「01 得意先」の 800 件に"_s), qPrintable(question));
    QVERIFY2(question.contains(u"担当者が空の宛先 8 件（敬称は「御中」）"_s), qPrintable(question));

    const QList<QJsonObject> messages = f.peer.messages();
    QCOMPARE(messages.size(), inGroup);
    QSet<int> reached;
    for (const QJsonObject &message : messages) {
        const QString to = message.value(u"rcpt_tos"_s).toArray().at(0).toString();
        const int i = to.section(u'@', 0, 0).mid(1).toInt();
        QVERIFY2(i >= 1 && i <= inGroup && !reached.contains(i), qPrintable(to));
        reached.insert(i);
        const QString company = u"株式会社ミナト%1"_s.arg(i);
        const QString person = i % 100 == 0 ? u"御中"_s : u"佐藤 %1様"_s.arg(i);
        QCOMPARE(subjectOf(message), jisSafeText(u"【%1】新製品のご案内"_s.arg(company)));
        const QString body = bodyOf(message);
        QVERIFY2(body.startsWith(company + u'\n' + person + u"\n\nいつもお世話になっております。\n新製品のご案内です。"_s),
                 qPrintable(to + u": "_s + body));
    }
    QCOMPARE(reached.size(), inGroup);

    // Next month's list has no group column: "New" replaces the book and every customer keeps its group.
    const QString nextMonth = f.dir.filePath(u"顧客一覧-翌月.xlsx"_s);
    QVERIFY(writeCustomerList(nextMonth, false));
    f.dialogs.shown.clear();
    contacts.importFromCsv(nextMonth);
    const QString shown = f.dialogs.texts().join(u'|');
    QVERIFY2(shown.contains(u"今の 805 件を削除して、ファイルの 805 件を読み込みます。宜しいですか？\n"
                            "グループとチームは、コードが同じ連絡先（なければメールアドレスが同じ連絡先）に引き継ぎます。"_s),
             qPrintable(shown));
    QVERIFY2(shown.contains(u"グループとチームを引き継いだ連絡先：805 件"_s), qPrintable(shown));
    QCOMPARE(book.countContacts(), inGroup + others);
    QCOMPARE(int(book.contactsInGroup(u"01"_s).size()), inGroup);
    QCOMPARE(int(book.contactsInGroup(u"03"_s).size()), others);
}

QTEST_MAIN(ExcelListToGroupTest)
#include "tst_ExcelListToGroup.moc"
