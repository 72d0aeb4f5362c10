/*
 * Runs MailboxBounceJob against a mail server that DovecotPeer starts, over IMAP and POP3 with
 * implicit TLS or STARTTLS, and checks both what the job finds and what it leaves on the server.
 * The peer starts once in initTestCase with one account per scenario, and each slot builds its
 * MailboxSettings from m_peer.settings for its own account. runJobHere runs a job on the calling
 * thread, optionally reporting into a ProgressState, while JobRunner runs it as the application
 * does. Two of each account's messages are not notices, which is why counts are compared against
 * messageCount() - 2.
 */
#include "DovecotPeer.h"
#include "JobRunner.h"
#include "MailboxReader.h"

#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using dovecot::DovecotPeer;
using dovecot::password;

// Puts every recipient of every found notice into one set as "address|status". A set ignores
// notice order and merges repeats, so the comparison checks which failures were found, not how
// often.
QSet<QString> failedAddresses(const MailboxBounceJob &job)
{
    QSet<QString> addresses;
    for (const FoundNotice &notice : job.notices())
        for (const BounceRecipient &recipient : notice.report.recipients)
            addresses.insert(recipient.address + u'|' + recipient.status);
    return addresses;
}

} // namespace

class TestMailboxReader : public QObject
{
    Q_OBJECT

private:
    // One server is shared by every slot except withoutUidPlusNothingIsDeleted, which starts a
    // server of its own.
    DovecotPeer m_peer;

    using Protocol = MailboxSettings::Protocol;
    using Security = MailboxSettings::Security;

    // Adds the four connection kinds, so each slot using these rows runs once per protocol and
    // security pair.
    static void addProtocolColumns()
    {
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<Security>("security");
        QTest::newRow("IMAPS") << Protocol::Imap << Security::Implicit;
        QTest::newRow("IMAP STARTTLS") << Protocol::Imap << Security::StartTls;
        QTest::newRow("POP3S") << Protocol::Pop3 << Security::Implicit;
        QTest::newRow("POP3 STLS") << Protocol::Pop3 << Security::StartTls;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The accounts are kept apart so one slot's deletions, cancellations or flags cannot
        // change another slot's counts. office is only read, cleanimap and cleanpop are cleaned,
        // cancel is used for cancelling, and flagged and flaggedpop get a pre-flagged message.
        QVERIFY2(m_peer.start({u"office"_s, u"cleanimap"_s, u"cleanpop"_s, u"cancel"_s, u"flagged"_s, u"flaggedpop"_s},
                              error),
                 qPrintable(error));
    }

    void cleanupTestCase() { m_peer.stop(); }

    void findsNoticesAndFailedRecipients_data() { addProtocolColumns(); }

    void findsNoticesAndFailedRecipients()
    {
        QFETCH(Protocol, protocol);
        QFETCH(Security, security);
        MailboxBounceJob job(m_peer.settings(protocol, security, u"office"_s));
        ProgressState state;
        // The job runs in this thread and reports its progress into state. On failure, the
        // server's log is added to the message so the reason is visible.
        const JobResult result = runJobHere(job, &state);
        QVERIFY2(result.ok(), qPrintable(result.message + m_peer.log()));
        // messagesInMailbox counts every message in the account, notices or not.
        QCOMPARE(job.messagesInMailbox(), m_peer.messageCount());
        // Every fixture that is a notice, and not the customer's reply nor the success report.
        QCOMPARE(int(job.notices().size()), m_peer.messageCount() - 2);
        const QSet<QString> expected = {
            u"louisl@larry.slip.umd.edu|4.0.0"_s,
            u"arathib@vnet.ibm.com|5.1.1"_s,
            u"Wsnell@SDCC13.UCSD.EDU|4.4.1"_s,
            u"Yamada@Example.ne.jp|5.2.2"_s,
            u"sato.no.such@gmail.com|5.1.1"_s,
            u"kato@example.com|5.1.1"_s,
            u"ito@example.org|5.2.2"_s,
            u"tanaka@example.ne.jp|5.1.1"_s,
            u"suzuki@example.co.jp|4.2.2"_s,
            u"kobayashi@example.or.jp|5.1.1"_s,
            u"takahashi@mobile.example.ne.jp|5.1.1"_s,
            u"watanabe@example.net|5.1.0"_s,
        };
        QCOMPARE(failedAddresses(job), expected);
        QSet<QString> messageIds;
        for (const FoundNotice &notice : job.notices())
            messageIds.insert(notice.report.originalMessageId);
        // The returned Message-ID of the ISO-2022-JP notice must come through the server fetch as
        // well as through a parse of the file.
        QVERIFY(messageIds.contains(u"run7.000080@office.example.jp"_s));
        const ProgressState::Snapshot progress = state.snapshot();
        // Progress advances once per message, and done equals total when the run was not
        // cancelled.
        QCOMPARE(progress.done, qint64(m_peer.messageCount()));
        QCOMPARE(progress.total, qint64(m_peer.messageCount()));
        // Nothing was removed: the user did not ask; what was unread stays unread.
        QCOMPARE(m_peer.filesInMaildir(u"office"_s), m_peer.messageCount());
        // Only IMAP is checked for unread state, because the server marks what POP3 retrieved as
        // read.
        if (protocol == Protocol::Imap)
            QCOMPARE(m_peer.seenFiles(u"office"_s), 0);
    }

    // The page runs the check through the shared runner: on a worker thread behind its progress dialog.
    void runsThroughTheSharedRunner()
    {
        JobRunner runner;
        MailboxBounceJob job(m_peer.settings(Protocol::Imap, Security::Implicit, u"office"_s));
        // run takes the title shown with the job's progress. The result must match the direct
        // run's notice count.
        const JobResult result = runner.run(job, u"不達メールの確認"_s);
        QVERIFY2(result.ok(), qPrintable(result.message));
        QCOMPARE(int(job.notices().size()), m_peer.messageCount() - 2);
    }

    void deletesOnlyNoticesWhenAsked_data()
    {
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<QString>("user");
        QTest::newRow("IMAP") << Protocol::Imap << u"cleanimap"_s;
        QTest::newRow("POP3") << Protocol::Pop3 << u"cleanpop"_s;
    }

    void deletesOnlyNoticesWhenAsked()
    {
        QFETCH(Protocol, protocol);
        QFETCH(QString, user);
        MailboxSettings settings = m_peer.settings(protocol, Security::Implicit, user);
        // With deleteNotices set, the job removes what it recognised. A second run with deletion
        // off then sees only the two non-notices, both in the mailbox count and as files in the
        // maildir.
        settings.deleteNotices = true;
        MailboxBounceJob job(settings);
        const JobResult result = runJobHere(job);
        QVERIFY2(result.ok(), qPrintable(result.message));
        QCOMPARE(job.noticesDeleted(), m_peer.messageCount() - 2);

        settings.deleteNotices = false;
        MailboxBounceJob again(settings);
        QVERIFY(runJobHere(again).ok());
        QCOMPARE(again.messagesInMailbox(), 2);
        QVERIFY(again.notices().empty());
        QCOMPARE(m_peer.filesInMaildir(user), 2);
    }

    // Another mail program deleted the customer's reply without expunging it: only the notices go, by
    // their UIDs, and the reply stays as that program left it.
    void anotherProgramsDeletedMessageSurvives_data()
    {
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<QString>("user");
        QTest::newRow("IMAP") << Protocol::Imap << u"flagged"_s;
        QTest::newRow("POP3") << Protocol::Pop3 << u"flaggedpop"_s;
    }

    void anotherProgramsDeletedMessageSurvives()
    {
        QFETCH(Protocol, protocol);
        QFETCH(QString, user);
        // Before the job runs, the reply is marked deleted on the server but not removed.
        QVERIFY(m_peer.flagDeleted(user, u"not-a-bounce.eml"_s));
        MailboxSettings settings = m_peer.settings(protocol, Security::Implicit, user);
        settings.deleteNotices = true;
        MailboxBounceJob job(settings);
        const JobResult result = runJobHere(job);
        QVERIFY2(result.ok(), qPrintable(result.message + m_peer.log()));
        // Deletion is not withheld here, because the shared server announces UIDPLUS.
        QVERIFY(!job.deleteWithheld());
        QCOMPARE(int(job.notices().size()), m_peer.messageCount() - 2);
        QCOMPARE(job.noticesDeleted(), m_peer.messageCount() - 2);
        // The reply and the delivery report are still there, the reply still flagged as its program left it.
        QCOMPARE(m_peer.filesInMaildir(user), 2);
        if (protocol == Protocol::Imap)
            QCOMPARE(m_peer.deletedFlagged(user), 1);

        settings.deleteNotices = false;
        MailboxBounceJob again(settings);
        QVERIFY(runJobHere(again).ok());
        QCOMPARE(again.messagesInMailbox(), 2);
        QVERIFY(again.notices().empty());
    }

    // A server that cannot expunge by UID (no UIDPLUS) would remove every flagged message with the notices:
    // nothing is deleted, and the job says so.
    void withoutUidPlusNothingIsDeleted()
    {
        DovecotPeer plain;
        QString error;
        // The third argument is the capability list this server announces, and UIDPLUS is not in
        // it.
        QVERIFY2(plain.start({u"plain"_s}, error, u"IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+"_s),
                 qPrintable(error));
        QVERIFY(plain.flagDeleted(u"plain"_s, u"not-a-bounce.eml"_s));
        MailboxSettings settings = plain.settings(Protocol::Imap, Security::Implicit, u"plain"_s);
        settings.deleteNotices = true;
        MailboxBounceJob job(settings);
        const JobResult result = runJobHere(job);
        QVERIFY2(result.ok(), qPrintable(result.message + plain.log()));
        QCOMPARE(int(job.notices().size()), plain.messageCount() - 2);
        // The run still succeeds and finds every notice. deleteWithheld reports that nothing was
        // removed, and both the file count and the reply's flag stay as before.
        QVERIFY(job.deleteWithheld());
        QCOMPARE(job.noticesDeleted(), 0);
        QCOMPARE(plain.filesInMaildir(u"plain"_s), plain.messageCount());
        QCOMPARE(plain.deletedFlagged(u"plain"_s), 1);
    }

    void refusedLoginSaysWhatToDo()
    {
        MailboxSettings settings = m_peer.settings(Protocol::Imap, Security::Implicit, u"office"_s);
        // Login must fail with the Japanese instruction text, and the wrong password must not
        // appear anywhere in the message.
        settings.password = u"wrong-secret-123"_s;
        MailboxBounceJob job(settings);
        const JobResult result = runJobHere(job);
        QCOMPARE(result.status, JobResult::Status::Failed);
        QVERIFY2(result.message.startsWith(u"メールボックスにログインできませんでした。"_s),
                 qPrintable(result.message));
        QVERIFY(!result.message.contains(u"wrong-secret-123"_s));
    }

    void untrustedCertificateIsRefused_data() { addProtocolColumns(); }

    void untrustedCertificateIsRefused()
    {
        QFETCH(Protocol, protocol);
        QFETCH(Security, security);
        MailboxSettings settings = m_peer.settings(protocol, security, u"office"_s);
        settings.caCertificatesFile.clear(); // the system's authorities do not know this run's certificate
        MailboxBounceJob job(settings);
        const JobResult result = runJobHere(job);
        // Each of the four connection kinds must fail with the message about the encrypted
        // connection, whether TLS starts at once or after STARTTLS or STLS.
        QCOMPARE(result.status, JobResult::Status::Failed);
        QVERIFY2(result.message.startsWith(u"受信メールサーバーと暗号化した接続ができませんでした。"_s),
                 qPrintable(result.message));
    }

    void cancelStopsBetweenMessages_data()
    {
        QTest::addColumn<Protocol>("protocol");
        QTest::newRow("IMAP") << Protocol::Imap;
        QTest::newRow("POP3") << Protocol::Pop3;
    }

    void cancelStopsBetweenMessages()
    {
        QFETCH(Protocol, protocol);
        MailboxBounceJob job(m_peer.settings(protocol, Security::Implicit, u"cancel"_s));
        ProgressState state;
        // The budget of three progress reports runs out at the second message, so cancelling lands
        // between messages.
        state.cancelAfterReports(3); // connecting, first message, second message
        const JobResult result = runJobHere(job, &state);
        QVERIFY(result.wasCancelled());
        // wasCancelled keeps a cancel apart from a failure. No more notices can be found than the
        // messages reported before the cancel.
        QVERIFY(int(job.notices().size()) <= 2);
        // Cancelling deletes nothing from the account.
        QCOMPARE(m_peer.filesInMaildir(u"cancel"_s), m_peer.messageCount());
        // Dovecot marks what POP3 retrieved as read on its side; IMAP leaves unread mail unread.
        if (protocol == Protocol::Imap)
            QCOMPARE(m_peer.seenFiles(u"cancel"_s), 0);
    }
};

// The full QTEST_MAIN is used here, unlike the parser test's GUI-less form, because JobRunner runs
// the job behind a progress dialog.
QTEST_MAIN(TestMailboxReader)
#include "tst_mailboxreader.moc"
