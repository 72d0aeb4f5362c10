/*
 * Checks MessageContents' widget-free rules with plain values. check decides whether an entry may
 * be saved, record turns an entry into a stored row, and itemWithNumber finds a combo item by its
 * leading number. Each data row is a worked case, so the rules can be read off the rows.
 */
#include "MessageContents.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestMessageContents : public QObject
{
    Q_OBJECT

private slots:
    // BothAssociations comes only from an entry that is editable and otherwise complete. The same
    // group and team with editable false gives Incomplete, as do a missing number and a text of
    // only a line break, a tab and a full-width space. A title of one space still passes.
    void check_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<int>("refusal");
        using R = MessageContents::Refusal;
        QTest::newRow("group") << u"001"_s << u"題"_s << u"07 営業"_s << QString() << u"本文"_s << true << int(R::None);
        QTest::newRow("team") << u"001"_s << u"題"_s << QString() << u"03"_s << u"本文"_s << true << int(R::None);
        QTest::newRow("both") << u"001"_s << u"題"_s << u"07 営業"_s << u"03"_s << u"本文"_s << true
                              << int(R::BothAssociations);
        QTest::newRow("neither") << u"001"_s << u"題"_s << QString() << QString() << u"本文"_s << true
                                 << int(R::Incomplete);
        QTest::newRow("both but not editable")
            << u"001"_s << u"題"_s << u"07"_s << u"03"_s << u"本文"_s << false << int(R::Incomplete);
        QTest::newRow("no number") << QString() << u"題"_s << u"07"_s << QString() << u"本文"_s << true
                                   << int(R::Incomplete);
        QTest::newRow("blank title counts")
            << u"001"_s << u" "_s << u"07"_s << QString() << u"本文"_s << true << int(R::None);
        QTest::newRow("blank text") << u"001"_s << u"題"_s << u"07"_s << QString() << u"\n\t　"_s << true
                                    << int(R::Incomplete);
    }
    void check()
    {
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(QString, group);
        QFETCH(QString, team);
        QFETCH(QString, text);
        QFETCH(bool, editable);
        QFETCH(int, refusal);
        const ContentEntry entry{code, title, group, team, text, editable};
        QCOMPARE(int(MessageContents::check(entry)), refusal);
    }

    // record keeps the title as typed, spaces included, and cuts the group entry "07 営業" down to
    // its number 07.
    void recordTakesTheAssociationNumbers()
    {
        const ContentEntry entry{u"012"_s, u" 題 "_s, u"07 営業"_s, QString(), u"本文"_s, true};
        QCOMPARE(MessageContents::record(entry), (ContentRecord{u"012"_s, u" 題 "_s, u"07"_s, QString(), u"本文"_s}));
    }

    // A number with trailing characters still matches: 07x finds "07 営業" at index 1. An absent
    // number 05 and an empty number both give -1.
    void itemWithNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("index");
        QTest::newRow("07") << u"07"_s << 1;
        QTest::newRow("07 with more") << u"07x"_s << 1;
        QTest::newRow("absent") << u"05"_s << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void itemWithNumber()
    {
        QFETCH(QString, number);
        QFETCH(int, index);
        QCOMPARE(MessageContents::itemWithNumber({u"01 本社"_s, u"07 営業"_s}, number), index);
    }
};

QTEST_GUILESS_MAIN(TestMessageContents)
#include "tst_messagecontents.moc"
