// "不達メールの確認" driven as the user does, against Dovecot on loopback holding real-shaped notices and a
// real SQLite file: the settings, the check through the shared runner, the list, and the marks.
#include "AddressBookStore.h"
#include "BounceCheckDialog.h"
#include "Clock.h"
#include "Database.h"
#include "DovecotPeer.h"
#include "HistoryPage.h"
#include "HistoryStore.h"
#include "JobRunner.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "TestPaths.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Builds a contact with only code, company name and mail set; every other field keeps
// ContactRecord's defaults.
ContactRecord contact(const QString &code, const QString &name, const QString &mail)
{
    ContactRecord record;
    record.tcode = code;
    record.com1 = name;
    record.mail = mail;
    return record;
}

// A contact's mark as the file holds it, read on a connection of its own: reply and date, empty when unmarked.
struct StoredMark
{
    bool marked = false;
    QString reply;
    QDate date;
};

} // namespace

class TestBounceCheckDialog : public QObject
{
    Q_OBJECT

    using Protocol = MailboxSettings::Protocol;
    using Security = MailboxSettings::Security;

    // One Dovecot for the whole class, started in initTestCase with four users, so tests that
    // change a mailbox (flags, deletions) use their own user and leave office as it was for the
    // rest.
    dovecot::DovecotPeer m_peer;
    // These members are rebuilt by init for each test function, so each starts with a fresh
    // folder, SQLite file, settings and runner.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Database> m_data;
    std::unique_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<JobRunner> m_runner;
    // Holds plain pointers to the members above, filled at the end of init; it must not be used
    // after they are reset.
    AppContext m_context;
    std::unique_ptr<BounceCheckDialog> m_dialog;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    template <typename T> T *child(const QString &name)
    {
        // A missing control ends the run with qFatal, so a renamed object name shows as a clear
        // message instead of a null dereference.
        T *found = m_dialog->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

    // The settings as the user fills them in on the settings page.
    void fillSettings(const QString &user, Protocol protocol, Security security)
    {
        fillSettingsFor(m_peer, user, protocol, security);
    }

    void fillSettingsFor(const dovecot::DovecotPeer &server, const QString &user, Protocol protocol, Security security)
    {
        // Host, port and certificate come from the server passed in, so a second DovecotPeer can
        // be used exactly like m_peer.
        const MailboxSettings peer = server.settings(protocol, security, user);
        m_settings->writeString(u"MailboxHost"_s, peer.host);
        m_settings->writeString(u"MailboxPort"_s, QString::number(peer.port));
        // Written as the settings page stores them: protocol 1 for POP3 and 0 for IMAP, security 1
        // for STARTTLS and 0 otherwise, the port as a string.
        m_settings->writeInteger(u"MailboxProtocol"_s, protocol == Protocol::Pop3 ? 1 : 0);
        m_settings->writeInteger(u"MailboxSecurity"_s, security == Security::StartTls ? 1 : 0);
        m_settings->writeString(u"MailboxUser"_s, user);
        m_settings->writeString(u"MailboxPass"_s, dovecot::password);
        m_settings->writeString(u"MailboxCAFile"_s, server.certificateFile());
    }

    void openDialog()
    {
        // Assigning a new dialog destroys any previous one first.
        m_dialog = std::make_unique<BounceCheckDialog>(m_context);
        // From here on the tester watches the dialog's list model and fails the running test
        // whenever a model rule is broken while rows change.
        m_tester = std::make_unique<QAbstractItemModelTester>(m_dialog->list(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_dialog->show();
        // Waiting for exposure makes sure the dialog is on screen before any click is sent.
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    }

    void clickCheck() { QTest::mouseClick(child<QPushButton>(u"CheckMailboxButton"_s), Qt::LeftButton); }

    // Each row of the list as "contact|address|status|kind".
    QStringList listed()
    {
        QStringList rows;
        const QAbstractItemModel *model = child<QTableView>(u"BounceList"_s)->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column : {BounceListModel::ContactColumn, BounceListModel::AddressColumn,
                               BounceListModel::StatusColumn, BounceListModel::KindColumn})
                cells << model->index(row, column).data().toString();
            rows << cells.join(u'|');
        }
        return rows;
    }

    QString meaningOf(const QString &address)
    {
        const QAbstractItemModel *model = child<QTableView>(u"BounceList"_s)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, BounceListModel::AddressColumn).data().toString() == address)
                return model->index(row, BounceListModel::MeaningColumn).data().toString();
        return {};
    }

    StoredMark storedMark(const QString &code)
    {
        StoredMark mark;
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
            raw.setDatabaseName(m_data->databaseFile());
            if (!raw.open())
                qFatal("cannot open the file");
            QSqlQuery query(raw);
            // Mark and reply are read straight from the ADRESS table, not through
            // AddressBookStore, so the test sees what the file really holds.
            query.prepare(u"SELECT Undeliverable, UndeliverableReply FROM ADRESS WHERE Tcode = ?"_s);
            query.addBindValue(code);
            if (!query.exec() || !query.next())
                qFatal("no contact %s: %s", qPrintable(code), qPrintable(query.lastError().text()));
            // Any non-zero Undeliverable value counts as marked.
            mark.marked = query.value(0).toInt() != 0;
            mark.reply = query.value(1).toString();
        }
        QSqlDatabase::removeDatabase(u"raw"_s);
        // The day as the program reads it back from the file, on a connection of its own.
        Database again;
        if (!again.open(m_dir->path(), Database::JournalMode::Wal).ok)
            qFatal("cannot open the data folder again");
        if (const std::optional<ContactRecord> record = AddressBookStore(again).contactByCode(code))
            mark.date = record->undeliverableDate;
        return mark;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // All four users get identical mailboxes; a failed start fails initTestCase, so no test in
        // the class runs, and shows Dovecot's message.
        QVERIFY2(m_peer.start({u"office"_s, u"keep"_s, u"remove"_s, u"again"_s}, error), qPrintable(error));
    }

    void cleanupTestCase() { m_peer.stop(); }

    void init()
    {
        // A fixed clock makes the date written with a mark predictable, so storedMark can compare
        // it with one exact day.
        Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
        m_dir = std::make_unique<QTemporaryDir>();
        m_context = AppContext();
        m_context.paths = temporaryPaths(m_dir->path());
        m_data = std::make_unique<Database>();
        const OpenResult opened = m_data->open(m_dir->path(), Database::JournalMode::Wal);
        QVERIFY2(opened.ok, qPrintable(opened.message));
        // Five contacts under the codes the list rows name; the marking tests expect 000004 never
        // to appear in the list.
        for (const ContactRecord &record : {contact(u"000001"_s, u"佐藤工務店"_s, u"sato.no.such@gmail.com"_s),
                                            contact(u"000002"_s, u"鈴木設計"_s, u"suzuki@example.co.jp"_s),
                                            contact(u"000003"_s, u"山田商店"_s, u"yamada@example.ne.jp"_s),
                                            contact(u"000004"_s, u"高橋物産"_s, u"info@takahashi.example.jp"_s),
                                            contact(u"000005"_s, u"ルイス商会"_s, u"louisl@larry.slip.umd.edu"_s)})
            QVERIFY(AddressBookStore(*m_data).insertContact(record).ok);
        m_secrets = std::make_unique<MemorySecretStore>();
        // Settings is built on the in-memory secret store, which unreadablePasswordSaysHowToUnlock
        // switches to failing.
        m_settings = std::make_unique<Settings>(m_secrets.get());
        m_settings->setIniFileName(m_context.paths.settingsFile());
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_runner = std::make_unique<JobRunner>();
        m_context.settings = m_settings.get();
        m_context.dialogs = m_dialogs.get();
        m_context.data = m_data.get();
        m_context.runner = m_runner.get();
    }

    void cleanup()
    {
        // The tester goes first because it watches the dialog's model, and the dialog goes before
        // the Database it uses.
        m_tester.reset();
        m_dialog.reset();
        m_data.reset();
        // Unfixes the clock so nothing after this test inherits the fixed day.
        Clock::setFixed({});
        // Runs after every test function: each one must end with no error dialog shown.
        QCOMPARE(m_dialogs->texts(u"error"_s), QStringList());
    }

    // The Done-when case: a DSN in the mailbox marks its contact; a delay is only listed.
    void marksPermanentFailuresFromTheMailbox_data()
    {
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<Security>("security");
        // Both rows read the same office mailbox, so one list is expected over IMAP with implicit
        // TLS and over POP3 with STARTTLS.
        QTest::newRow("IMAP over TLS") << Protocol::Imap << Security::Implicit;
        QTest::newRow("POP3 with STARTTLS") << Protocol::Pop3 << Security::StartTls;
    }

    void marksPermanentFailuresFromTheMailbox()
    {
        QFETCH(Protocol, protocol);
        QFETCH(Security, security);
        fillSettings(u"office"_s, protocol, security);
        openDialog();
        // Before any check, deletion is off and there is nothing to mark.
        QVERIFY(!child<QCheckBox>(u"DeleteNoticesBox"_s)->isChecked());
        QVERIFY(!child<QPushButton>(u"MarkUndeliverableButton"_s)->isEnabled());
        clickCheck();
        // An empty texts() means the check showed no dialog at all.
        QCOMPARE(m_dialogs->texts(), QStringList());

        const QStringList rows = listed();
        QVERIFY2(rows.contains(u"000001 佐藤工務店|sato.no.such@gmail.com|5.1.1|不達"_s), qPrintable(rows.join(u'\n')));
        // The notice writes the address in other case, yet it still finds 000003: the match
        // ignores case, while the list shows the address as the notice has it.
        QVERIFY2(rows.contains(u"000003 山田商店|Yamada@Example.ne.jp|5.2.2|不達"_s), qPrintable(rows.join(u'\n')));
        QVERIFY2(rows.contains(u"000002 鈴木設計|suzuki@example.co.jp|4.2.2|一時的（記録しません）"_s),
                 qPrintable(rows.join(u'\n')));
        // A permanent failure for an address no contact has is listed but never recorded.
        QVERIFY2(rows.contains(u"該当する連絡先なし|kato@example.com|5.1.1|不達（記録しません）"_s),
                 qPrintable(rows.join(u'\n')));
        // Given up on a 4.x.x status (a time-out): nothing against the mailbox, only listed.
        QVERIFY2(rows.contains(u"000005 ルイス商会|louisl@larry.slip.umd.edu|4.0.0|一時的（記録しません）"_s),
                 qPrintable(rows.join(u'\n')));
        QVERIFY(!rows.join(u'\n').contains(u"000004"_s));
        QCOMPARE(meaningOf(u"sato.no.such@gmail.com"_s), u"宛先のメールアドレスがありません"_s);
        // Permanent ones first, then the delays.
        QVERIFY(rows.indexOf(u"000002 鈴木設計|suzuki@example.co.jp|4.2.2|一時的（記録しません）"_s) >
                rows.indexOf(u"000003 山田商店|Yamada@Example.ne.jp|5.2.2|不達"_s));
        // Counts: two permanent failures with a contact (000001, 000003) and two delays (000002,
        // 000005); the row without a contact is in neither count.
        QVERIFY2(
            child<QLabel>(u"BounceSummary"_s)
                ->text()
                .startsWith(
                    u"届かなかった連絡先 2 件（不達として記録できます）、一時的に届かなかったもの 2 件（記録しません）"_s),
            qPrintable(child<QLabel>(u"BounceSummary"_s)->text()));
        QCOMPARE(m_peer.filesInMaildir(u"office"_s), m_peer.messageCount()); // the box was not ticked

        // Nothing is marked before the user confirms.
        QVERIFY(!storedMark(u"000001"_s).marked);
        auto *mark = child<QPushButton>(u"MarkUndeliverableButton"_s);
        QVERIFY(mark->isEnabled());
        // No answer is queued, and the marks read back below show the confirmation taken as yes.
        QTest::mouseClick(mark, Qt::LeftButton);
        const QStringList questions = m_dialogs->texts(u"message"_s);
        QVERIFY2(!questions.isEmpty() &&
                     questions.first().startsWith(u"届かなかった 2 件の連絡先を「不達」として記録します。"_s),
                 qPrintable(questions.join(u'\n')));
        // The confirmation must offer the safe button as its default.
        QCOMPARE(m_dialogs->shown.first().defaultButton, Dialogs::Default::Safe);
        QVERIFY(m_dialogs->texts().contains(u"2 件の連絡先を不達として記録しました。"_s));
        // After marking there is nothing left to record, so the button turns off.
        QVERIFY(!mark->isEnabled());

        // Read back from the file: the two permanent failures carry the reply and today's date.
        const StoredMark sato = storedMark(u"000001"_s);
        QVERIFY(sato.marked);
        // Either form is accepted, since the stored reply may carry the enhanced status code or
        // the server's reply code.
        QVERIFY2(sato.reply.startsWith(u"5.1.1"_s) || sato.reply.contains(u"550"_s), qPrintable(sato.reply));
        QCOMPARE(sato.date, QDate(2026, 12, 13));
        const StoredMark yamada = storedMark(u"000003"_s);
        QVERIFY(yamada.marked);
        QVERIFY2(yamada.reply.contains(u"5.2.2"_s), qPrintable(yamada.reply));
        QVERIFY(!storedMark(u"000002"_s).marked); // a delay is never marked
        QVERIFY(!storedMark(u"000004"_s).marked);
        QVERIFY(!storedMark(u"000005"_s).marked);
    }

    void declinedConfirmationMarksNothing()
    {
        fillSettings(u"office"_s, Protocol::Imap, Security::Implicit);
        openDialog();
        clickCheck();
        // The queued false answers the confirmation, so it has to be queued before the click.
        m_dialogs->answers.enqueue(false);
        QTest::mouseClick(child<QPushButton>(u"MarkUndeliverableButton"_s), Qt::LeftButton);
        QVERIFY(!storedMark(u"000001"_s).marked);
        QVERIFY(!storedMark(u"000003"_s).marked);
        // Declining keeps the button enabled, so the user can still mark later.
        QVERIFY(child<QPushButton>(u"MarkUndeliverableButton"_s)->isEnabled());
    }

    // The complaint: a notice for 000001 was recorded, the user corrected 000001's address (which clears the
    // mark), and the next check, the notices still in the mailbox, marked the corrected contact again and
    // counted the same notices as new.
    void correctedContactIsNotMarkedAgain()
    {
        // The history keeps the Message-ID of the copy 000001 got at the old address.
        HistoryRecord sent;
        sent.daytime = u"202612010900"_s;
        sent.soday = u"2026/12/01"_s;
        sent.sotime = u"09:00"_s;
        sent.scode = u"000001"_s;
        sent.messageId = u"run7.000051@office.example.jp"_s;
        QVERIFY(HistoryStore(*m_data).insertHistory(sent).ok);
        // The again user has its own copy of the notices, apart from office.
        fillSettings(u"again"_s, Protocol::Imap, Security::Implicit);
        openDialog();
        clickCheck();
        auto *mark = child<QPushButton>(u"MarkUndeliverableButton"_s);
        QTest::mouseClick(mark, Qt::LeftButton);
        QVERIFY(m_dialogs->texts().contains(u"2 件の連絡先を不達として記録しました。"_s));
        QVERIFY(storedMark(u"000001"_s).marked);
        // Recorded: the rows say so at once, and there is nothing left to record.
        QVERIFY2(listed().contains(u"000001 佐藤工務店|sato.no.such@gmail.com|5.1.1|記録済み"_s),
                 qPrintable(listed().join(u'\n')));
        QVERIFY(!mark->isEnabled());

        ContactRecord corrected = *AddressBookStore(*m_data).contactByCode(u"000001"_s);
        corrected.mail = u"sato@example.jp"_s;
        QVERIFY(AddressBookStore(*m_data).updateContact(corrected).ok);
        // Both marks are cleared as the program does when an address is corrected, leaving no mark
        // in the file.
        QVERIFY(AddressBookStore(*m_data).clearUndeliverable(u"000001"_s));
        QVERIFY(AddressBookStore(*m_data).clearUndeliverable(u"000003"_s));

        // Earlier dialog texts are dropped, so the second check can be required to show no dialog
        // of its own.
        m_dialogs->shown.clear();
        clickCheck();
        const QStringList rows = listed();
        // The corrected address no longer matches, so 000001 has left the row, yet the notice
        // still reads as recorded.
        QVERIFY2(rows.contains(u"該当する連絡先なし|sato.no.such@gmail.com|5.1.1|記録済み"_s),
                 qPrintable(rows.join(u'\n')));
        QVERIFY2(rows.contains(u"000003 山田商店|Yamada@Example.ne.jp|5.2.2|記録済み"_s), qPrintable(rows.join(u'\n')));
        for (const QString &row : rows)
            QVERIFY2(!row.endsWith(u"|不達"_s), qPrintable(row)); // nothing to record again
        QVERIFY(!mark->isEnabled());
        const QString summary = child<QLabel>(u"BounceSummary"_s)->text();
        // Zero can be recorded, and the two already recorded are counted apart from them.
        QVERIFY2(summary.startsWith(u"届かなかった連絡先 0 件（不達として記録できます）"_s) &&
                     summary.contains(u"記録済み 2 件"_s),
                 qPrintable(summary));
        QCOMPARE(m_dialogs->texts(), QStringList());
        // The second check writes no marks back: both contacts stay cleared.
        QVERIFY(!storedMark(u"000001"_s).marked);
        QVERIFY(!storedMark(u"000003"_s).marked);
    }

    // Not recorded yet, but the address corrected before the check: the old copy's notice belongs to no
    // contact any more, and only the others are marked.
    void correctedBeforeAnyRecordIsNoContact()
    {
        HistoryRecord sent;
        sent.daytime = u"202612010900"_s;
        sent.scode = u"000001"_s;
        sent.messageId = u"run7.000051@office.example.jp"_s;
        QVERIFY(HistoryStore(*m_data).insertHistory(sent).ok);
        // The address changes before any check or mark, unlike the previous test.
        ContactRecord corrected = *AddressBookStore(*m_data).contactByCode(u"000001"_s);
        corrected.mail = u"sato@example.jp"_s;
        QVERIFY(AddressBookStore(*m_data).updateContact(corrected).ok);
        fillSettings(u"office"_s, Protocol::Imap, Security::Implicit);
        openDialog();
        clickCheck();
        const QStringList rows = listed();
        // With no record and no matching contact, the old copy's notice is listed as one that will
        // not be recorded.
        QVERIFY2(rows.contains(u"該当する連絡先なし|sato.no.such@gmail.com|5.1.1|不達（記録しません）"_s),
                 qPrintable(rows.join(u'\n')));
        QTest::mouseClick(child<QPushButton>(u"MarkUndeliverableButton"_s), Qt::LeftButton);
        QVERIFY(m_dialogs->texts().contains(u"1 件の連絡先を不達として記録しました。"_s));
        // Only 000003 is marked, hence the count of 1 in the message above.
        QVERIFY(!storedMark(u"000001"_s).marked);
        QVERIFY(storedMark(u"000003"_s).marked);
    }

    void deletesNoticesOnlyWhenTicked_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("tick");
        QTest::newRow("left unticked") << u"keep"_s << false;
        QTest::newRow("ticked") << u"remove"_s << true;
    }

    void deletesNoticesOnlyWhenTicked()
    {
        QFETCH(QString, user);
        QFETCH(bool, tick);
        // Another mail program deleted the customer's reply but left it in the mailbox: it stays as it was.
        QVERIFY(m_peer.flagDeleted(user, u"not-a-bounce.eml"_s));
        fillSettings(user, Protocol::Imap, Security::Implicit);
        openDialog();
        // The box is ticked by a click, as the user would do it, before the check starts.
        if (tick)
            QTest::mouseClick(child<QCheckBox>(u"DeleteNoticesBox"_s), Qt::LeftButton);
        clickCheck();
        QVERIFY(!listed().isEmpty());
        // Only the notices go; the customer's reply and the delivery report stay.
        QCOMPARE(m_peer.filesInMaildir(user), tick ? 2 : m_peer.messageCount());
        // The summary mentions deletion exactly when the box was ticked.
        QCOMPARE(child<QLabel>(u"BounceSummary"_s)->text().contains(u"削除しました"_s), tick);
    }

    // A server that cannot remove single messages (no UIDPLUS): the notices stay, and the dialog says why.
    void withoutUidPlusTheNoticesStay()
    {
        // A second server with its own folder and ports; its destructor stops it when this
        // function returns.
        dovecot::DovecotPeer plain;
        QString error;
        // The capability list leaves out UIDPLUS, so the client sees a server that cannot expunge
        // single messages.
        QVERIFY2(plain.start({u"plain"_s}, error, u"IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+"_s),
                 qPrintable(error));
        fillSettingsFor(plain, u"plain"_s, Protocol::Imap, Security::Implicit);
        openDialog();
        QTest::mouseClick(child<QCheckBox>(u"DeleteNoticesBox"_s), Qt::LeftButton);
        clickCheck();
        QCOMPARE(m_dialogs->texts(), QStringList());
        QVERIFY(!listed().isEmpty());
        const QString summary = child<QLabel>(u"BounceSummary"_s)->text();
        // The withheld-deletion sentence must be the summary's last line; it comes from the
        // dialog's own static text, so the test follows its wording.
        QVERIFY2(summary.endsWith(u"\n"_s + BounceCheckDialog::deleteWithheldText()), qPrintable(summary));
        QVERIFY(!summary.contains(u"削除しました"_s));
        // Every copy the second server started with is still in the mailbox.
        QCOMPARE(plain.filesInMaildir(u"plain"_s), plain.messageCount());
    }

    void missingSettingsSayWhatAndWhere_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("no server")
            << u"MailboxHost"_s << QString()
            << u"受信メールボックスの設定が足りないため、不達メールを確認できません。「設定」ページの"
               u"「受信メールボックス（不達メールの確認）」で受信サーバーを入力してから、"
               u"もう一度確認してください。"_s;
        QTest::newRow("no password")
            << u"MailboxPass"_s << QString()
            << u"受信メールボックスの設定が足りないため、不達メールを確認できません。「設定」ページの"
               u"「受信メールボックス（不達メールの確認）」でパスワードを入力してから、"
               u"もう一度確認してください。"_s;
        // 99999 is a number but lies above 65535, so it is refused.
        QTest::newRow("port not a number")
            << u"MailboxPort"_s << u"99999"_s
            << u"受信メールボックスのポート番号「99999」が正しくありません。「設定」ページの"
               u"「受信メールボックス（不達メールの確認）」で 1 から 65535 までの番号を入れるか、"
               u"空欄（標準の番号）にしてください。"_s;
    }

    void missingSettingsSayWhatAndWhere()
    {
        QFETCH(QString, item);
        QFETCH(QString, value);
        QFETCH(QString, message);
        fillSettings(u"office"_s, Protocol::Imap, Security::Implicit);
        // Overwrites one item after a full fill, so each row leaves exactly one thing wrong.
        m_settings->writeString(item, value);
        openDialog();
        clickCheck();
        QCOMPARE(m_dialogs->texts(u"message"_s), QStringList{message});
        // Missing or wrong settings show a warning, and the check lists nothing.
        QCOMPARE(m_dialogs->shown.first().type, Dialogs::Type::Warning);
        QVERIFY(listed().isEmpty());
    }

    void refusedLoginSaysWhatToDo()
    {
        fillSettings(u"office"_s, Protocol::Imap, Security::Implicit);
        // The password file holds another password, so Dovecot refuses the login.
        m_settings->writeString(u"MailboxPass"_s, u"wrong-secret-123"_s);
        openDialog();
        clickCheck();
        const QStringList shown = m_dialogs->texts(u"message"_s);
        QCOMPARE(shown.size(), 1);
        // The Japanese sentence first; curl's own words only as the detail line.
        QVERIFY2(shown.first().startsWith(
                     u"メールボックスにログインできませんでした。ユーザー名とパスワードを確認してください。\n詳細: "_s),
                 qPrintable(shown.first()));
        // The password that was entered must not appear in the message.
        QVERIFY(!shown.first().contains(u"wrong-secret-123"_s));
        QVERIFY(listed().isEmpty());
        QVERIFY(!child<QPushButton>(u"MarkUndeliverableButton"_s)->isEnabled());
    }

    // "中止" in the progress dialog: nothing listed, nothing to mark, no box.
    void cancelledCheckListsNothing()
    {
        fillSettings(u"office"_s, Protocol::Imap, Security::Implicit);
        openDialog();
        // Synchronous: the check runs inside the click, so the cancel takes effect before
        // clickCheck returns.
        m_runner->setSynchronous(true);
        auto state = std::make_shared<ProgressState>();
        state->cancelAfterReports(2); // connecting, the first message
        m_runner->setNextState(state);
        clickCheck();
        QCOMPARE(m_dialogs->texts(), QStringList());
        // A cancelled check shows only this sentence in the summary and no dialog.
        QCOMPARE(child<QLabel>(u"BounceSummary"_s)->text(), u"不達メールの確認を中止しました。"_s);
        QVERIFY(listed().isEmpty());
        QVERIFY(!child<QPushButton>(u"MarkUndeliverableButton"_s)->isEnabled());
    }

    // A password the secret store failed to give: the check says how to unlock it and does not start.
    void unreadablePasswordSaysHowToUnlock()
    {
        fillSettings(u"office"_s, Protocol::Imap, Security::Implicit);
        // The secret store is switched to failing before the dialog opens.
        m_secrets->setFailing(true, false);
        openDialog();
        clickCheck();
        // passwordUnreadableMessage supplies the shared text, so the test follows its wording.
        QCOMPARE(m_dialogs->texts(u"message"_s), QStringList{passwordUnreadableMessage()});
        QVERIFY(listed().isEmpty());
    }

    // The check is found on the history page.
    void historyPageOpensTheCheck()
    {
        // The page gets the same context, so the dialog it opens reads the same settings and file.
        HistoryPage page(m_context);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *button = page.findChild<QPushButton *>(u"BounceCheckButton"_s);
        QVERIFY(button);
        QCOMPARE(button->text(), u"不達メールの確認"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        // The dialog is created as a child of the page, which is why findChild on the page reaches
        // it.
        auto *dialog = page.findChild<BounceCheckDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), u"不達メールの確認"_s);
        dialog->close();
        // Closing must destroy the dialog, not just hide it; QTRY_VERIFY keeps the event loop
        // running until the page has no such child.
        QTRY_VERIFY(!page.findChild<BounceCheckDialog *>());
    }
};

QTEST_MAIN(TestBounceCheckDialog)
#include "tst_bouncecheckdialog.moc"
