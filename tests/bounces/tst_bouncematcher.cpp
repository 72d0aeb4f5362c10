#include "AddressBookStore.h"
#include "BounceCheck.h"
#include "BounceMatcher.h"
#include "BounceParser.h"
#include "Database.h"
#include "HistoryStore.h"
#include "PgServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

BounceReport fixtureReport(const QString &name)
{
    QFile file(QStringLiteral(EMAIL_TEST_DATA_DIR "/bounces/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return BounceParser::parse(file.readAll());
}

ContactRecord contact(const QString &code, const QString &name, const QString &mail)
{
    ContactRecord record;
    record.tcode = code;
    record.com1 = name;
    record.mail = mail;
    return record;
}

// The history's record of a copy sent to a contact, with the copy's Message-ID.
HistoryRecord sentCopy(const QString &code, const QString &messageId)
{
    HistoryRecord record;
    record.daytime = u"202612010900"_s;
    record.soday = u"2026/12/01"_s;
    record.sotime = u"09:00"_s;
    record.scode = code;
    record.sonai = u"12月のお知らせ"_s;
    record.messageId = messageId;
    return record;
}

// A notice of a copy sent to copyTo that failed at another address (a forward kept by the customer's
// provider): only the Message-ID and the copy's To lead back to the contact.
BounceReport forwardedReport(const QString &failed, const QString &copyTo, const QString &messageId)
{
    BounceReport report;
    report.isBounce = true;
    report.standard = true;
    report.originalMessageId = messageId;
    report.copyRecipients = {copyTo};
    report.noticeId = u"fwd."_s + messageId;
    report.recipients.push_back(
        {failed, u"5.1.1"_s, u"550 5.1.1 user unknown"_s, BounceParser::statusMeaning(u"5.1.1"_s), true});
    return report;
}

std::vector<FoundNotice> found(const std::vector<BounceReport> &reports)
{
    std::vector<FoundNotice> notices;
    for (const BounceReport &report : reports)
        notices.push_back({QString::number(notices.size() + 1), report});
    return notices;
}

// Each row of the check's list as "contact|address|kind".
QStringList listed(const BounceCheck &check)
{
    QStringList rows;
    for (const BounceRow &row : check.rows())
        rows << (row.matched ? row.match.contactCode : u"-"_s) + u'|' + row.match.address + u'|' +
                    BounceListModel::kindText(row);
    return rows;
}

} // namespace

class TestBounceMatcher : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    Database m_data;
    BounceMatches m_matches;

    const std::vector<BounceMatch> &list(const QString &kind) const
    {
        return kind == u"permanent"_s   ? m_matches.permanent
               : kind == u"temporary"_s ? m_matches.temporary
                                        : m_matches.unmatched;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        openTestData(m_data, m_dir.path());
        for (const ContactRecord &record :
             {contact(u"000001"_s, u"山田商店"_s, u"yamada@example.ne.jp"_s),
              contact(u"000002"_s, u"佐藤工務店"_s, u"sato.no.such@gmail.com"_s),
              contact(u"000003"_s, u"鈴木設計"_s, u"suzuki@example.co.jp"_s),
              contact(u"000004"_s, u"伊藤印刷"_s, u"ito-new@example.org"_s),
              contact(u"000005"_s, u"田中事務所"_s, u"info@tanaka.example.jp; tanaka@example.ne.jp"_s),
              contact(u"000006"_s, u"小林"_s, QString()),
              contact(u"000007"_s, u"神戸物産"_s, u"info@kobe.example.jp"_s),
              contact(u"000008"_s, u"渡辺商会"_s, u"watanabe@new.example.jp"_s)})
            QVERIFY(AddressBookStore(m_data).insertContact(record).ok);
        // The history of the copies: 000008's went to the address it had then (corrected since), 000007's to
        // the address it still has.
        QVERIFY(HistoryStore(m_data).insertHistory(sentCopy(u"000008"_s, u"run7.000120@office.example.jp"_s)).ok);
        QVERIFY(HistoryStore(m_data).insertHistory(sentCopy(u"000007"_s, u"run8.000007@office.example.jp"_s)).ok);

        std::vector<BounceReport> reports;
        for (const QString &name :
             {u"postfix-mailbox-full.eml"_s, u"gmail-unknown-user.eml"_s, u"jp-delay-utf8.eml"_s,
              u"exim-failed-recipients.eml"_s, u"jp-provider-iso2022jp.eml"_s, u"qmail-failure.eml"_s,
              u"gmail-unknown-user.eml"_s, u"exim-unrouteable-report.eml"_s})
            reports.push_back(fixtureReport(name));
        reports.push_back(forwardedReport(u"kobe.taro@isp.example.ne.jp"_s, u"info@kobe.example.jp"_s,
                                          u"run8.000007@office.example.jp"_s));
        // A later delay of an address that also failed for good is not listed as temporary.
        BounceReport delay;
        delay.isBounce = true;
        delay.recipients.push_back(
            {u"YAMADA@example.ne.jp"_s, u"4.2.2"_s, u"452 full"_s, BounceParser::statusMeaning(u"4.2.2"_s), false});
        reports.push_back(delay);
        // The run's record of which contact got the copy with this Message-ID (the address changed since).
        const QHash<QString, QString> sent = {{u"run7.000070@office.example.jp"_s, u"000004"_s}};
        m_matches = matchBounces(reports, m_data, sent);
        QVERIFY(m_matches.error.isEmpty());
    }

    void matches_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<bool>("byMessageId");
        QTest::newRow("address in other case")
            << u"permanent"_s << u"000001"_s << u"山田商店"_s << u"Yamada@Example.ne.jp"_s << u"5.2.2"_s
            << u"メールボックスがいっぱいです"_s << false;
        QTest::newRow("unknown user") << u"permanent"_s << u"000002"_s << u"佐藤工務店"_s << u"sato.no.such@gmail.com"_s
                                      << u"5.1.1"_s << u"宛先のメールアドレスがありません"_s << false;
        // The copy went to an address the contact no longer has: its notice belongs to no contact now.
        QTest::newRow("corrected contact, by the run's list")
            << u"unmatched"_s << QString() << QString() << u"ito@example.org"_s << u"5.2.2"_s
            << u"メールボックスがいっぱいです"_s << false;
        QTest::newRow("corrected contact, by the history")
            << u"unmatched"_s << QString() << QString() << u"watanabe@example.net"_s << u"5.1.0"_s
            << u"宛先のメールアドレスに問題があります"_s << false;
        // The copy went to the address the contact still has; the failure was at a forward of it.
        QTest::newRow("forwarded copy, by the history")
            << u"permanent"_s << u"000007"_s << u"神戸物産"_s << u"kobe.taro@isp.example.ne.jp"_s << u"5.1.1"_s
            << u"宛先のメールアドレスがありません"_s << true;
        QTest::newRow("second address of a contact")
            << u"permanent"_s << u"000005"_s << u"田中事務所"_s << u"tanaka@example.ne.jp"_s << u"5.1.1"_s
            << u"宛先のメールアドレスがありません"_s << false;
        QTest::newRow("temporary") << u"temporary"_s << u"000003"_s << u"鈴木設計"_s << u"suzuki@example.co.jp"_s
                                   << u"4.2.2"_s << u"メールボックスがいっぱいです"_s << false;
        QTest::newRow("no such contact") << u"unmatched"_s << QString() << QString() << u"kato@example.com"_s
                                         << u"5.1.1"_s << u"宛先のメールアドレスがありません"_s << false;
    }

    void matches()
    {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, status);
        QFETCH(QString, meaning);
        QFETCH(bool, byMessageId);
        const auto &rows = list(kind);
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const BounceMatch &match) {
            return match.address.compare(address, Qt::CaseInsensitive) == 0;
        });
        QVERIFY2(found != rows.end(), qPrintable(address));
        QCOMPARE(found->contactCode, code);
        QCOMPARE(found->contactName, name);
        QCOMPARE(found->address, address);
        QCOMPARE(found->status, status);
        QCOMPARE(found->meaning, meaning);
        QCOMPARE(found->byMessageId, byMessageId);
        QCOMPARE(found->permanent, kind != u"temporary"_s);
    }

    void oneRowPerContactAndAddress()
    {
        // Gmail's notice came twice; Yamada's delay is hidden by the permanent failure.
        QCOMPARE(m_matches.permanent.size(), size_t(4));
        QCOMPARE(m_matches.temporary.size(), size_t(1));
        QCOMPARE(m_matches.unmatched.size(), size_t(3));
    }

    // The check is idempotent: what was recorded is listed as such and never counted or marked again; a
    // notice that arrives later for the same contact is new.
    void aSecondCheckRecordsNothingNew()
    {
        QTemporaryDir dir;
        Database data;
        openTestData(data, dir.path());
        for (const ContactRecord &record : {contact(u"000001"_s, u"山田商店"_s, u"yamada@example.ne.jp"_s),
                                            contact(u"000002"_s, u"佐藤工務店"_s, u"sato.no.such@gmail.com"_s)})
            QVERIFY(AddressBookStore(data).insertContact(record).ok);
        const std::vector<FoundNotice> notices =
            found({fixtureReport(u"gmail-unknown-user.eml"_s), fixtureReport(u"postfix-mailbox-full.eml"_s),
                   fixtureReport(u"qmail-failure.eml"_s)});
        const QDate day(2026, 12, 13);

        BounceCheck first;
        QVERIFY(first.match(notices, data));
        QCOMPARE(first.contactsToMark(), (QStringList{u"000002"_s, u"000001"_s}));
        const BounceCheck::MarkResult marked = first.markPermanent(data, day);
        QVERIFY2(marked.error.isEmpty(), qPrintable(marked.error));
        QCOMPARE(marked.marked, 2);
        QVERIFY(first.contactsToMark().isEmpty());
        QVERIFY(AddressBookStore(data).contactByCode(u"000002"_s)->undeliverable);

        // The user clears a mark by hand; the same notices, still in the mailbox, are checked again.
        QVERIFY(AddressBookStore(data).clearUndeliverable(u"000001"_s));
        BounceCheck second;
        QVERIFY(second.match(notices, data));
        QVERIFY(second.contactsToMark().isEmpty());
        QCOMPARE(listed(second),
                 (QStringList{u"-|kato@example.com|不達（記録しません）"_s, u"000002|sato.no.such@gmail.com|記録済み"_s,
                              u"000001|Yamada@Example.ne.jp|記録済み"_s}));
        QCOMPARE(second.summary(), u"届かなかった連絡先 0 件（不達として記録できます）、一時的に届かなかったもの 0 件"
                                   u"（記録しません）、該当する連絡先なし 1 件、記録済み 2 件。"_s);
        QCOMPARE(second.markPermanent(data, day).marked, 0);
        QVERIFY(!AddressBookStore(data).contactByCode(u"000001"_s)->undeliverable);

        // A later notice of the same failure (another copy returned) is new, and hides the recorded row.
        BounceReport later = fixtureReport(u"gmail-unknown-user.eml"_s);
        later.noticeId = u"later.notice@mx.google.com"_s;
        std::vector<FoundNotice> withLater = notices;
        withLater.push_back({u"9"_s, later});
        BounceCheck third;
        QVERIFY(third.match(withLater, data));
        QCOMPARE(third.contactsToMark(), QStringList{u"000002"_s});
        QCOMPARE(listed(third),
                 (QStringList{u"000002|sato.no.such@gmail.com|不達"_s, u"-|kato@example.com|不達（記録しません）"_s,
                              u"000001|Yamada@Example.ne.jp|記録済み"_s}));
    }

    // An address corrected between the check and 「不達として記録」 is not marked: the mark is written only
    // while the contact's address still reads as it did when the notice was matched.
    void addressCorrectedBeforeRecordingIsNotMarked()
    {
        QTemporaryDir dir;
        Database data;
        openTestData(data, dir.path());
        for (const ContactRecord &record : {contact(u"000001"_s, u"山田商店"_s, u"yamada@example.ne.jp"_s),
                                            contact(u"000002"_s, u"佐藤工務店"_s, u"sato.no.such@gmail.com"_s)})
            QVERIFY(AddressBookStore(data).insertContact(record).ok);
        BounceCheck check;
        QVERIFY(check.match(
            found({fixtureReport(u"gmail-unknown-user.eml"_s), fixtureReport(u"postfix-mailbox-full.eml"_s)}), data));
        ContactRecord corrected = *AddressBookStore(data).contactByCode(u"000002"_s);
        corrected.mail = u"sato@example.jp"_s;
        QVERIFY(AddressBookStore(data).updateContact(corrected).ok);
        const BounceCheck::MarkResult result = check.markPermanent(data, QDate(2026, 12, 13));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.marked, 1);
        QCOMPARE(result.changed, 1);
        QVERIFY(!AddressBookStore(data).contactByCode(u"000002"_s)->undeliverable);
        QVERIFY(AddressBookStore(data).contactByCode(u"000001"_s)->undeliverable);
    }

    void unreadableAddressBookIsReported()
    {
        Database closed;
        const BounceMatches matches = matchBounces({fixtureReport(u"qmail-failure.eml"_s)}, closed);
        QVERIFY(matches.permanent.empty());
        QVERIFY2(matches.error.startsWith(u"住所録を読めなかったため"_s), qPrintable(matches.error));
    }
};

QTEST_GUILESS_MAIN(TestBounceMatcher)
#include "tst_bouncematcher.moc"
