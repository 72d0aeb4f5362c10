/*
 * Checks the text and roles that ContactListModel gives for fixed contact lists passed to
 * setContacts, with no database: the display line built from code, company and person, and the
 * mail, marks, warning and spoken roles worked out from the mail address and the opt-out and
 * undeliverable flags. Every case runs under QAbstractItemModelTester, which reports through
 * QtTest.
 */
#include "ContactListModel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace Qt::StringLiterals;

class TestContactListModel : public QObject
{
    Q_OBJECT
private slots:
    void linesTrimFullWidthBlanksOnly()
    {
        ContactListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Only the full-width blank U+3000 is trimmed from the ends; the ASCII blanks around the
        // person stay, so the joining space and the leading blank give two spaces before 山田.
        model.setContacts({{u"000001"_s, u"\u3000山田商事\u3000"_s, u" 山田 "_s, u"01"_s},
                           {u"000002"_s, QString(), QString(), QString()}});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0).data().toString(), u"000001 山田商事  山田 "_s);
        // An empty company and person still give both separators: the code followed by two spaces.
        QCOMPARE(model.index(1).data().toString(), u"000002  "_s);
        QCOMPARE(model.codeAt(1), u"000002"_s);
        // A row past the end gives an empty code rather than failing.
        QCOMPARE(model.codeAt(2), QString());
        model.setContacts({});
        QCOMPARE(model.rowCount(), 0);
    }

    void marksAndAddress_data()
    {
        QTest::addColumn<QString>("mail");
        QTest::addColumn<bool>("optOut");
        QTest::addColumn<bool>("undeliverable");
        QTest::addColumn<QString>("marks");
        QTest::addColumn<QString>("spoken");
        // Marks are joined by "・" in the order opt-out, undeliverable, then the address state; the
        // spoken text joins code and company, the address and the marks with "、", and it leaves
        // the address out when there is none.
        QTest::newRow("plain") << u"a@example.jp"_s << false << false << QString() << u"000001 会社、a@example.jp"_s;
        QTest::newRow("no address") << QString() << false << false << u"アドレスなし"_s
                                    << u"000001 会社、アドレスなし"_s;
        // An address of blanks only counts as no address, and it is not spoken.
        QTest::newRow("blank address") << u" "_s << false << false << u"アドレスなし"_s
                                       << u"000001 会社、アドレスなし"_s;
        // A malformed address is still spoken, followed by its mark.
        QTest::newRow("bad address") << u"tanaka@@example,,jp"_s << false << false << u"アドレス不正"_s
                                     << u"000001 会社、tanaka@@example,,jp、アドレス不正"_s;
        QTest::newRow("opted out") << u"a@example.jp"_s << true << false << u"配信停止"_s
                                   << u"000001 会社、a@example.jp、配信停止"_s;
        QTest::newRow("undeliverable") << u"a@example.jp"_s << false << true << u"不達"_s
                                       << u"000001 会社、a@example.jp、不達"_s;
        // Older carrier addresses are real mailboxes: marked, sent to, not a warning.
        QTest::newRow("two dots in a row") << u"taro..yamada@docomo.ne.jp"_s << false << false << u"旧形式"_s
                                           << u"000001 会社、taro..yamada@docomo.ne.jp、旧形式"_s;
        QTest::newRow("dot before @") << u"hanako.@ezweb.ne.jp"_s << false << false << u"旧形式"_s
                                      << u"000001 会社、hanako.@ezweb.ne.jp、旧形式"_s;
        // A leading dot counts as malformed, unlike doubled dots or a dot before the @.
        QTest::newRow("dot first is still bad") << u".hanako@ezweb.ne.jp"_s << false << false << u"アドレス不正"_s
                                                << u"000001 会社、.hanako@ezweb.ne.jp、アドレス不正"_s;
        QTest::newRow("opted out, old form") << u"taro..yamada@docomo.ne.jp"_s << true << false
                                             << u"配信停止・旧形式"_s
                                             << u"000001 会社、taro..yamada@docomo.ne.jp、配信停止・旧形式"_s;
        QTest::newRow("both, no address") << QString() << true << true << u"配信停止・不達・アドレスなし"_s
                                          << u"000001 会社、配信停止・不達・アドレスなし"_s;
    }
    void marksAndAddress()
    {
        QFETCH(QString, mail);
        QFETCH(bool, optOut);
        QFETCH(bool, undeliverable);
        QFETCH(QString, marks);
        QFETCH(QString, spoken);
        ContactListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setContacts({{u"000001"_s, u"会社"_s, QString(), QString(), mail, optOut, undeliverable}});
        const QModelIndex line = model.index(0);
        QCOMPARE(line.data().toString(), u"000001 会社 "_s); // the line itself stays as it was
        QCOMPARE(line.data(ContactListModel::MailRole).toString(), mail);
        QCOMPARE(line.data(ContactListModel::MarksRole).toString(), marks);
        // Every mark but 旧形式 means the run passes the contact over.
        QCOMPARE(line.data(ContactListModel::WarnRole).toBool(),
                 !QString(marks).remove(u"旧形式"_s).remove(u"・"_s).isEmpty());
        QCOMPARE(line.data(Qt::AccessibleTextRole).toString(), spoken);
    }
};

// Only the model is used, so no widgets and no QApplication are needed.
QTEST_GUILESS_MAIN(TestContactListModel)
#include "tst_contactlistmodel.moc"
