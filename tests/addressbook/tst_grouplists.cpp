/*
 * Tests for GroupLists, which turns the 15 group names and 20 team names into selector, pick-list
 * and name lists. The names come either straight from fromNames or from a Settings INI file
 * through fromSettings. Further tests check that teamNumberOf reads a team number from selector
 * text, and that numberOf returns its leading characters.
 */
#include "GroupLists.h"
#include "SecretStore.h"
#include "Settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestGroupLists : public QObject
{
    Q_OBJECT
private slots:
    void listsLeaveBlankNamesOut()
    {
        // Slot i is shown under the two-digit number i+1, so groups[14] appears as "15" and
        // teams[19] appears as "20".
        QStringList groups(15);
        groups[0] = u"本社"_s;
        groups[1] = u"   "_s;
        groups[2] = u"\u3000"_s; // a full-width blank is blank too
        groups[14] = u"支店"_s;
        QStringList teams(20);
        teams[1] = u"営業"_s;
        teams[19] = u"総務"_s;
        const GroupLists lists = GroupLists::fromNames(groups, teams);
        // The group selector wraps the named groups in the fixed "00" and "99" items. Blank names,
        // half-width or full-width, drop out of every group list.
        QCOMPARE(lists.groupSelector,
                 (QStringList{u"00 設定なし"_s, u"01 本社"_s, u"15 支店"_s, u"99 全てのデータ"_s}));
        QCOMPARE(lists.groupItems, (QStringList{u"01 本社"_s, u"15 支店"_s}));
        QCOMPARE(lists.groupNames, (QStringList{u"本社"_s, u"支店"_s}));
        QCOMPARE(lists.teamItems, (QStringList{u"02 営業"_s, u"20 総務"_s}));
        // teamSelector keeps all 20 slots, and an unnamed slot is its number plus a blank ("01 ").
        // teamItems holds named teams only.
        QCOMPARE(lists.teamSelector.size(), 20);
        QCOMPARE(lists.teamSelector.first(), u"01 "_s);
        QCOMPARE(lists.teamSelector.at(1), u"02 営業"_s);
        QCOMPARE(lists.teamSelector.last(), u"20 総務"_s);
    }

    void noNamesLeaveOnlyTheFixedItems()
    {
        const GroupLists lists = GroupLists::fromNames({}, {});
        // With no names at all, only the two fixed group items remain, and the team selector still
        // has its 20 numbered slots.
        QCOMPARE(lists.groupSelector, (QStringList{u"00 設定なし"_s, u"99 全てのデータ"_s}));
        QVERIFY(lists.groupItems.isEmpty());
        QVERIFY(lists.groupNames.isEmpty());
        QVERIFY(lists.teamItems.isEmpty());
        QCOMPARE(lists.teamSelector.size(), 20);
    }

    void namesComeFromTheSettingsFile()
    {
        QTemporaryDir dir;
        MemorySecretStore secrets;
        Settings settings(&secrets);
        // Names are stored under "GR" or "Tm" plus a two-digit number. The stored "  営業部  " is
        // expected back trimmed.
        settings.setIniFileName(dir.filePath(u"FKANSET.INI"_s));
        settings.writeString(u"GR03"_s, u"  営業部  "_s);
        settings.writeString(u"Tm07"_s, u"チームA"_s);
        const GroupLists lists = GroupLists::fromSettings(settings);
        QCOMPARE(lists.groupItems, QStringList{u"03 営業部"_s});
        QCOMPARE(lists.teamItems, QStringList{u"07 チームA"_s});
    }

    void teamNumber_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<int>("number"); // 0: not a team number
        // Only text starting with two ASCII digits from 01 to 20 gives a number, and anything
        // after them is ignored. "00", "21", a single digit, a leading blank, letters, full-width
        // digits and an empty string all give no value, compared here as 0.
        QTest::newRow("first") << u"01 営業"_s << 1;
        QTest::newRow("last") << u"20 "_s << 20;
        QTest::newRow("bare number") << u"07"_s << 7;
        QTest::newRow("zero") << u"00 設定なし"_s << 0;
        QTest::newRow("past the last") << u"21"_s << 0;
        QTest::newRow("one digit") << u"1"_s << 0;
        QTest::newRow("blank and digit") << u" 1"_s << 0;
        QTest::newRow("letters") << u"ab"_s << 0;
        QTest::newRow("full-width digits") << u"０１"_s << 0;
        QTest::newRow("empty") << QString() << 0;
    }
    void teamNumber()
    {
        QFETCH(QString, selector);
        QFETCH(int, number);
        QCOMPARE(GroupLists::teamNumberOf(selector).value_or(0), number);
    }

    void numberIsTheFirstTwoCharacters()
    {
        // numberOf takes up to two characters without checking them, so "1" stays "1".
        QCOMPARE(GroupLists::numberOf(u"05 大阪"_s), u"05"_s);
        QCOMPARE(GroupLists::numberOf(u"1"_s), u"1"_s);
    }
};

QTEST_GUILESS_MAIN(TestGroupLists)
#include "tst_grouplists.moc"
