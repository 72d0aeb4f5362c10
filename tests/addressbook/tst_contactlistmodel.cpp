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
        model.setContacts({{u"000001"_s, u"\u3000山田商事\u3000"_s, u" 山田 "_s, u"01"_s},
                           {u"000002"_s, QString(), QString(), QString()}});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0).data().toString(), u"000001 山田商事  山田 "_s);
        QCOMPARE(model.index(1).data().toString(), u"000002  "_s);
        QCOMPARE(model.codeAt(1), u"000002"_s);
        QCOMPARE(model.codeAt(2), QString());
        model.setContacts({});
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestContactListModel)
#include "tst_contactlistmodel.moc"
