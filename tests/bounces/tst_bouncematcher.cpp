#include "AddressBookStore.h"
#include "BounceMatcher.h"
#include "BounceParser.h"
#include "Database.h"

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
        const OpenResult opened = m_data.open(m_dir.path(), Database::JournalMode::Wal);
        QVERIFY2(opened.ok, qPrintable(opened.message));
        for (const ContactRecord &record :
             {contact(u"000001"_s, u"山田商店"_s, u"yamada@example.ne.jp"_s),
              contact(u"000002"_s, u"佐藤工務店"_s, u"sato.no.such@gmail.com"_s),
              contact(u"000003"_s, u"鈴木設計"_s, u"suzuki@example.co.jp"_s),
              contact(u"000004"_s, u"伊藤印刷"_s, u"ito-new@example.org"_s),
              contact(u"000005"_s, u"田中事務所"_s, u"info@tanaka.example.jp; tanaka@example.ne.jp"_s),
              contact(u"000006"_s, u"小林"_s, QString())})
            QVERIFY(AddressBookStore(m_data).insertContact(record).ok);

        std::vector<BounceReport> reports;
        for (const QString &name : {u"postfix-mailbox-full.eml"_s, u"gmail-unknown-user.eml"_s, u"jp-delay-utf8.eml"_s,
                                    u"exim-failed-recipients.eml"_s, u"jp-provider-iso2022jp.eml"_s,
                                    u"qmail-failure.eml"_s, u"gmail-unknown-user.eml"_s})
            reports.push_back(fixtureReport(name));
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
        QTest::newRow("by Message-ID") << u"permanent"_s << u"000004"_s << u"伊藤印刷"_s << u"ito@example.org"_s
                                       << u"5.2.2"_s << u"メールボックスがいっぱいです"_s << true;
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
        QCOMPARE(m_matches.unmatched.size(), size_t(1));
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
