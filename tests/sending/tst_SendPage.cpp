#include "AddressBookStore.h"
#include "HistoryStore.h"
#include "JapaneseText.h"
#include "MessageStore.h"
#include "SendFixture.h"
#include "SendJournal.h"
#include "SendMemoRenderer.h"
#include "SendPreviewDialog.h"

#include "BulkSendJob.h"
#include "Desktop.h"
#include "MailSettings.h"
#include "MainWindow.h"
#include "ProcessClaim.h"
#include "SendText.h"
#include "SettingsPage.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <latch>
#include <thread>

namespace {

// The five contacts of group 01 as the run sees them: one without an address, one with a space.
void fiveContacts(SendFixture &f)
{
    f.addContact(u"000001"_s, u"株式会社アルファ"_s, u"佐藤 一郎"_s, u"a1@example.jp"_s);
    f.addContact(u"000002"_s, u"ベータ商事"_s, QString(), QString());
    f.addContact(u"000003"_s, u"ガンマ工業"_s, u"鈴木"_s, u"b 2@example.jp"_s);
    f.addContact(u"000004"_s, u"デルタ"_s, u"田中"_s, u"c3@example.jp"_s);
    f.addContact(u"000005"_s, u"𠮟責堂"_s, QString(), u"d4@example.jp"_s);
    f.addContent(u"001"_s, u"ご案内"_s, u"ご担当者様\n本文です。"_s, u"01"_s);
}

// Five contacts of group 01, all with good addresses.
void fiveGoodContacts(SendFixture &f)
{
    for (int i = 1; i <= 5; ++i)
        f.addContact(u"00000%1"_s.arg(i), u"会社%1"_s.arg(i), u"担当%1"_s.arg(i), u"to%1@example.jp"_s.arg(i));
    f.addContent(u"001"_s, u"ご案内"_s, u"ご担当者様\n本文です。"_s, u"01"_s);
}

// Continuous mode on the content of group 01, then "送信　".
void sendToGroup(SendFixture &f)
{
    f.page();
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.click(u"Button5"_s);
}

// A contact with its second company line (the department) as the merge reads it.
void addMergeContact(SendFixture &f, const QString &code, const QString &com1, const QString &com2, const QString &tan1,
                     const QString &mail)
{
    ContactRecord record;
    record.tcode = code;
    record.com1 = com1;
    record.com2 = com2;
    record.tan1 = tan1;
    record.mail = mail;
    record.group = u"01"_s;
    if (!AddressBookStore(f.data).insertContact(record).ok)
        qFatal("insert failed");
}

// Three recipients of group 01 with and without department and person, and one without an address;
// the content's body is an address block of merge fields.
void mergeContacts(SendFixture &f)
{
    addMergeContact(f, u"000001"_s, u"株式会社アルファ"_s, u"営業部"_s, u"佐藤 一郎"_s, u"a1@example.jp"_s);
    addMergeContact(f, u"000002"_s, u"ベータ商事"_s, QString(), QString(), u"b2@example.jp"_s);
    addMergeContact(f, u"000003"_s, u"𠮟責堂"_s, u"総務課"_s, u"髙橋"_s, u"c3@example.jp"_s);
    addMergeContact(f, u"000004"_s, u"デルタ"_s, QString(), u"田中"_s, QString());
    f.addContent(u"001"_s, u"ご案内"_s, u"{会社名}\n{部署}\n{担当者}{敬称}\nいつもお世話になっております。"_s, u"01"_s);
}

// The preview dialog the page opened, its position label, text and buttons.
struct PreviewDialog
{
    explicit PreviewDialog(SendPage &page) : dialog(page.findChild<SendPreviewDialog *>()) {}
    QString position() const { return dialog->findChild<QLabel *>(u"lblPreviewPosition"_s)->text(); }
    QString text() const { return dialog->findChild<QPlainTextEdit *>(u"txtPreview"_s)->toPlainText(); }
    QPushButton *button(const QString &name) const { return dialog->findChild<QPushButton *>(name); }
    void click(const QString &name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    SendPreviewDialog *dialog;
};

QString firstLine(const QJsonObject &message)
{
    return message.value(u"parts"_s).toArray().at(0).toObject().value(u"text"_s).toString().section(u"\r\n"_s, 0, 0);
}

QStringList statusLines(SendFixture &f)
{
    QStringList lines;
    auto *list = f.child<QListWidget>(u"lboxStatus"_s);
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// SQL behind the module's back, on the file or on the server database the fixture uses.
bool runRaw(SendFixture &f, const QStringList &statements)
{
    const QString name = u"raw"_s;
    bool ok = true;
    {
        QSqlDatabase raw;
        if (f.data.engine() == Database::Engine::Postgres) {
            const DataServer server = f.data.serverSettings();
            raw = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
            raw.setHostName(server.host);
            raw.setPort(server.port);
            raw.setDatabaseName(server.database);
            raw.setUserName(server.user);
            raw.setPassword(server.password);
        } else {
            raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            raw.setDatabaseName(f.data.databaseFile());
        }
        ok = raw.open();
        if (!ok)
            qWarning() << raw.lastError().text();
        QSqlQuery query(raw);
        for (const QString &sql : statements) {
            if (ok && !query.exec(sql)) {
                qWarning() << query.lastError().text();
                ok = false;
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The real transport, with a look at each message just before it is handed over.
class ObservedTransport final : public MailTransport
{
public:
    ObservedTransport(MailTransport &inner, std::function<void(const MailMessage &)> before)
        : m_inner(inner), m_before(std::move(before))
    {
    }
    void applySettings(const MailServerSettings &settings) override { m_inner.applySettings(settings); }
    MailResult openSession() override { return m_inner.openSession(); }
    MailResult sendInSession(const MailMessage &message) override
    {
        m_before(message);
        return m_inner.sendInSession(message);
    }
    void closeSession() override { m_inner.closeSession(); }

private:
    MailTransport &m_inner;
    std::function<void(const MailMessage &)> m_before;
};

// The token of a program of this computer that has ended: a child's, after it was killed.
QString goneProgramToken()
{
    QProcess child;
    child.start(u"sleep"_s, {u"30"_s});
    if (!child.waitForStarted())
        qFatal("sleep did not start");
    const qint64 pid = child.processId();
    child.kill();
    child.waitForFinished();
    QStringList parts = ProcessClaim::newToken().split(u'/');
    parts[1] = QString::number(pid);
    return parts.join(u'/');
}

// A run of the given contacts' codes on this computer for this user, stored as the page stores one.
SendRunRecord storedRun(SendFixture &f, int count)
{
    SendRunRecord run;
    run.subject = u"ご案内"_s;
    run.host = QSysInfo::machineHostName();
    run.user = Desktop::userName();
    run.body = u"ご担当者様\n本文"_s;
    QStringList codes;
    for (int i = 1; i <= count; ++i)
        codes << u"%1"_s.arg(i, 6, 10, QChar(u'0'));
    if (!SendJournal(f.data).createSendRun(run, codes).ok)
        qFatal("run not stored");
    return run;
}

// The status line of a recipient in doubt, with the server's last words when the run kept them.
bool inDoubtLineOf(SendFixture &f, const QString &who)
{
    const QString line = u"送信したか不明です: "_s + who;
    const QStringList lines = statusLines(f);
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QString &shown) { return shown == line || shown.startsWith(line + u" — "_s); });
}

// How many messages each address received.
QMap<QString, int> perRecipient(SendFixture &f)
{
    QMap<QString, int> counts;
    for (const QString &to : f.receivedBy())
        ++counts[to];
    return counts;
}

QMap<QString, int> oncePerRecipient(int from, int to)
{
    QMap<QString, int> counts;
    for (int i = from; i <= to; ++i)
        counts[u"to%1@example.jp"_s.arg(i)] = 1;
    return counts;
}

// The question "残りを送信しますか？" last asked.
ScriptedDialogs::Shown restOffer(SendFixture &f)
{
    for (auto shown = f.dialogs.shown.crbegin(); shown != f.dialogs.shown.crend(); ++shown) {
        if (shown->text.contains(u"残りを送信しますか？"_s))
            return *shown;
    }
    return {};
}

// A new start of the program on the same data: a new page, which offers an open run once it is up.
void restart(SendFixture &f)
{
    f.m_page.reset();
    f.dialogs.shown.clear();
    f.page();
    QCoreApplication::processEvents();
}

QString monthDayOf(const QDate &day)
{
    return u"%1/%2"_s.arg(day.month()).arg(day.day());
}

} // namespace

class SendPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(SmtpPeer::makeCertificate()); }
    void continuousRun();
    void groupLargerThanAPage();
    void everyContact();
    void refusedRecipientDoesNotStopTheRun();
    void refusedMessageDoesNotStopTheRun();
    void optedOutAndUndeliverableAreSkipped();
    void refusalsInARowAndTheMarks_data();
    void refusalsInARowAndTheMarks();
    void threeDeadAddressesThenGoodOnes();
    void restDoesNotRetryRefused();
    void restDoesNotResendARefusedMessage();
    void alikeRefusalsStopTheRun();
    void temporaryFailures_data();
    void temporaryFailures();
    void temporaryInARowStopTheRun();
    void resumeIsALoop();
    void lostReplyIsInDoubt_data();
    void lostReplyIsInDoubt();
    void inDoubtKeepsTheRunOpen();
    void unrecordedSendIsInDoubt();
    void refusedTlsFillsTheStatusList();
    void storedMessageInOneContactMode();
    void composedMessageSurvivesLeaving();
    void memoIsTheChosenContacts_data();
    void memoIsTheChosenContacts();
    void previewAndSendToSelf();
    void mergedRunAndItsPreview();
    void firstLineOfItsOwnIsToldAndKept();
    void oneContactMerge();
    void noPersonChoiceIsKept();
    void selectionMode();
    void selectionOfOneOptedOutContact();
    void legacyCarrierAddresses();
    void cancelAfterTwo();
    void paceAsksTheClock();
    void messagesPerConnection();
    void oneContact_data();
    void oneContact();
    void oneContactWithoutAddress();
    void cannotSendSaysWhatToFill_data();
    void cannotSendSaysWhatToFill();
    void noRecipientIsSaidFirst_data();
    void noRecipientIsSaidFirst();
    void oneContactOptedOut();
    void chooseContent_data();
    void chooseContent();
    void saveContent();
    void attachments();
    void testMail();
    void killedRunResumes();
    void everyHandOverIsMarkedSending();
    void claimsOfOtherPrograms_data();
    void claimsOfOtherPrograms();
    void secondProgramIsToldTheRunIsElsewhere();
    void resumeFromTwoProgramsAtOnce_data();
    void resumeFromTwoProgramsAtOnce();
    void journalAddedToOlderDatabase();
    void inTheMainWindow();
    void closingAsksAboutAnUnsentMessage_data();
    void closingAsksAboutAnUnsentMessage();
    void laterKeepsTheRun_data();
    void laterKeepsTheRun();
    void abandonAsksOnceMore();
    void secondRunSkipsThoseWhoHadIt_data();
    void secondRunSkipsThoseWhoHadIt();
    void historyOfTheLastDays_data();
    void historyOfTheLastDays();
    void twoContactsOneAddress();
    void selectionAsksToo();
    void everyRecipientNotSentIsNamed();
    void onlyOptedOutIsNotAFailure();
    void refusedMessageIsNotSentAgain();
};

void SendPageTest::continuousRun()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveContacts(f);
    f.runner.setSynchronous(false); // once through the worker thread and its progress dialog
    sendToGroup(f);

    QCOMPARE(f.receivedBy(), (QStringList{u"a1@example.jp"_s, u"c3@example.jp"_s, u"d4@example.jp"_s}));
    const QList<QJsonObject> messages = f.peer.messages();
    QCOMPARE(firstLine(messages.at(0)), u"株式会社アルファ 佐藤 一郎様"_s);
    QCOMPARE(firstLine(messages.at(1)), u"デルタ 田中様"_s);
    QCOMPARE(firstLine(messages.at(2)), u"?責堂様"_s); // 𠮟 is not in CP932
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(3));
    QCOMPARE(statusLines(f),
             (QStringList{u"送信しませんでした: 000002 ベータ商事 — アドレスがありません"_s,
                          u"送信しませんでした: 000003 ガンマ工業 — アドレスが不正です"_s, u"送信を終了しました"_s}));
    const QStringList notices = f.dialogs.texts(u"notice"_s);
    QVERIFY2(notices.size() == 1, qPrintable(notices.join(u'|')));
    // Two were left out for their addresses: not "全てを送信しました！".
    QVERIFY2(notices.first().startsWith(u"送信が終わりましたが、送信できなかった宛先があります。"_s),
             qPrintable(notices.first()));
    QVERIFY2(notices.first().contains(u"送信済み 3 件、送れなかった 0 件、送信しなかった 2 件、不明 0 件"_s),
             qPrintable(notices.first()));
    QCOMPARE(f.dialogs.shown.first().defaultButton, Dialogs::Default::Safe);
    QCOMPARE(f.dialogs.texts(u"yesno"_s).first(),
             u"グループ「01 得意先」の 3 件に「ご案内」を送信します。アドレスがないため送信しない宛先: 1 件。"
             "アドレスが正しくないため送信しない宛先: 1 件。宜しいですか？"_s);
    // The page shows the message as composed: no recipient's salutation or address is left behind.
    QCOMPARE(f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText(), u"ご担当者様\n本文です。"_s);
    QVERIFY(f.child<QLineEdit>(u"edtTo"_s)->text().isEmpty());
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
}

// The list reads a page at a time; the run still goes to every member of the group, each once, in
// code order, and to nobody else.
void SendPageTest::groupLargerThanAPage()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    const int members = ContactListModel::DefaultPageSize + 2;
    QStringList expected;
    ContactRecord record;
    for (int i = 1; i <= members; ++i) {
        // Only a few have an address: the others are skipped without a message, which keeps this quick.
        const bool addressed = i == 1 || i == ContactListModel::DefaultPageSize || i > members - 2;
        const QString mail = addressed ? u"m%1@example.jp"_s.arg(i) : QString();
        if (addressed)
            expected << mail;
        f.addContact(QString::number(2 * i).rightJustified(6, u'0'), u"会社%1"_s.arg(i), QString(), mail);
        // A contact of another group between two members.
        f.addContact(QString::number(2 * i + 1).rightJustified(6, u'0'), u"他%1"_s.arg(i), QString(),
                     u"other%1@example.jp"_s.arg(i), u"03"_s);
    }
    f.addContent(u"001"_s, u"ご案内"_s, u"ご担当者様\n本文です。"_s, u"01"_s);
    f.page();
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    QVERIFY2(f.page().recipientList()->rowCount() < members, "the list read the whole group at once");
    f.click(u"Button5"_s);
    // The confirmation counts the group in the store, not the rows the list has read.
    const QString question = f.dialogs.texts(u"yesno"_s).first();
    QVERIFY2(question.contains(
                 u"の %1 件に「ご案内」を送信します。アドレスがないため送信しない宛先: %2 件。"_s.arg(expected.size())
                     .arg(members - expected.size())),
             qPrintable(question));

    QCOMPARE(f.receivedBy(), expected);
    const std::vector<HistoryRecord> history = HistoryStore(f.data).historyNewestFirst();
    QCOMPARE(history.size(), size_t(expected.size()));
    QVERIFY(f.dialogs.texts(u"notice"_s)
                .last()
                .contains(u"送信済み %1 件、送れなかった 0 件、送信しなかった %2 件"_s.arg(expected.size())
                              .arg(members - expected.size())));
    QCOMPARE(statusLines(f).size(), members - int(expected.size()) + 1); // the skipped, then the closing line
    QCOMPARE(statusLines(f).last(), u"送信を終了しました"_s);
}

// 「全ての連絡先」 besides the groups and teams: the run goes to every contact with an address, whatever
// its group, and the confirmation counts them as it counts a group.
void SendPageTest::everyContact()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    f.addContact(u"000001"_s, u"会社1"_s, u"担当1"_s, u"to1@example.jp"_s, u"01"_s);
    f.addContact(u"000002"_s, u"会社2"_s, QString(), u"to2@example.jp"_s, u"03"_s);
    f.addContact(u"000003"_s, u"会社3"_s, QString(), QString(), u"01"_s);
    f.addContact(u"000004"_s, u"会社4"_s, u"担当4"_s, u"to4@example.jp"_s, QString(), 2);
    f.addContent(u"001"_s, u"ご案内"_s, u"ご担当者様\n本文です。"_s, u"01"_s);
    f.page();
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s); // lists the content's group 01
    QCOMPARE(f.page().recipientList()->rowCount(), 2);
    auto *all = f.child<QPushButton>(u"AllContactsButton"_s);
    QCOMPARE(all->text(), u"全ての連絡先"_s);
    QCOMPARE(all->accessibleName(), u"全ての連絡先に送る"_s);
    f.click(u"AllContactsButton"_s);
    QVERIFY(f.child<QRadioButton>(u"MButton2"_s)->isChecked());
    QCOMPARE(f.page().recipientList()->rowCount(), 4);
    QCOMPARE(f.child<QComboBox>(u"ComboBox2"_s)->currentIndex(), -1);
    f.click(u"Button5"_s);
    QCOMPARE(f.dialogs.texts(u"yesno"_s).first(),
             u"全ての連絡先の 3 件に「ご案内」を送信します。アドレスがないため送信しない宛先: 1 件。宜しいですか？"_s);
    QCOMPARE(f.receivedBy(), (QStringList{u"to1@example.jp"_s, u"to2@example.jp"_s, u"to4@example.jp"_s}));
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(3));
}

// A server that refuses one mailbox for good: the others are sent, the refusal is listed with the
// server's reply, and nothing waits for "残りを送信".
void SendPageTest::refusedRecipientDoesNotStopTheRun()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--reject-rcpt"_s, u"to3@example.jp"_s}));
    fiveGoodContacts(f);
    sendToGroup(f);

    QCOMPARE(f.receivedBy(),
             (QStringList{u"to1@example.jp"_s, u"to2@example.jp"_s, u"to4@example.jp"_s, u"to5@example.jp"_s}));
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(4));
    QVERIFY(!f.dialogs.texts().join(u'|').contains(u"全てを送信しました！"_s));
    QVERIFY(f.dialogs.texts(u"error"_s).isEmpty());
    // Only the confirmation was asked: nothing waits for "残りを送信".
    QVERIFY2(f.dialogs.texts(u"yesno"_s).size() == 1, qPrintable(f.dialogs.texts(u"yesno"_s).join(u'|')));
    const QStringList notices = f.dialogs.texts(u"notice"_s);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(u"送信済み 4 件、送れなかった 1 件、送信しなかった 0 件、不明 0 件"_s),
             qPrintable(notices.first()));
    const QStringList lines = statusLines(f);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith(u"送れませんでした: 000003 会社3 <to3@example.jp> — 宛先 to3@example.jp が"_s),
             qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(u"550 5.1.1"_s), qPrintable(lines.first()));
    QCOMPARE(lines.last(), u"送信を終了しました"_s);
    QCOMPARE(f.peer.events(u"rcpt-refused"_s).size(), 1);
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
}

// A group with one contact opted out, one marked 不達 and one whose mailbox the server refuses for good:
// the others get the message, the refused one is marked 不達 with the reply, and the closing box counts
// each. "不達の連絡先にも送る" tries the marked ones again; the opted-out one never gets anything.
void SendPageTest::optedOutAndUndeliverableAreSkipped()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--reject-rcpt"_s, u"to4@example.jp"_s}));
    fiveGoodContacts(f);
    std::optional<ContactRecord> out = AddressBookStore(f.data).contactByCode(u"000002"_s);
    QVERIFY(out);
    out->optOut = true;
    out->optOutDate = QDate(2026, 3, 1);
    QVERIFY(AddressBookStore(f.data).updateContact(*out).ok);
    QVERIFY(AddressBookStore(f.data).markUndeliverable(u"000003"_s, u"550 5.1.1 User unknown"_s, QDate(2026, 3, 2)));
    sendToGroup(f);

    QCOMPARE(f.dialogs.texts(u"yesno"_s).first(),
             u"グループ「01 得意先」の 3 件に「ご案内」を送信します。配信停止のため送信しない宛先: 1 件。"
             "不達のため送信しない宛先: 1 件（送るには「不達の連絡先にも送る」を選んでください）。宜しいですか？"_s);
    QCOMPARE(f.receivedBy(), (QStringList{u"to1@example.jp"_s, u"to5@example.jp"_s}));
    // The recipient list shows each address and mark beside the line.
    const ContactListModel *listed = f.page().recipientList();
    QCOMPARE(listed->index(0).data(ContactListModel::MailRole).toString(), u"to1@example.jp"_s);
    QCOMPARE(listed->index(0).data(ContactListModel::MarksRole).toString(), QString());
    QCOMPARE(listed->index(1).data(ContactListModel::MarksRole).toString(), u"配信停止"_s);
    QCOMPARE(listed->index(2).data(ContactListModel::MarksRole).toString(), u"不達"_s);
    const std::optional<ContactRecord> refused = AddressBookStore(f.data).contactByCode(u"000004"_s);
    QVERIFY(refused && refused->undeliverable);
    QVERIFY2(refused->undeliverableReply.startsWith(u"550 5.1.1"_s), qPrintable(refused->undeliverableReply));
    QCOMPARE(refused->undeliverableDate, Clock::now().date());
    QVERIFY(!AddressBookStore(f.data).contactByCode(u"000001"_s)->undeliverable);
    QCOMPARE(AddressBookStore(f.data).contactByCode(u"000002"_s), out); // kept, with its opt-out, and never marked

    const QStringList notices = f.dialogs.texts(u"notice"_s);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(u"送信済み 2 件、送れなかった 1 件、送信しなかった 2 件、不明 0 件"
                                      "（送信しなかったうち 配信停止 1 件、不達 1 件）"
                                      "（宛先が存在しないため不達として記録 1 件）"_s),
             qPrintable(notices.first()));
    const QStringList lines = statusLines(f);
    QVERIFY2(lines.contains(u"送信しませんでした: 000002 会社2 — 配信停止"_s), qPrintable(lines.join(u'|')));
    QVERIFY2(lines.contains(u"送信しませんでした: 000003 会社3 — 不達"_s), qPrintable(lines.join(u'|')));
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(2));

    // Including the marked contacts: 000003 gets it now, 000004 is refused again, 000002 still nothing.
    // The same message again: to1 and to5 had it, and get it again only as everyone does.
    f.dialogs.shown.clear();
    f.click(u"chkIncludeUndeliverable"_s);
    f.dialogs.choices << u"全員に送る"_s;
    f.click(u"Button5"_s);
    QVERIFY2(f.dialogs.texts(u"yesno"_s)
                 .first()
                 .contains(u"の 4 件に「ご案内」を送信します。配信停止のため送信しない宛先: 1 件。"
                           "不達の連絡先 2 件にも送ります。このうち 2 件には"_s),
             qPrintable(f.dialogs.texts(u"yesno"_s).first()));
    QCOMPARE(f.receivedBy().mid(2), (QStringList{u"to1@example.jp"_s, u"to3@example.jp"_s, u"to5@example.jp"_s}));
    QVERIFY(AddressBookStore(f.data)
                .contactByCode(u"000003"_s)
                ->undeliverable); // a delivery is no proof: the mark stays until edited
    QVERIFY(AddressBookStore(f.data).contactByCode(u"000004"_s)->undeliverable);
}

// Three mailboxes refused in a row: with 5.1.1 or a bare 550 saying the mailbox is unavailable each
// address is refused for itself and marked; when the words say the server refuses to relay, the
// account is refused, so the run stops and no contact gets a mark.
void SendPageTest::refusalsInARowAndTheMarks_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("marked");
    QTest::newRow("5.1.1 for each address") << u"550 5.1.1 <%s>: Recipient address rejected"_s << true;
    // A bare 550 at RCPT in RFC 5321's own words is about the address, however many in a row.
    QTest::newRow("the same bare 550") << u"550 Requested action not taken: mailbox unavailable"_s << true;
    QTest::newRow("Exim's relay refusal") << u"550 relay not permitted"_s << false;
}

void SendPageTest::refusalsInARowAndTheMarks()
{
    QFETCH(QString, reply);
    QFETCH(bool, marked);
    SendFixture f;
    QVERIFY(f.startPeer(
        {u"--reject-rcpt"_s, u"to2@example.jp,to3@example.jp,to4@example.jp"_s, u"--reject-reply"_s, reply}));
    fiveGoodContacts(f);
    f.dialogs.answers << true << false; // send; not the rest
    sendToGroup(f);
    QCOMPARE(f.peer.events(u"rcpt-refused"_s).size(), 3);
    for (const QString &code : {u"000002"_s, u"000003"_s, u"000004"_s})
        QCOMPARE(AddressBookStore(f.data).contactByCode(code)->undeliverable, marked);
    QVERIFY(!AddressBookStore(f.data).contactByCode(u"000001"_s)->undeliverable);
    if (marked) {
        QCOMPARE(f.receivedBy(), (QStringList{u"to1@example.jp"_s, u"to5@example.jp"_s}));
        QVERIFY2(f.dialogs.texts(u"notice"_s).value(0).contains(u"（宛先が存在しないため不達として記録 3 件）"_s),
                 qPrintable(f.dialogs.texts().join(u'|')));
    } else {
        QCOMPARE(f.receivedBy(), QStringList{u"to1@example.jp"_s});
        QVERIFY2(f.dialogs.texts(u"error"_s).value(0).contains(u"3 件続けて同じ理由"_s),
                 qPrintable(f.dialogs.texts().join(u'|')));
    }
}

// Exim refuses an unknown address with a bare "550 Unrouteable address". Three such neighbours in an
// old address book are three dead addresses: marked 不達, and the contacts after them get the message.
void SendPageTest::threeDeadAddressesThenGoodOnes()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--reject-rcpt"_s, u"to1@example.jp,to2@example.jp,to3@example.jp"_s,
                         u"--reject-reply"_s, u"550 Unrouteable address"_s}));
    fiveGoodContacts(f);
    sendToGroup(f);

    QCOMPARE(f.peer.events(u"rcpt-refused"_s).size(), 3);
    QCOMPARE(f.receivedBy(), (QStringList{u"to4@example.jp"_s, u"to5@example.jp"_s}));
    for (const QString &code : {u"000001"_s, u"000002"_s, u"000003"_s}) {
        const std::optional<ContactRecord> contact = AddressBookStore(f.data).contactByCode(code);
        QVERIFY(contact && contact->undeliverable);
        QCOMPARE(contact->undeliverableReply, u"550 Unrouteable address"_s);
    }
    QVERIFY(f.dialogs.texts(u"error"_s).isEmpty());
    QCOMPARE(f.dialogs.texts(u"yesno"_s).size(), 1); // the confirmation only: nothing left to send
    const QString closing = f.dialogs.texts(u"notice"_s).value(0);
    QVERIFY2(closing.contains(u"送信済み 2 件、送れなかった 3 件"_s) &&
                 closing.contains(u"（宛先が存在しないため不達として記録 3 件）"_s),
             qPrintable(closing));
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(2));
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));

    // The next run of the same group passes the three over as 不達 and, asked to send to everyone
    // again, sends the two again, nobody else.
    f.dialogs.shown.clear();
    f.dialogs.choices.enqueue(u"全員に送る"_s);
    f.click(u"Button5"_s);
    QCOMPARE(f.peer.events(u"rcpt-refused"_s).size(), 3);
    QCOMPARE(f.receivedBy().mid(2), (QStringList{u"to4@example.jp"_s, u"to5@example.jp"_s}));
}

// A refusal after the data (554 for that message) is that recipient's; the run goes on.
void SendPageTest::refusedMessageDoesNotStopTheRun()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--refuse-message"_s, u"3"_s}));
    fiveGoodContacts(f);
    sendToGroup(f);
    // The message was refused, not the mailbox: no 不達 mark.
    QVERIFY(!AddressBookStore(f.data).contactByCode(u"000003"_s)->undeliverable);

    QCOMPARE(f.receivedBy(),
             (QStringList{u"to1@example.jp"_s, u"to2@example.jp"_s, u"to4@example.jp"_s, u"to5@example.jp"_s}));
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(4));
    QVERIFY(f.dialogs.texts(u"error"_s).isEmpty());
    QVERIFY(!f.dialogs.texts().join(u'|').contains(u"全てを送信しました！"_s));
    QVERIFY(statusLines(f).first().contains(u"554 5.7.1"_s));
    QVERIFY(f.dialogs.texts(u"notice"_s).last().contains(u"送れなかった 1 件"_s));
}

// "残りを送信" after "中止" sends the rest and leaves the refused recipient alone.
void SendPageTest::restDoesNotRetryRefused()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--reject-rcpt"_s, u"to2@example.jp"_s}));
    fiveGoodContacts(f);
    auto state = std::make_shared<ProgressState>();
    state->cancelAfterReports(3); // sent, refused, sent
    f.runner.setNextState(state);
    f.dialogs.answers << true << true; // send; send the rest
    sendToGroup(f);

    QCOMPARE(f.receivedBy(),
             (QStringList{u"to1@example.jp"_s, u"to3@example.jp"_s, u"to4@example.jp"_s, u"to5@example.jp"_s}));
    QCOMPARE(f.peer.events(u"rcpt-refused"_s).size(), 1);
    const QString offer = f.dialogs.texts(u"yesno"_s).last();
    QVERIFY2(offer.contains(u"未送信 2 件"_s), qPrintable(offer));
    QVERIFY(f.dialogs.texts(u"notice"_s).last().contains(u"送信済み 4 件、送れなかった 1 件"_s));
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
}

// A message refused after the data (554 5.7.1) marks nobody 不達, and "残りを送信" after "中止" does not send
// that recipient a copy again.
void SendPageTest::restDoesNotResendARefusedMessage()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--refuse-message"_s, u"2"_s}));
    fiveGoodContacts(f);
    auto state = std::make_shared<ProgressState>();
    state->cancelAfterReports(3); // sent, refused, sent
    f.runner.setNextState(state);
    f.dialogs.answers << true << true; // send; send the rest
    sendToGroup(f);

    QCOMPARE(f.peer.events(u"refused"_s).size(), 1);
    QVERIFY(!AddressBookStore(f.data).contactByCode(u"000002"_s)->undeliverable);
    QCOMPARE(f.receivedBy(),
             (QStringList{u"to1@example.jp"_s, u"to3@example.jp"_s, u"to4@example.jp"_s, u"to5@example.jp"_s}));
    QVERIFY2(f.dialogs.texts(u"yesno"_s).last().contains(u"未送信 2 件"_s),
             qPrintable(f.dialogs.texts(u"yesno"_s).last()));
    QVERIFY(f.dialogs.texts(u"notice"_s).last().contains(u"送信済み 4 件、送れなかった 1 件"_s));
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(4));
}

// Three refusals in a row with the same reply: the message is refused, not the addresses.
void SendPageTest::alikeRefusalsStopTheRun()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--refuse-message"_s, u"2,3,4"_s}));
    fiveGoodContacts(f);
    f.dialogs.answers << true << false; // send; not the rest
    sendToGroup(f);

    QCOMPARE(f.receivedBy(), QStringList{u"to1@example.jp"_s});
    QCOMPARE(f.peer.events(u"refused"_s).size(), 3); // the fifth was never tried
    const QStringList errors = f.dialogs.texts(u"error"_s);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(u"3 件続けて同じ理由"_s) && errors.first().contains(u"554 5.7.1"_s),
             qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(u"送れなかった 0 件"_s) && errors.first().contains(u"未送信 4 件"_s),
             qPrintable(errors.first()));
    QVERIFY(f.dialogs.texts(u"yesno"_s).last().contains(u"残りを送信"_s));
    QVERIFY(statusLines(f).first().startsWith(u"中止: "_s));
}

// A 4xx or a connection lost before the end of the data: tried again later in the run, after a growing
// pause, then left to send.
void SendPageTest::temporaryFailures_data()
{
    QTest::addColumn<QStringList>("peerArguments");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("deliveredInTheEnd");
    QTest::newRow("4xx twice, then accepted")
        << QStringList{u"--defer-rcpt"_s, u"to2@example.jp:2"_s} << u"deferred"_s << true;
    // Each attempt is two drops: the transport tries a new connection once by itself.
    QTest::newRow("dropped before the final dot, then accepted")
        << QStringList{u"--drop-before-end"_s, u"to2@example.jp:4"_s} << u"dropped-before-end"_s << true;
    QTest::newRow("4xx always") << QStringList{u"--defer-rcpt"_s, u"to2@example.jp"_s} << u"deferred"_s << false;
}

void SendPageTest::temporaryFailures()
{
    QFETCH(QStringList, peerArguments);
    QFETCH(QString, event);
    QFETCH(bool, deliveredInTheEnd);
    SendFixture f;
    QVERIFY(f.startPeer(peerArguments));
    fiveGoodContacts(f);
    Clock::setFakeWaits(true);
    f.dialogs.answers << true << false; // send; (when offered) not the rest
    sendToGroup(f);

    QStringList expected{u"to1@example.jp"_s, u"to3@example.jp"_s, u"to4@example.jp"_s, u"to5@example.jp"_s};
    if (deliveredInTheEnd)
        expected << u"to2@example.jp"_s;
    QCOMPARE(f.receivedBy(), expected);
    QCOMPARE(Clock::waitsRequested(), (QList<qint64>{5000, 10000}));
    QVERIFY(f.peer.events(event).size() >= 2);
    if (deliveredInTheEnd) {
        QVERIFY(f.dialogs.texts(u"notice"_s).last().startsWith(u"全てを送信しました！"_s));
        QCOMPARE(f.dialogs.texts(u"yesno"_s).size(), 1); // the confirmation only
    } else {
        QCOMPARE(f.peer.events(event).size(), BulkSendJob::maxAttempts);
        const QString offer = f.dialogs.texts(u"yesno"_s).last();
        QVERIFY2(offer.contains(u"送信済み 4 件、未送信 1 件"_s), qPrintable(offer));
        QVERIFY(!f.dialogs.texts().join(u'|').contains(u"全てを送信しました！"_s));
    }
}

void SendPageTest::temporaryInARowStopTheRun()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--defer-rcpt"_s, u"*"_s}));
    fiveGoodContacts(f);
    Clock::setFakeWaits(true);
    f.dialogs.answers << true << false;
    sendToGroup(f);

    QVERIFY(f.peer.messages().isEmpty());
    QCOMPARE(f.peer.events(u"deferred"_s).size(), BulkSendJob::temporaryInARow);
    const QStringList errors = f.dialogs.texts(u"error"_s);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(u"5 回続けて"_s) && errors.first().contains(u"451 4.3.0"_s),
             qPrintable(errors.first()));
    // The run has stopped: nothing promises to try again by itself.
    QVERIFY2(!errors.first().contains(u"後でもう一度送信します"_s), qPrintable(errors.first()));
    QVERIFY(f.dialogs.texts(u"yesno"_s).last().contains(u"未送信 5 件"_s));
}

// "はい" again and again to a server that defers everything: each "残りを送信" starts the next run at the
// same stack depth, not one level deeper per answer.
void SendPageTest::resumeIsALoop()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--defer-rcpt"_s, u"*"_s}));
    fiveGoodContacts(f);
    Clock::setFakeWaits(true);
    constexpr int rounds = 20;
    for (int i = 0; i < rounds; ++i)
        f.dialogs.answers << true;
    f.dialogs.answers << false;
    QList<quintptr> depths; // where each "残りを送信" question is asked
    f.dialogs.onQuestion = [&depths, &f] {
        volatile char here = 0;
        if (f.dialogs.shown.last().text.contains(u"残りを送信しますか"_s))
            depths << quintptr(&here);
    };
    sendToGroup(f); // the confirmation takes the first "はい"

    QCOMPARE(depths.size(), rounds);
    QCOMPARE(f.peer.events(u"deferred"_s).size(), rounds * BulkSendJob::temporaryInARow);
    const auto [low, high] = std::minmax_element(depths.cbegin(), depths.cend());
    QVERIFY2(*high - *low < 1024, qPrintable(u"the stack grew by %1 bytes"_s.arg(*high - *low)));
    QVERIFY(f.dialogs.texts(u"yesno"_s).last().contains(u"未送信 5 件"_s));
}

// The whole message went out and the reply was lost: the server kept it. That recipient is in doubt,
// is asked about, and gets a second copy only when the user says so.
void SendPageTest::lostReplyIsInDoubt_data()
{
    QTest::addColumn<bool>("sendAgain");
    QTest::newRow("not again") << false;
    QTest::newRow("again, as asked") << true;
}

void SendPageTest::lostReplyIsInDoubt()
{
    QFETCH(bool, sendAgain);
    SendFixture f;
    QVERIFY(f.startPeer({u"--drop-after-end"_s, u"to3@example.jp:1"_s}));
    fiveGoodContacts(f);
    f.dialogs.answers << true << true << sendAgain; // send; send the rest; the one in doubt
    sendToGroup(f);

    QStringList expected{u"to1@example.jp"_s, u"to2@example.jp"_s, u"to3@example.jp"_s, u"to4@example.jp"_s,
                         u"to5@example.jp"_s};
    if (sendAgain)
        expected << u"to3@example.jp"_s;
    QCOMPARE(f.receivedBy(), expected);
    QCOMPARE(f.peer.events(u"dropped-after-end"_s).size(), 1);
    const QStringList questions = f.dialogs.texts(u"yesno"_s); // the confirmation, the rest, the one in doubt
    QCOMPARE(questions.size(), 3);
    QVERIFY2(questions.at(1).contains(u"送信したか不明 1 件"_s), qPrintable(questions.at(1)));
    QVERIFY2(questions.at(2).contains(u"届いたか分からない宛先が 1 件"_s), qPrintable(questions.at(2)));
    QVERIFY(inDoubtLineOf(f, u"000003 会社3"_s));
    // The line says why: the reply that never came.
    const QStringList lines = statusLines(f);
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [](const QString &line) { return line.startsWith(u"送信したか不明です: 000003 会社3 — "_s); }),
             qPrintable(lines.join(u'|')));
    const QString closing = f.dialogs.texts(u"notice"_s).last();
    if (sendAgain) {
        QVERIFY2(closing.startsWith(u"全てを送信しました！"_s), qPrintable(closing));
    } else {
        QVERIFY2(!closing.contains(u"全てを送信しました！"_s) && closing.contains(u"送信済み 4 件"_s) &&
                     closing.contains(u"不明 1 件"_s),
                 qPrintable(closing));
    }
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(sendAgain ? 5 : 4));
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
}

// The job itself leaves the recipient "sending" and the run open, so that a later start still asks.
void SendPageTest::inDoubtKeepsTheRunOpen()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--drop-after-end"_s, u"to2@example.jp:1"_s}));
    fiveGoodContacts(f);
    SendRunRecord run;
    run.subject = u"ご案内"_s;
    run.host = QSysInfo::machineHostName();
    run.user = Desktop::userName();
    run.body = u"ご担当者様\n本文"_s;
    SendSetup setup;
    setup.data = f.data.place();
    setup.server = readMailServerSettings(f.settings);
    setup.senderName = u"山田 太郎"_s;
    BulkSendJob job(f.mail, setup, run, QStringList{u"000001"_s, u"000002"_s, u"000003"_s});
    const JobResult result = runJobHere(job);
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(f.receivedBy(), (QStringList{u"to1@example.jp"_s, u"to2@example.jp"_s, u"to3@example.jp"_s}));
    QCOMPARE(job.counts().sent, 2);
    QCOMPARE(job.counts().inDoubt, 1);
    QCOMPARE(job.counts().undecided, 1);
    const std::vector<SendJournalEntry> inDoubt = SendJournal(f.data).recipientsInState(job.runId(), u"sending"_s);
    QCOMPARE(inDoubt.size(), size_t(1));
    QCOMPARE(inDoubt.front().code, u"000002"_s);
    const std::optional<SendRunRecord> open =
        SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName());
    QVERIFY(open);
    QCOMPARE(open->id, job.runId());

    // Continuing the run unasked sends nobody twice.
    BulkSendJob again(f.mail, setup, job.runId());
    QVERIFY(runJobHere(again).ok());
    QCOMPARE(f.peer.messages().size(), 3);
    QCOMPARE(SendJournal(f.data).recipientsInState(job.runId(), u"sending"_s).size(), size_t(1));
}

// Accepted by the server, then its history record could not be written: in doubt, asked about, and
// not sent again after "いいえ".
void SendPageTest::unrecordedSendIsInDoubt()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    if (f.data.engine() == Database::Engine::Postgres) {
        QVERIFY(runRaw(f, {u"CREATE FUNCTION refuse_third() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "IF NEW.SCODE = '000003' THEN RAISE EXCEPTION 'disk full'; END IF; RETURN NEW; END $$"_s,
                           u"CREATE TRIGGER refuse_third BEFORE INSERT ON SORIREKI FOR EACH ROW EXECUTE FUNCTION "
                           "refuse_third()"_s}));
    } else {
        QVERIFY(runRaw(f, {u"CREATE TRIGGER refuse_third BEFORE INSERT ON SORIREKI WHEN NEW.SCODE = '000003' "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s}));
    }
    f.dialogs.answers << true << true << false; // send; send the rest; not the one in doubt again
    sendToGroup(f);

    QCOMPARE(f.receivedBy(), (QStringList{u"to1@example.jp"_s, u"to2@example.jp"_s, u"to3@example.jp"_s,
                                          u"to4@example.jp"_s, u"to5@example.jp"_s}));
    const QStringList errors = f.dialogs.texts(u"error"_s);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(u"000003 会社3 に送信しましたが"_s), qPrintable(errors.first()));
    const QStringList questions = f.dialogs.texts(u"yesno"_s); // the confirmation, the rest, the one in doubt
    QCOMPARE(questions.size(), 3);
    QVERIFY2(questions.at(2).contains(u"届いたか分からない"_s), qPrintable(questions.at(2)));
    QVERIFY(inDoubtLineOf(f, u"000003 会社3"_s));
    QVERIFY(f.dialogs.texts(u"notice"_s).last().contains(u"不明 1 件"_s));
}

// A server that refuses TLS stops the run at once, and says why in the status list too.
void SendPageTest::refusedTlsFillsTheStatusList()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--refuse-starttls"_s}));
    fiveGoodContacts(f);
    sendToGroup(f);

    QVERIFY(f.peer.messages().isEmpty());
    const QStringList errors = f.dialogs.texts(u"error"_s);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(u"暗号化（STARTTLS）を拒否"_s), qPrintable(errors.first()));
    QVERIFY(!statusLines(f).isEmpty());
    QVERIFY2(statusLines(f).first().startsWith(u"中止: "_s), qPrintable(statusLines(f).join(u'|')));
}

// Leaving the page and coming back keeps what was being written, its recipients and its mode.
// A stored message chosen in "１件" fills the page, and a line beside the modes says how to send it
// to the group it is linked to; it goes once the recipients are chosen or the page is cleared.
void SendPageTest::storedMessageInOneContactMode()
{
    SendFixture f;
    fiveContacts(f);
    f.addContent(u"002"_s, u"お知らせ"_s, u"ご担当者様\nお知らせです。"_s, QString()); // linked to nobody
    f.page();
    auto *linked = f.child<QLabel>(u"lblLinkedRecipients"_s);
    QVERIFY(!linked->isVisibleTo(&f.page()));
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    QCOMPARE(f.child<QLineEdit>(u"edtSubject"_s)->text(), u"ご案内"_s);
    QCOMPARE(f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText(), u"ご担当者様\n本文です。"_s);
    QVERIFY(f.child<QRadioButton>(u"MButton1"_s)->isChecked());
    QCOMPARE(f.listCodes().size(), 5);
    QVERIFY(linked->isVisibleTo(&f.page()));
    QCOMPARE(linked->text(), u"このメッセージはグループ「01 得意先」に関連付けられています。その全員に送るときは"
                             "「連続」を選んでから、もう一度メッセージNoを選んでください。"_s);

    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    QVERIFY(!linked->isVisibleTo(&f.page()));
    QVERIFY(f.child<QRadioButton>(u"MButton2"_s)->isChecked());

    f.click(u"MButton1"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    QVERIFY(linked->isVisibleTo(&f.page()));
    f.pick(u"ComboBox1"_s, u"お知らせ"_s);
    QVERIFY(!linked->isVisibleTo(&f.page()));
    QCOMPARE(f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText(), u"ご担当者様\nお知らせです。"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.click(u"AdvGlassButton3"_s); // "クリア"
    QVERIFY(!linked->isVisibleTo(&f.page()));
}

void SendPageTest::composedMessageSurvivesLeaving()
{
    SendFixture f;
    fiveGoodContacts(f);
    f.addContact(u"000009"_s, u"他社"_s, QString(), u"x@example.jp"_s, u"03"_s);
    f.page();
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.child<QLineEdit>(u"edtSubject"_s)->setText(u"10月のお知らせ"_s);
    f.child<QPlainTextEdit>(u"memBody"_s)->setPlainText(u"ご担当者様\n書きかけの本文"_s);
    const QStringList codes = f.listCodes();
    QCOMPARE(codes.size(), 5);

    f.page().enter(); // back from another page
    QCOMPARE(f.child<QLineEdit>(u"edtSubject"_s)->text(), u"10月のお知らせ"_s);
    QCOMPARE(f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText(), u"ご担当者様\n書きかけの本文"_s);
    QCOMPARE(f.child<QComboBox>(u"ComboBox1"_s)->currentText(), u"ご案内"_s);
    QVERIFY(f.child<QRadioButton>(u"MButton2"_s)->isChecked());
    QCOMPARE(f.child<QComboBox>(u"ComboBox2"_s)->currentText().left(2), u"01"_s);
    QCOMPARE(f.listCodes(), codes);

    // Nothing written: entering starts from the empty page, as before.
    f.click(u"AdvGlassButton3"_s); // "クリア"
    f.page().enter();
    QVERIFY(f.child<QRadioButton>(u"MButton1"_s)->isChecked());
    QCOMPARE(f.listCodes().size(), 6);
}

// "プレビュー" shows what the first (or the selected) recipient gets; "自分に送信" sends exactly that to
// the sender, marked as a test, and records nothing.
void SendPageTest::previewAndSendToSelf()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveContacts(f);
    QFile file(f.context.paths.workFolder() + u"/見積書.pdf"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    f.page();
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.child<QLineEdit>(u"TEN1"_s)->setText(file.fileName());

    f.click(u"btnPreview"_s);
    {
        PreviewDialog first(f.page());
        QVERIFY(first.dialog);
        QCOMPARE(first.text(),
                 u"差出人: 山田 太郎 <taro@example.jp>\n宛先: a1@example.jp\n件名: ご案内\n添付: 見積書.pdf\n\n"
                 "株式会社アルファ 佐藤 一郎様\n本文です。"_s);
        QCOMPARE(first.position(), u"1 / 3"_s); // the two without a usable address get no copy
        first.click(u"btnPreviewClose"_s);
        QTRY_VERIFY(!f.page().findChild<SendPreviewDialog *>());
    }
    f.clickLine(3);
    f.click(u"btnPreview"_s);
    PreviewDialog selected(f.page());
    QVERIFY(selected.dialog);
    const QString preview = selected.text();
    QVERIFY2(preview.contains(u"宛先: c3@example.jp\n"_s) && preview.contains(u"\n\nデルタ 田中様\n本文です。"_s),
             qPrintable(preview));
    QCOMPARE(selected.position(), u"2 / 3"_s);
    selected.dialog->close();

    f.click(u"btnSendToSelf"_s);
    QCOMPARE(f.receivedBy(), QStringList{u"taro@example.jp"_s});
    const QJsonObject received = f.peer.messages().first();
    QString subject;
    for (const QJsonValue &pair : received.value(u"headers"_s).toArray()) {
        if (pair.toArray().at(0).toString() == u"Subject"_s)
            subject = pair.toArray().at(1).toString();
    }
    QCOMPARE(subject, u"【テスト】ご案内"_s);
    QCOMPARE(firstLine(received), u"デルタ 田中様"_s);
    QCOMPARE(received.value(u"parts"_s).toArray().last().toObject().value(u"filename"_s).toString(), u"見積書.pdf"_s);
    QVERIFY(HistoryStore(f.data).historyNewestFirst().empty());
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
    QVERIFY(f.dialogs.texts(u"message"_s).last().contains(u"テスト送信しました"_s));
}

// A body of merge fields goes out as written, each copy with its recipient's values in subject and
// body; the preview steps through exactly those copies, and the question counts the empty values.
void SendPageTest::mergedRunAndItsPreview()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    mergeContacts(f);
    f.page().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.page()));
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    QVERIFY2(f.child<QLabel>(u"lblFirstLine"_s)->text().contains(u"本文の1行目も書いたとおりに送ります。"_s),
             qPrintable(f.child<QLabel>(u"lblFirstLine"_s)->text()));
    // A field from the drop-down goes where the caret is: here the start of the subject.
    auto *subject = f.child<QLineEdit>(u"edtSubject"_s);
    subject->setFocus();
    subject->setCursorPosition(0);
    f.pick(u"cmbMergeField"_s, u"{会社名}  会社名（会社名Ⅰ）"_s);
    QCOMPARE(subject->text(), u"{会社名}ご案内"_s);
    QCOMPARE(f.child<QComboBox>(u"cmbMergeField"_s)->currentIndex(), 0);

    f.click(u"btnPreview"_s);
    PreviewDialog preview(f.page());
    QVERIFY(preview.dialog);
    QStringList shown;
    QCOMPARE(preview.position(), u"1 / 3"_s);
    QVERIFY(!preview.button(u"btnPreviewPrevious"_s)->isEnabled());
    shown << preview.text();
    preview.click(u"btnPreviewNext"_s);
    QCOMPARE(preview.position(), u"2 / 3"_s);
    shown << preview.text();
    preview.click(u"btnPreviewNext"_s);
    QCOMPARE(preview.position(), u"3 / 3"_s);
    QVERIFY(!preview.button(u"btnPreviewNext"_s)->isEnabled());
    shown << preview.text();
    preview.click(u"btnPreviewPrevious"_s);
    QCOMPARE(preview.position(), u"2 / 3"_s);
    QCOMPARE(preview.text(), shown.at(1));
    preview.dialog->close();
    QCOMPARE(shown.at(0), u"差出人: 山田 太郎 <taro@example.jp>\n宛先: a1@example.jp\n件名: 株式会社アルファご案内\n\n"
                          "株式会社アルファ\n営業部\n佐藤 一郎様\nいつもお世話になっております。"_s);
    QCOMPARE(shown.at(1), u"差出人: 山田 太郎 <taro@example.jp>\n宛先: b2@example.jp\n件名: ベータ商事ご案内\n\n"
                          "ベータ商事\n御中\nいつもお世話になっております。"_s);
    // The subject shows the form it goes out in (𠮟 as 叱); the body keeps the character.
    QVERIFY2(shown.at(2).contains(u"件名: 叱責堂ご案内\n\n𠮟責堂\n総務課\n髙橋様\n"_s), qPrintable(shown.at(2)));

    f.click(u"Button5"_s);
    QCOMPARE(f.dialogs.texts(u"yesno"_s).first(),
             u"グループ「01 得意先」の 3 件に「{会社名}ご案内」を送信します。アドレスがないため送信しない宛先: 1 件。"
             "部署が空の宛先 1 件。担当者が空の宛先 1 件（敬称は「御中」）。宜しいですか？"_s);
    QCOMPARE(f.receivedBy(), (QStringList{u"a1@example.jp"_s, u"b2@example.jp"_s, u"c3@example.jp"_s}));
    const QList<QJsonObject> messages = f.peer.messages();
    const QStringList subjects{u"株式会社アルファご案内"_s, u"ベータ商事ご案内"_s, u"𠮟責堂ご案内"_s};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(subjectOf(messages.at(i)), jisSafeText(subjects.at(i)));
        QCOMPARE(subjectOf(messages.at(i)), shown.at(i).section(u"件名: "_s, 1).section(u'\n', 0, 0));
        // What went out is what the preview showed.
        QCOMPARE(bodyOf(messages.at(i)), shown.at(i).section(u"\n\n"_s, 1));
    }
    // The history keeps each copy's own subject and body.
    QStringList stored;
    for (const HistoryRecord &record : HistoryStore(f.data).historyNewestFirst()) {
        stored << record.sonai;
        QVERIFY2(record.memo.startsWith(record.socom.trimmed() + u"\r\n"_s), qPrintable(record.memo));
    }
    std::sort(stored.begin(), stored.end());
    QStringList expected = subjects;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(stored, expected);
    // The body keeps its fields; To is left empty, as no recipient's address belongs to the message.
    QCOMPARE(f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText().section(u'\n', 0, 0), u"{会社名}"_s);
    QVERIFY(f.child<QLineEdit>(u"edtTo"_s)->text().isEmpty());
}

// A stored body without fields keeps the old rule, but a first line of the user's own is named on
// the page and in the question; "宛名行を追加" keeps it and addresses each copy above it.
void SendPageTest::firstLineOfItsOwnIsToldAndKept()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    f.addContent(u"002"_s, u"月次のお知らせ"_s, u"いつもお世話になっております。\n今月の製品です。"_s, u"01"_s);
    f.page();
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"月次のお知らせ"_s);
    auto *note = f.child<QLabel>(u"lblFirstLine"_s);
    QVERIFY2(note->text().contains(u"本文の1行目が宛先ごとに「会社名 担当者様」"_s) &&
                 note->text().contains(u"今の1行目「いつもお世話になっております。」は送られません。"_s),
             qPrintable(note->text()));
    f.dialogs.answers.enqueue(false);
    f.click(u"Button5"_s);
    QVERIFY2(
        f.dialogs.texts(u"yesno"_s)
            .first()
            .contains(
                u"本文の1行目「いつもお世話になっております。」は送られず、宛先ごとの「会社名 担当者様」に置き換わります。"_s),
        qPrintable(f.dialogs.texts(u"yesno"_s).first()));
    QVERIFY(f.peer.messages().isEmpty());

    f.click(u"btnAddressLine"_s);
    auto *body = f.child<QPlainTextEdit>(u"memBody"_s);
    QCOMPARE(body->toPlainText(), u"{会社名} {担当者}{敬称}\nいつもお世話になっております。\n今月の製品です。"_s);
    QVERIFY2(!note->text().contains(u"置き換わります"_s), qPrintable(note->text()));
    f.click(u"Button5"_s);
    QVERIFY2(!f.dialogs.texts(u"yesno"_s).last().contains(u"本文の1行目"_s),
             qPrintable(f.dialogs.texts(u"yesno"_s).last()));
    QCOMPARE(f.peer.messages().size(), 5);
    QCOMPARE(bodyOf(f.peer.messages().at(1)), u"会社2 担当2様\nいつもお世話になっております。\n今月の製品です。"_s);

    // A stored salutation line is replaced as always, and the question does not warn about it.
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    QVERIFY(!note->text().contains(u"今の1行目"_s));
    f.click(u"Button5"_s);
    QVERIFY(!f.dialogs.texts(u"yesno"_s).last().contains(u"本文の1行目"_s));
    QCOMPARE(f.peer.messages().size(), 10);
    QCOMPARE(firstLine(f.peer.messages().at(5)), u"会社1 担当1様"_s);
}

// "１件" with fields: a click on a contact leaves the body as written, and the one message carries that
// contact's values.
void SendPageTest::oneContactMerge()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    mergeContacts(f);
    f.page();
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.clickLine(1);
    auto *body = f.child<QPlainTextEdit>(u"memBody"_s);
    QCOMPARE(body->toPlainText().section(u'\n', 0, 0), u"{会社名}"_s);
    QVERIFY2(f.child<QLabel>(u"lblFirstLine"_s)->text().contains(u"宛先の一覧で選んだ連絡先の値"_s),
             qPrintable(f.child<QLabel>(u"lblFirstLine"_s)->text()));
    f.child<QLineEdit>(u"edtSubject"_s)->setText(u"{会社名}{敬称} ご案内"_s);
    f.click(u"Button5"_s);
    QCOMPARE(f.dialogs.texts(u"yesno"_s).first(),
             u"b2@example.jp に「{会社名}{敬称} ご案内」を送信します。部署が空の宛先 1 件。"
             "担当者が空の宛先 1 件（敬称は「御中」）。宜しいですか？"_s);
    QCOMPARE(f.peer.messages().size(), 1);
    QCOMPARE(subjectOf(f.peer.messages().first()), u"ベータ商事御中 ご案内"_s);
    QCOMPARE(bodyOf(f.peer.messages().first()), u"ベータ商事\n御中\nいつもお世話になっております。"_s);
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().front().sonai, u"ベータ商事御中 ご案内"_s);
}

// What {敬称} reads without a person is the user's choice on the page, kept in the settings file.
void SendPageTest::noPersonChoiceIsKept()
{
    SendFixture f;
    mergeContacts(f);
    QCOMPARE(MergeFields::readNoPerson(f.settings), MergeFields::NoPerson::Onchu);
    f.page();
    auto *choice = f.child<QComboBox>(u"cmbNoPerson"_s);
    QCOMPARE(choice->currentText(), u"御中"_s);
    f.pick(u"cmbNoPerson"_s, u"付けない（空欄）"_s);
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.click(u"btnPreview"_s);
    PreviewDialog preview(f.page());
    QVERIFY(preview.dialog);
    preview.click(u"btnPreviewNext"_s);
    QVERIFY2(preview.text().endsWith(u"\n\nベータ商事\nいつもお世話になっております。"_s), qPrintable(preview.text()));
    preview.dialog->close();
    f.page().saveSettings(f.settings);
    QCOMPARE(f.settings.readInteger(u"SasiKeisho"_s), 2);

    SendPage again(f.context);
    again.loadSettings(f.settings);
    QCOMPARE(again.findChild<QComboBox *>(u"cmbNoPerson"_s)->currentText(), u"付けない（空欄）"_s);
}

void SendPageTest::selectionMode()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    f.page();
    f.pick(u"ComboBox1"_s, u"ご案内"_s); // one-contact mode: the list stays all contacts
    f.click(u"MButton3"_s);
    f.click(u"Button5"_s);
    QCOMPARE(
        f.dialogs.texts(u"notice"_s),
        QStringList{u"選択されていません！\n宛先の一覧で送る相手を選んでから、もう一度「送信　」を押してください。"_s});
    QVERIFY(f.peer.messages().isEmpty());

    f.clickLine(3);
    f.click(u"Button5"_s);
    QCOMPARE(f.receivedBy(), QStringList{u"to4@example.jp"_s});
    QCOMPARE(f.dialogs.texts(u"notice"_s).last(), u"選択されたアドレスに送信しました！"_s);
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(1));
}

// 「選択」 with one line, the contact opted out: a run of one recipient still passes over 配信停止.
void SendPageTest::selectionOfOneOptedOutContact()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    std::optional<ContactRecord> out = AddressBookStore(f.data).contactByCode(u"000004"_s);
    QVERIFY(out);
    out->optOut = true;
    QVERIFY(AddressBookStore(f.data).updateContact(*out).ok);
    f.page();
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.click(u"MButton3"_s);
    f.clickLine(3);
    f.click(u"Button5"_s);

    QVERIFY(f.peer.messages().isEmpty());
    QVERIFY(HistoryStore(f.data).historyNewestFirst().empty());
    QVERIFY2(statusLines(f).contains(u"送信しませんでした: 000004 会社4 — 配信停止"_s), qPrintable(statusLines(f).join(u'|')));
    QVERIFY(!f.dialogs.texts().join(u'|').contains(u"選択されたアドレスに送信しました！"_s));
    QVERIFY(!AddressBookStore(f.data).contactByCode(u"000004"_s)->undeliverable);
}

// Two dots in a row and a dot before "@" (older carrier accounts) are real mailboxes: marked 旧形式 in
// the list, counted in the confirmation, sent with the local part quoted in RCPT TO and in To.
void SendPageTest::legacyCarrierAddresses()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    f.addContact(u"000001"_s, u"会社1"_s, QString(), u"taro..yamada@example.jp"_s);
    f.addContact(u"000002"_s, u"会社2"_s, QString(), u"plain@example.jp"_s);
    f.addContact(u"000003"_s, u"会社3"_s, QString(), u"hanako.@example.jp"_s);
    f.addContact(u"000004"_s, u"会社4"_s, QString(), u".bad@example.jp"_s);
    f.addContent(u"001"_s, u"ご案内"_s, u"ご担当者様\n本文です。"_s, u"01"_s);
    sendToGroup(f);

    const ContactListModel *listed = f.page().recipientList();
    QCOMPARE(listed->index(0).data(ContactListModel::MarksRole).toString(), u"旧形式"_s);
    QCOMPARE(listed->index(1).data(ContactListModel::MarksRole).toString(), QString());
    QCOMPARE(listed->index(2).data(ContactListModel::MarksRole).toString(), u"旧形式"_s);
    QCOMPARE(listed->index(3).data(ContactListModel::MarksRole).toString(), u"アドレス不正"_s);
    const QString question = f.dialogs.texts(u"yesno"_s).value(0);
    QVERIFY2(question.contains(u"の 3 件に「ご案内」を送信します。"_s) &&
                 question.contains(u"アドレスが正しくないため送信しない宛先: 1 件。"_s) &&
                 question.contains(u"旧形式のアドレス 2 件"_s),
             qPrintable(question));

    QStringList rcpt;
    for (const QJsonObject &event : f.peer.events(u"rcpt"_s))
        rcpt << event.value(u"arg"_s).toString();
    QCOMPARE(rcpt, (QStringList{uR"(TO:<"taro..yamada"@example.jp>)"_s, u"TO:<plain@example.jp>"_s,
                                uR"(TO:<"hanako."@example.jp>)"_s}));
    const QList<QJsonObject> messages = f.peer.messages();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(SmtpPeer::header(messages.at(0), u"To"_s), uR"("taro..yamada"@example.jp)"_s);
    QCOMPARE(SmtpPeer::header(messages.at(2), u"To"_s), uR"("hanako."@example.jp)"_s);
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(3));
    QVERIFY(statusLines(f).contains(u"送信しませんでした: 000004 会社4 — アドレスが不正です"_s));
}

void SendPageTest::cancelAfterTwo()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    auto state = std::make_shared<ProgressState>();
    state->cancelAfterReports(2);
    f.runner.setNextState(state);
    f.dialogs.answers << true << false;
    sendToGroup(f);

    QCOMPARE(f.peer.messages().size(), 2);
    QCOMPARE(HistoryStore(f.data).historyNewestFirst().size(), size_t(2));
    const QString offer = f.dialogs.texts(u"yesno"_s).last();
    QVERIFY2(offer.contains(u"中止"_s) && offer.contains(u"未送信 3 件"_s), qPrintable(offer));
    QVERIFY(f.dialogs.texts(u"notice"_s).isEmpty());
}

void SendPageTest::paceAsksTheClock()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    f.settings.writeInteger(u"SendPace"_s, 60);
    Clock::setFakeWaits(true);
    sendToGroup(f);
    QCOMPARE(f.peer.messages().size(), 5);
    QCOMPARE(Clock::waitsRequested(), (QList<qint64>{1000, 1000, 1000, 1000}));
}

void SendPageTest::messagesPerConnection()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    f.settings.writeInteger(u"SendPerConnection"_s, 2);
    sendToGroup(f);
    QCOMPARE(f.peer.messages().size(), 5);
    QCOMPARE(f.peer.events(u"connect"_s).size(), 3);
    QList<int> connections;
    for (const QJsonObject &message : f.peer.messages())
        connections << message.value(u"connection"_s).toInt();
    QCOMPARE(connections, (QList<int>{1, 1, 2, 2, 3}));
}

void SendPageTest::oneContact_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("noMerge");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("merge, company and person") << 0 << false << u"株式会社アルファ  佐藤 一郎様"_s;
    QTest::newRow("merge, no person") << 4 << false << u"𠮟責堂様"_s;
    QTest::newRow("no merge") << 0 << true << u"ご担当者様"_s;
}

void SendPageTest::oneContact()
{
    QFETCH(int, row);
    QFETCH(bool, noMerge);
    QFETCH(QString, firstLine);
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveContacts(f);
    f.settings.writeBoolean(u"sasi"_s, noMerge);
    f.page();
    QCOMPARE(f.child<QCheckBox>(u"CheckBox2"_s)->text(), noMerge ? u"しない"_s : u"する"_s);
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.clickLine(1); // a second click replaces the first salutation
    f.clickLine(row);
    auto *body = f.child<QPlainTextEdit>(u"memBody"_s);
    QCOMPARE(body->toPlainText(), firstLine + u"\n本文です。"_s);
    f.click(u"Button5"_s);
    QCOMPARE(f.peer.messages().size(), 1);
    QCOMPARE(::firstLine(f.peer.messages().first()), firstLine);
    QCOMPARE(f.dialogs.texts(u"notice"_s), QStringList{u"一件送信しました！"_s});
    const std::vector<HistoryRecord> history = HistoryStore(f.data).historyNewestFirst();
    QCOMPARE(history.size(), size_t(1));
    QCOMPARE(history.front().scode, f.page().recipientList()->codeAt(row));
    QCOMPARE(history.front().sonai, u"ご案内"_s);
}

void SendPageTest::oneContactWithoutAddress()
{
    SendFixture f;
    f.settings.writeString(u"PORT"_s, u"25"_s);
    fiveContacts(f);
    f.page();
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.clickLine(1); // ベータ商事: no address
    QVERIFY(f.child<QLineEdit>(u"edtTo"_s)->text().isEmpty());
    f.click(u"Button5"_s);
    QCOMPARE(f.dialogs.texts(u"notice"_s),
             QStringList{u"送信出来ません！！\n「TO」が空です。「TO」にメールアドレスを入力するか、"
                         "「連 絡 先」でこの連絡先にメールアドレスを入れてください。"_s});
    QVERIFY(HistoryStore(f.data).historyNewestFirst().empty());
}

// "送信出来ません！！" goes on to say which field is empty and where it is; what was typed stays.
void SendPageTest::cannotSendSaysWhatToFill_data()
{
    QTest::addColumn<QString>("emptySetting");
    QTest::addColumn<bool>("pickContent");
    QTest::addColumn<bool>("clearSubject");
    QTest::addColumn<QString>("expected");
    const QString head = u"送信出来ません！！\n"_s;
    const QString settingsTail = u"が空です。入力して「保存」を押してから、もう一度送信してください。"_s;
    QTest::newRow("empty password") << u"PASS"_s << true << false
                                    << head + u"「設定」ページの「Password」（メールサーバーのパスワード）"_s +
                                           settingsTail;
    QTest::newRow("empty server and sender name")
        << u"SMTP REPLE"_s << true << false
        << head + u"「設定」ページの「Sender」（差出人の名前）、「SMTPServer」（送信メールサーバー）"_s + settingsTail;
    QTest::newRow("empty subject") << QString() << true << true << head + u"「Subject」（件名）を入力してください。"_s;
    QTest::newRow("no message")
        << QString() << false << false
        << head + u"「メッセージNo」で送るメッセージを選んでください。\n"
                  "「Subject」（件名）を入力してください。\n「Message」（本文）を入力してください。"_s;
    QTest::newRow("no recipient chosen")
        << QString() << true << false
        << head + u"宛先がありません。「１件」では宛先の一覧から連絡先を選び、「連続」・「選択」では"
                  "宛先のあるグループかチームを選んでください。"_s;
}

void SendPageTest::cannotSendSaysWhatToFill()
{
    QFETCH(QString, emptySetting);
    QFETCH(bool, pickContent);
    QFETCH(bool, clearSubject);
    QFETCH(QString, expected);
    SendFixture f;
    f.settings.writeString(u"PORT"_s, u"25"_s);
    fiveContacts(f);
    for (const QString &key : emptySetting.split(u' ', Qt::SkipEmptyParts))
        f.settings.writeString(key, QString());
    f.page();
    if (pickContent)
        f.pick(u"ComboBox1"_s, u"ご案内"_s);
    if (clearSubject)
        f.child<QLineEdit>(u"edtSubject"_s)->clear();
    const QString body = f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText();
    f.click(u"Button5"_s);
    QCOMPARE(f.dialogs.texts(u"notice"_s), QStringList{expected});
    QVERIFY(f.dialogs.texts(u"yesno"_s).isEmpty()); // said before any question
    QCOMPARE(f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText(), body);
    QVERIFY(HistoryStore(f.data).historyNewestFirst().empty());
}

void SendPageTest::noRecipientIsSaidFirst_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    const QString none = u"送信出来ません！！\n宛先がありません。「１件」では宛先の一覧から連絡先を選び、"
                         "「連続」・「選択」では宛先のあるグループかチームを選んでください。"_s;
    QTest::newRow("１件, nobody chosen") << u"MButton1"_s << u"ご案内"_s << none;
    QTest::newRow("連続, an empty list") << u"MButton2"_s << u"お知らせ"_s << none;
    QTest::newRow("選択, nobody chosen")
        << u"MButton3"_s << u"ご案内"_s
        << u"選択されていません！\n宛先の一覧で送る相手を選んでから、もう一度「送信　」を押してください。"_s;
}

// "送信　" with nobody to send to says what to choose, and asks nothing first.
void SendPageTest::noRecipientIsSaidFirst()
{
    QFETCH(QString, mode);
    QFETCH(QString, content);
    QFETCH(QString, expected);
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveContacts(f);
    f.addContent(u"002"_s, u"お知らせ"_s, u"ご担当者様\nお知らせです。"_s, QString()); // linked to nobody
    f.page();
    f.click(u"AdvGlassButton3"_s); // "クリア" empties the list
    f.click(mode);
    f.pick(u"ComboBox1"_s, content); // a linked group is listed, and 連続 chosen
    f.click(mode);
    f.dialogs.answers << true << true;
    f.click(u"Button5"_s);
    QCOMPARE(f.dialogs.texts(u"notice"_s), QStringList{expected});
    QVERIFY(f.dialogs.texts(u"yesno"_s).isEmpty());
    QVERIFY(f.peer.messages().isEmpty());
    QVERIFY(HistoryStore(f.data).historyNewestFirst().empty());
}

// The one-contact mode sends to the To box; an opted-out contact clicked in the list is not sent to.
void SendPageTest::oneContactOptedOut()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveContacts(f);
    std::optional<ContactRecord> out = AddressBookStore(f.data).contactByCode(u"000001"_s);
    out->optOut = true;
    QVERIFY(AddressBookStore(f.data).updateContact(*out).ok);
    f.page();
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.clickLine(0);
    QCOMPARE(f.child<QLineEdit>(u"edtTo"_s)->text(), out->mail);
    f.click(u"Button5"_s);
    QVERIFY(f.peer.messages().isEmpty());
    QVERIFY(f.dialogs.texts(u"yesno"_s).isEmpty());
    QCOMPARE(
        f.dialogs.texts(u"notice"_s),
        QStringList{
            u"この連絡先は配信停止のため送信しませんでした。送る場合は、連絡先の「配信停止」を外してください。"_s});
    QVERIFY(HistoryStore(f.data).historyNewestFirst().empty());
}

void SendPageTest::chooseContent_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("signature");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("bodyEnd");
    QTest::addColumn<QString>("linkedNote"); // what the status list says of the content's own recipients
    const QStringList all{u"000001"_s, u"000002"_s, u"000003"_s};
    QTest::newRow("one contact, group, no signature")
        << u"MButton1"_s << u"ご案内"_s << 0 << all << u"本文"_s << u"グループ「01"_s;
    QTest::newRow("one contact, team") << u"MButton1"_s << u"営業連絡"_s << 0 << all << u"本文"_s
                                       << u"チーム「02 営業」"_s;
    QTest::newRow("continuous, group, signature 1")
        << u"MButton2"_s << u"ご案内"_s << 1 << QStringList{u"000001"_s, u"000002"_s} << u"本文\n\n\n\n署名一"_s
        << QString();
    QTest::newRow("selection, group, signature 2")
        << u"MButton3"_s << u"ご案内"_s << 2 << QStringList{u"000001"_s, u"000002"_s}
        << u"本文\n\n\n\n\n署名二\n二行目"_s << QString();
    QTest::newRow("continuous, team") << u"MButton2"_s << u"営業連絡"_s << 0 << QStringList{u"000003"_s} << u"本文"_s
                                      << QString();
    QTest::newRow("continuous, unnamed group")
        << u"MButton2"_s << u"無名"_s << 0 << QStringList() << u"本文"_s << QString();
}

void SendPageTest::chooseContent()
{
    QFETCH(QString, mode);
    QFETCH(QString, title);
    QFETCH(int, signature);
    QFETCH(QStringList, codes);
    QFETCH(QString, bodyEnd);
    QFETCH(QString, linkedNote);
    SendFixture f;
    f.addContact(u"000001"_s, u"一"_s, QString(), u"a@example.jp"_s);
    f.addContact(u"000002"_s, u"二"_s, QString(), u"b@example.jp"_s);
    f.addContact(u"000003"_s, u"三"_s, QString(), u"c@example.jp"_s, u"03"_s, 2);
    f.addContent(u"001"_s, u"ご案内"_s, u"本文"_s, u"01"_s);
    f.addContent(u"002"_s, u"営業連絡"_s, u"本文"_s, QString(), u"02 営業"_s);
    f.addContent(u"003"_s, u"無名"_s, u"本文"_s, u"07"_s);
    f.signatures = {signature, u"署名一"_s, u"署名二\n二行目"_s};
    f.page();
    f.click(mode);
    f.pick(u"ComboBox1"_s, title);
    QCOMPARE(f.child<QLineEdit>(u"edtSubject"_s)->text(), title);
    QCOMPARE(f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText(), bodyEnd);
    QCOMPARE(f.listCodes(), codes);
    if (mode != u"MButton1"_s)
        QVERIFY(f.child<QRadioButton>(u"MButton2"_s)->isChecked());
    QCOMPARE(f.page().contentCode(), MessageStore(f.data).contentByTitle(title)->ncode);
    auto *status = f.child<QListWidget>(u"lboxStatus"_s);
    if (linkedNote.isEmpty()) {
        QCOMPARE(status->count(), 0);
    } else {
        QCOMPARE(status->count(), 1);
        const QString line = status->item(0)->text();
        QVERIFY2(line.contains(linkedNote) && line.contains(u"「連続」"_s), qPrintable(line));
    }
}

void SendPageTest::saveContent()
{
    SendFixture f;
    f.addContent(u"001"_s, u"ご案内"_s, u"本文"_s, u"01"_s);
    f.signatures = {1, u"署名一"_s, QString()};
    f.page();
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.dialogs.answers << false;
    f.click(u"AdvGlassButton20"_s);
    QCOMPARE(MessageStore(f.data).contentByCode(u"001"_s)->memo1, u"本文"_s);
    QCOMPARE(f.dialogs.shown.last().defaultButton, Dialogs::Default::Safe);
    f.click(u"AdvGlassButton20"_s);
    QCOMPARE(MessageStore(f.data).contentByCode(u"001"_s)->memo1, u"本文\n\n\n\n署名一"_s);
    QCOMPARE(f.dialogs.texts(u"message"_s).last(), u"保存しました！！"_s);
    // Choosing it again appends the signature a second time.
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    QCOMPARE(f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText(), u"本文\n\n\n\n署名一\n\n\n\n署名一"_s);
}

void SendPageTest::attachments()
{
    SendFixture f;
    QFile file(f.context.paths.workFolder() + u"/見積書.pdf"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    f.page();
    auto *folderChoice = f.child<QComboBox>(u"ComboBox7"_s);
    QCOMPARE(folderChoice->count(), 1);
    f.click(u"CBox1"_s);
    QCOMPARE(f.child<QCheckBox>(u"CBox1"_s)->text(), u"選択場所"_s);
    f.click(u"TSLabel2"_s);
    auto *ten2 = f.child<QLineEdit>(u"TEN2"_s);
    QCOMPARE(ten2->text(), f.page().workFolderPrefix() + u"見積書.pdf"_s);
    QTest::mouseDClick(ten2, Qt::LeftButton);
    QVERIFY(ten2->text().isEmpty());
    f.click(u"CBox1"_s);
    f.dialogs.textAnswers << u"/tmp/other.txt"_s;
    f.click(u"TSLabel1"_s);
    QCOMPARE(f.child<QLineEdit>(u"TEN1"_s)->text(), u"/tmp/other.txt"_s);
    f.click(u"AdvGlassButton3"_s); // "クリア"
    QVERIFY(f.child<QLineEdit>(u"TEN1"_s)->text().isEmpty());
}

void SendPageTest::memoIsTheChosenContacts_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("salutation"); // without blanks: the PDF is read back without them
    QTest::newRow("連続") << u"MButton2"_s << 3 << u"デルタ田中様"_s;
    QTest::newRow("選択") << u"MButton3"_s << 0 << u"株式会社アルファ佐藤一郎様"_s;
    QTest::newRow("１件") << u"MButton1"_s << 3 << u"デルタ田中様"_s;
}

// After a group run the memo is printed for the contact chosen in the list, not the last recipient.
void SendPageTest::memoIsTheChosenContacts()
{
    QFETCH(QString, mode);
    QFETCH(int, row);
    QFETCH(QString, salutation);
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QFAIL("pdftotext (poppler-utils) is needed");
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveContacts(f);
    const QString pdf = f.dir.filePath(u"memo.pdf"_s);
    f.page().setMemoPrinter([&pdf](const QString &subject, const QStringList &body) {
        QPdfWriter writer(pdf);
        prepareSendMemoDevice(writer);
        if (!paintSendMemo(SendMemoLayout(SendMemo{subject, body.join(u'\n'), QDate(2026, 12, 14), {}}), writer))
            qFatal("nothing painted");
    });
    sendToGroup(f);
    QCOMPARE(f.receivedBy().size(), 3); // the last one went to 𠮟責堂
    f.click(mode);
    f.clickLine(row);
    f.click(u"AdvGlassButton19"_s); // "印刷"
    QProcess reader;
    reader.start(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s});
    QVERIFY(reader.waitForFinished(20000));
    QCOMPARE(reader.exitCode(), 0);
    QString text = QString::fromUtf8(reader.readAllStandardOutput());
    text.remove(QRegularExpression(u"\\s"_s));
    QVERIFY2(text.contains(salutation + u"本文です。"_s), qPrintable(text));
    QVERIFY2(!text.contains(u"責堂"_s) && !text.contains(u"ご担当者様"_s), qPrintable(text));
}

void SendPageTest::testMail()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    f.page();
    f.dialogs.answers << false;
    f.page().sendTestMail();
    QVERIFY(f.peer.messages().isEmpty());
    QCOMPARE(f.dialogs.shown.last().defaultButton, Dialogs::Default::Safe);

    // A message being composed, with its recipient chosen, is not touched by the test.
    f.addContact(u"000001"_s, u"株式会社アルファ"_s, u"佐藤 一郎"_s, u"a1@example.jp"_s);
    f.page().enter();
    f.child<QLineEdit>(u"edtCC"_s)->setText(u"cc@example.jp"_s);
    f.child<QPlainTextEdit>(u"memBody"_s)->setPlainText(u"ご担当者様\n書きかけ"_s);
    f.clickLine(0);
    f.page().sendTestMail();
    QCOMPARE(f.receivedBy(), QStringList{u"taro@example.jp"_s});
    QCOMPARE(firstLine(f.peer.messages().first()), u"このメールが届いたという事は、送信可能という事です。"_s);
    QCOMPARE(f.dialogs.texts(u"message"_s).last(), u"通常のメーラーで確認下さい！！"_s);
    QVERIFY(HistoryStore(f.data).historyNewestFirst().empty());
    QVERIFY(f.child<QRadioButton>(u"MButton1"_s)->isChecked());
    QCOMPARE(f.child<QLineEdit>(u"edtTo"_s)->text(), u"a1@example.jp"_s);
    QVERIFY(f.child<QLineEdit>(u"edtSubject"_s)->text().isEmpty());
    QVERIFY(f.child<QComboBox>(u"ComboBox1"_s)->currentText().isEmpty());
    QCOMPARE(f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText(), u"株式会社アルファ  佐藤 一郎様\n書きかけ"_s);
    QCOMPARE(f.listCodes(), QStringList{u"000001"_s});
    QCOMPARE(f.peer.messages().first().value(u"rcpt_tos"_s).toArray().size(), 1); // not to the page's CC
}

void SendPageTest::killedRunResumes()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--delay"_s, u"0.3"_s}));
    for (int i = 1; i <= 8; ++i)
        f.addContact(u"00000%1"_s.arg(i), u"会社%1"_s.arg(i), QString(), u"to%1@example.jp"_s.arg(i));
    SendRunRecord run;
    run.subject = u"ご案内"_s;
    run.host = QSysInfo::machineHostName();
    run.user = Desktop::userName();
    run.body = u"ご担当者様\n本文"_s;
    QStringList codes;
    for (int i = 1; i <= 8; ++i)
        codes << u"00000%1"_s.arg(i);
    QVERIFY(SendJournal(f.data).createSendRun(run, codes).ok);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SEND_RUN_PASSWORD"_s, peerPassword);
    if (f.data.engine() == Database::Engine::Postgres) {
        const DataServer server = f.data.serverSettings();
        environment.insert(u"SEND_RUN_DATABASE"_s, server.database);
        environment.insert(u"SEND_RUN_DATABASE_HOST"_s, server.host);
        environment.insert(u"SEND_RUN_DATABASE_USER"_s, server.user);
    }
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(SEND_RUN_HELPER), {f.context.paths.userFolder(), QString::number(run.id),
                                                  QString::number(f.peer.port()), SmtpPeer::certificateFile()});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(f.peer.messages().size() >= 2, 20000);
    child.kill(); // SIGKILL: no clean-up of any kind
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const std::vector<SendJournalEntry> inDoubt = SendJournal(f.data).recipientsInState(run.id, u"sending"_s);
    // The next start offers the rest; the recipients in doubt are listed and not sent again.
    f.dialogs.answers << true << false;
    f.page();
    QTRY_VERIFY(!f.dialogs.texts(u"yesno"_s).isEmpty());
    QTRY_VERIFY(!f.dialogs.texts(u"notice"_s).isEmpty());
    const QString offer = f.dialogs.texts(u"yesno"_s).first();
    QVERIFY2(offer.contains(u"前回の送信"_s) && offer.contains(u"残りを送信"_s), qPrintable(offer));
    for (const SendJournalEntry &entry : inDoubt)
        QVERIFY(inDoubtLineOf(f, entry.code + u" 会社"_s + entry.code.right(1)));
    // The one being sent when the run died is in doubt, and is asked about before anything is sent again.
    QCOMPARE(inDoubt.size(), size_t(1));
    QVERIFY2(offer.contains(u"送信したか不明 1 件"_s), qPrintable(offer));
    QVERIFY(f.dialogs.texts(u"yesno"_s).size() >= 2);
    QVERIFY(f.dialogs.texts(u"yesno"_s).at(1).contains(u"届いたか分からない宛先が 1 件"_s));

    // Give the peer time to finish any message it was answering when the child died.
    QTest::qWait(500);
    QMap<QString, int> perRecipient;
    for (const QString &to : f.receivedBy())
        ++perRecipient[to];
    QStringList doubtful;
    for (const SendJournalEntry &entry : inDoubt)
        doubtful << u"to%1@example.jp"_s.arg(entry.code.right(1));
    for (int i = 1; i <= 8; ++i) {
        const QString to = u"to%1@example.jp"_s.arg(i);
        // Nobody twice; everybody once, except one the user chose not to send again.
        if (doubtful.contains(to))
            QVERIFY(perRecipient.value(to) <= 1);
        else
            QCOMPARE(perRecipient.value(to), 1);
    }
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
    QCOMPARE(SendJournal(f.data).countRecipientsInState(run.id, u"tosend"_s), 0);
}

// Whatever hands a recipient to the server, first pass or retry, finds it "sending" in the journal: a
// run killed at that moment leaves it in doubt, asked about before any copy goes again.
void SendPageTest::everyHandOverIsMarkedSending()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--defer-rcpt"_s, u"to2@example.jp:2"_s}));
    fiveGoodContacts(f);
    SendRunRecord run;
    run.subject = u"ご案内"_s;
    run.host = QSysInfo::machineHostName();
    run.user = Desktop::userName();
    run.body = u"ご担当者様\n本文"_s;
    QVERIFY(SendJournal(f.data).createSendRun(run, {u"000001"_s, u"000002"_s, u"000003"_s, u"000004"_s, u"000005"_s})
                .ok);
    QStringList handedOver;
    QStringList notMarked;
    ObservedTransport observed(f.mail, [&](const MailMessage &message) {
        const QString code = u"00000"_s + message.to.mid(2, 1); // toN@example.jp is contact 00000N
        handedOver << code;
        bool sending = false;
        for (const SendJournalEntry &entry : SendJournal(f.data).recipientsInState(run.id, u"sending"_s))
            sending = sending || entry.code == code;
        if (!sending)
            notMarked << code;
    });
    SendSetup setup;
    setup.data = f.data.place();
    setup.server = readMailServerSettings(f.settings);
    setup.senderName = u"山田 太郎"_s;
    Clock::setFakeWaits(true);
    BulkSendJob job(observed, setup, run.id);
    const JobResult result = runJobHere(job);
    QVERIFY2(result.ok(), qPrintable(result.message));

    QCOMPARE(f.peer.events(u"deferred"_s).size(), 2);
    QCOMPARE(handedOver.count(u"000002"_s), BulkSendJob::maxAttempts); // the first pass and two retries
    QCOMPARE(handedOver.size(), 4 + BulkSendJob::maxAttempts);
    QVERIFY2(notMarked.isEmpty(), qPrintable(u"handed over without the mark: "_s + notMarked.join(u' ')));
    QCOMPARE(job.counts().sent, 5);
    QCOMPARE(f.receivedBy().size(), 5);
}

// Who may take a recipient in doubt, and a run, from whom: never from a program that is sending now.
void SendPageTest::claimsOfOtherPrograms_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<int>("age"); // seconds since the claim
    QTest::addColumn<bool>("runHeld");
    QTest::addColumn<bool>("resumed");
    QTest::addColumn<QString>("state"); // of the recipient in doubt afterwards

    QTest::newRow("another program sends the run now") << u"other"_s << 0 << true << false << u"sending"_s;
    QTest::newRow("another program took the recipient") << u"other"_s << 5 << false << true << u"sending"_s;
    QTest::newRow("a program on another computer") << u"foreign"_s << 0 << true << false << u"sending"_s;
    QTest::newRow("claimed too long ago") << u"other"_s << 3600 << true << true << u"tosend"_s;
    QTest::newRow("its program has ended") << u"gone"_s << 0 << true << true << u"tosend"_s;
    QTest::newRow("this program's own claim") << u"own"_s << 0 << true << true << u"tosend"_s;
    QTest::newRow("claimed before claims were kept") << QString() << 0 << false << true << u"tosend"_s;
}

void SendPageTest::claimsOfOtherPrograms()
{
    QFETCH(QString, holder);
    QFETCH(int, age);
    QFETCH(bool, runHeld);
    QFETCH(bool, resumed);
    QFETCH(QString, state);
    SendFixture f;
    const SendRunRecord run = storedRun(f, 3);
    QString token;
    if (holder == u"other"_s)
        token = ProcessClaim::newToken();
    else if (holder == u"foreign"_s)
        token = u"another-boot/4242/x"_s;
    else if (holder == u"gone"_s)
        token = goneProgramToken();
    else if (holder == u"own"_s)
        token = ProcessClaim::token();
    const QString claimed = token.isEmpty()
                                ? u"NULL, ClaimedAt = NULL"_s
                                : u"'%1', ClaimedAt = %2"_s.arg(token).arg(QDateTime::currentSecsSinceEpoch() - age);
    QStringList statements{
        u"UPDATE SendJournal SET State = 'sending', ClaimedBy = %1 WHERE RunId = %2 AND Seq = 1"_s.arg(claimed).arg(
            run.id),
        u"UPDATE SendJournal SET State = 'failed' WHERE RunId = %1 AND Seq = 2"_s.arg(run.id)};
    if (runHeld)
        statements << u"UPDATE SendRun SET ClaimedBy = %1 WHERE RunId = %2"_s.arg(claimed).arg(run.id);
    QVERIFY(runRaw(f, statements));

    SendJournal journal(f.data);
    QCOMPARE(journal.resumeRun(run.id, true),
             resumed ? SendJournal::RunClaim::Claimed : SendJournal::RunClaim::Elsewhere);
    QCOMPARE(journal.recipientsInState(run.id, state).front().seq, 1);
    // The failed one goes back with the claim, and only with it.
    QCOMPARE(journal.countRecipientsInState(run.id, u"failed"_s), resumed ? 0 : 1);
    if (resumed) {
        // Held here now: the next program to ask is told so.
        SendJournal second(f.data, ProcessClaim::newToken());
        QCOMPARE(second.claimRun(run.id), SendJournal::RunClaim::Elsewhere);
        QVERIFY(journal.releaseRun(run.id).ok);
        QCOMPARE(second.claimRun(run.id), SendJournal::RunClaim::Claimed);
    }
}

// A program that finds its unfinished run held by another one says so, asks nothing and leaves the run open.
void SendPageTest::secondProgramIsToldTheRunIsElsewhere()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    const SendRunRecord run = storedRun(f, 5);
    SendJournal other(f.data, ProcessClaim::newToken());
    QCOMPARE(other.claimRun(run.id), SendJournal::RunClaim::Claimed);
    QVERIFY(other.claimNextRecipient(run.id));

    f.page();
    QTRY_VERIFY(!f.dialogs.texts(u"notice"_s).isEmpty());
    const QString notice = f.dialogs.texts(u"notice"_s).first();
    QVERIFY2(notice.startsWith(u"この送信は、別のプログラム"_s), qPrintable(notice));
    QVERIFY(f.dialogs.texts(u"yesno"_s).isEmpty());
    QVERIFY(f.peer.messages().isEmpty());
    QCOMPARE(SendJournal(f.data).unfinishedSendRun(run.host, run.user)->id, run.id);
    QCOMPARE(SendJournal(f.data).countRecipientsInState(run.id, u"sending"_s), 1);
}

// Two programs of the same user and host both answer はい to the rest and to the recipients in doubt at
// the same moment: one sends, the other is told the run is sent elsewhere, and nobody gets two copies.
void SendPageTest::resumeFromTwoProgramsAtOnce_data()
{
    QTest::addColumn<bool>("processes");
    QTest::addColumn<bool>("whileTheFirstSends"); // the second one resumes once the first has sent one
    QTest::newRow("two threads at once") << false << false;
    QTest::newRow("two threads, the second while the first sends") << false << true;
    QTest::newRow("two processes at once") << true << false;
    QTest::newRow("two processes, the second while the first sends") << true << true;
}

void SendPageTest::resumeFromTwoProgramsAtOnce()
{
    QFETCH(bool, processes);
    QFETCH(bool, whileTheFirstSends);
    constexpr int recipients = 10;
    SendFixture f;
    QVERIFY(f.startPeer({u"--delay"_s, u"0.3"_s}));
    for (int i = 1; i <= recipients; ++i)
        f.addContact(u"%1"_s.arg(i, 6, 10, QChar(u'0')), u"会社%1"_s.arg(i), QString(), u"to%1@example.jp"_s.arg(i));
    const SendRunRecord run = storedRun(f, recipients);
    // An earlier start sent to the first and died handing over the second.
    QVERIFY(runRaw(f, {u"UPDATE SendJournal SET State = 'sent' WHERE RunId = %1 AND Seq = 1"_s.arg(run.id),
                       u"UPDATE SendJournal SET State = 'sending', ClaimedBy = '%1', ClaimedAt = %2 "
                       "WHERE RunId = %3 AND Seq = 2"_s.arg(goneProgramToken())
                           .arg(QDateTime::currentSecsSinceEpoch())
                           .arg(run.id)}));

    QList<int> outcomes; // per program: 0 sent, 3 the run is sent elsewhere
    if (processes) {
        std::vector<std::unique_ptr<QProcess>> programs;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SEND_RUN_PASSWORD"_s, peerPassword);
        environment.insert(u"SEND_RUN_RESUME"_s, u"again"_s);
        if (f.data.engine() == Database::Engine::Postgres) {
            const DataServer server = f.data.serverSettings();
            environment.insert(u"SEND_RUN_DATABASE"_s, server.database);
            environment.insert(u"SEND_RUN_DATABASE_HOST"_s, server.host);
            environment.insert(u"SEND_RUN_DATABASE_USER"_s, server.user);
        }
        for (int i = 0; i < 2; ++i) {
            // The first one holds a recipient "sending" now: the one a second resume must not put back.
            if (i == 1 && whileTheFirstSends)
                QTRY_VERIFY_WITH_TIMEOUT(SendJournal(f.data).countRecipientsInState(run.id, u"sent"_s) >= 2, 20000);
            programs.push_back(std::make_unique<QProcess>());
            programs.back()->setProcessEnvironment(environment);
            programs.back()->start(QStringLiteral(SEND_RUN_HELPER),
                                   {f.context.paths.userFolder(), QString::number(run.id),
                                    QString::number(f.peer.port()), SmtpPeer::certificateFile()});
        }
        for (const auto &program : programs) {
            QVERIFY(program->waitForFinished(60000));
            QCOMPARE(program->exitStatus(), QProcess::NormalExit);
            outcomes << program->exitCode();
            if (program->exitCode() == 3)
                QVERIFY(
                    QString::fromUtf8(program->readAllStandardOutput()).startsWith(u"この送信は、別のプログラム"_s));
        }
    } else {
        const Database::Place place = f.data.place();
        std::latch ready(2);
        int results[2] = {-1, -1};
        const auto program = [&](int i) {
            const QString token = ProcessClaim::newToken();
            Database data;
            if (!openSameData(data, f.data).ok)
                return;
            SmtpTransport mail;
            mail.clearFields();
            mail.caCertificatesFile = SmtpPeer::certificateFile();
            SendSetup setup;
            setup.data = place;
            setup.server.host = u"localhost"_s;
            setup.server.port = QString::number(f.peer.port());
            setup.server.fromAddress = u"taro@example.jp"_s;
            setup.server.password = peerPassword;
            setup.senderName = u"山田 太郎"_s;
            setup.claimToken = token;
            ready.arrive_and_wait();
            if (i == 1 && whileTheFirstSends) {
                for (int tries = 0; tries < 400 && SendJournal(data).countRecipientsInState(run.id, u"sent"_s) < 2;
                     ++tries)
                    QThread::msleep(50);
            }
            if (SendJournal(data, token).resumeRun(run.id, true) == SendJournal::RunClaim::Elsewhere) {
                results[i] = 3;
                return;
            }
            BulkSendJob job(mail, setup, run.id);
            const JobResult result = runJobHere(job);
            results[i] = job.claimedElsewhere() ? 3 : result.ok() ? 0 : 1;
        };
        std::thread first(program, 0);
        std::thread second(program, 1);
        first.join();
        second.join();
        outcomes << results[0] << results[1];
    }
    std::sort(outcomes.begin(), outcomes.end());
    QCOMPARE(outcomes, (QList<int>{0, 3}));

    QTest::qWait(500);
    QMap<QString, int> perRecipient;
    for (const QString &to : f.receivedBy())
        ++perRecipient[to];
    for (int i = 2; i <= recipients; ++i)
        QCOMPARE(perRecipient.value(u"to%1@example.jp"_s.arg(i)), 1);
    QCOMPARE(f.peer.messages().size(), recipients - 1);
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(run.host, run.user));
}

void SendPageTest::journalAddedToOlderDatabase()
{
    QTemporaryDir dir;
    {
        Database data;
        QVERIFY(data.open(dir.path(), Database::JournalMode::Wal).ok);
    }
    {
        // The file as the first version of the program left it.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"older"_s);
        db.setDatabaseName(dir.filePath(databaseFileName()));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(u"DROP TABLE SendJournal"_s));
        QVERIFY(query.exec(u"DROP TABLE SendRun"_s));
        QVERIFY(query.exec(u"PRAGMA user_version = 1"_s));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"older"_s);
    Database data;
    const OpenResult opened = data.open(dir.path(), Database::JournalMode::Wal);
    QVERIFY2(opened.ok, qPrintable(opened.message));
    SendRunRecord run;
    QVERIFY(SendJournal(data).createSendRun(run, {u"000001"_s}).ok);
    QCOMPARE(SendJournal(data).nextRecipientToSend(run.id)->code, u"000001"_s);
}

// Made by the frame like any page: the settings page's signature and "テストmail" reach it.
void SendPageTest::inTheMainWindow()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    auto *page = new SendPage(f.context);
    MainWindow form(f.context, PageSet{.send = page}, [](const QString &) { return QString(); });
    QVERIFY(form.openDataAtStart());
    QVERIFY(form.loadSettingsAtStart());
    form.settingsPage()->signature2()->setPlainText(u"山田商店\n電話 03-0000-0000"_s);
    form.settingsPage()->findChild<QRadioButton *>(u"RadioButton3"_s)->setChecked(true);
    form.mainPager()->setCurrentIndex(1);
    QCOMPARE(page->recipientList()->rowCount(), 5);
    QCOMPARE(page->findChild<QComboBox *>(u"ComboBox2"_s)->count(), 2); // 得意先, 仕入先
    auto *titles = page->findChild<QComboBox *>(u"ComboBox1"_s);
    titles->setCurrentIndex(0);
    emit titles->activated(0);
    QCOMPARE(page->findChild<QPlainTextEdit *>(u"memBody"_s)->toPlainText(),
             u"ご担当者様\n本文です。\n\n\n\n\n山田商店\n電話 03-0000-0000"_s);

    QTest::mouseClick(form.settingsPage()->findChild<QPushButton *>(u"Button8"_s), Qt::LeftButton);
    QCOMPARE(f.receivedBy(), QStringList{u"taro@example.jp"_s});
    QCOMPARE(f.dialogs.texts(u"message"_s).last(), u"通常のメーラーで確認下さい！！"_s);
    form.close();
}

// Closing the program with a message written and neither sent nor saved asks first; "はい" keeps the body
// in the chosen content, "キャンセル" keeps the window open.
void SendPageTest::closingAsksAboutAnUnsentMessage_data()
{
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("stored");
    const QString original = u"ご担当者様\n本文です。"_s;
    const QString edited = u"ご担当者様\n書き直した本文"_s;
    QTest::newRow("unchanged") << false << int(Dialogs::Answer::Yes) << true << original;
    QTest::newRow("cancelled") << true << int(Dialogs::Answer::Cancel) << false << original;
    QTest::newRow("discarded") << true << int(Dialogs::Answer::No) << true << original;
    QTest::newRow("saved") << true << int(Dialogs::Answer::Yes) << true << edited;
}

void SendPageTest::closingAsksAboutAnUnsentMessage()
{
    QFETCH(bool, edited);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(QString, stored);
    SendFixture f;
    fiveGoodContacts(f);
    auto *page = new SendPage(f.context);
    MainWindow form(f.context, PageSet{.send = page}, [](const QString &) { return QString(); });
    QVERIFY(form.openDataAtStart());
    QVERIFY(form.loadSettingsAtStart());
    form.mainPager()->setCurrentIndex(1);
    auto *titles = page->findChild<QComboBox *>(u"ComboBox1"_s);
    titles->setCurrentIndex(0);
    emit titles->activated(0);
    if (edited)
        page->findChild<QPlainTextEdit *>(u"memBody"_s)->setPlainText(u"ご担当者様\n書き直した本文"_s);

    const Database::Place place = f.data.place();
    f.dialogs.threeWayAnswers << Dialogs::Answer(answer);
    QCOMPARE(form.close(), closes);
    QCOMPARE(f.data.isOpen(), !closes); // a window that closes closes its data
    QCOMPARE(f.dialogs.texts(u"yesnocancel"_s), edited ? QStringList{u"変更を保存しますか？"_s} : QStringList());
    Database check;
    QVERIFY(check.open(place).ok);
    const std::optional<ContentRecord> content = MessageStore(check).contentByCode(u"001"_s);
    QVERIFY(content);
    QCOMPARE(content->memo1, stored);
    if (!closes) {
        f.dialogs.threeWayAnswers << Dialogs::Answer::No;
        QVERIFY(form.close());
    }
}

// "後で" (or closing the box) keeps the run: the status list names who is left, the page shows the rest
// with a button, and the next start offers it; sending it then reaches each of them once.
void SendPageTest::laterKeepsTheRun_data()
{
    QTest::addColumn<bool>("closeTheBox");
    QTest::addColumn<bool>("byButton");
    QTest::newRow("後で, then the next start") << false << false;
    QTest::newRow("box closed, then the page's button") << true << true;
}

void SendPageTest::laterKeepsTheRun()
{
    QFETCH(bool, closeTheBox);
    QFETCH(bool, byButton);
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    auto state = std::make_shared<ProgressState>();
    state->cancelAfterReports(2);
    f.runner.setNextState(state);
    f.dialogs.answers << true; // the confirmation
    if (closeTheBox)
        f.dialogs.answers << false;
    else
        f.dialogs.choices << u"後で"_s;
    sendToGroup(f);

    QCOMPARE(f.peer.messages().size(), 2);
    const ScriptedDialogs::Shown offer = restOffer(f);
    QCOMPARE(offer.buttons, (QStringList{u"はい"_s, u"後で"_s, u"送信を打ち切る"_s}));
    QCOMPARE(offer.defaultButton, Dialogs::Default::Safe);
    const QStringList lines = statusLines(f);
    for (int i = 3; i <= 5; ++i) {
        const QString line = u"未送信: 00000%1 会社%1 — まだ送信していません"_s.arg(i);
        QVERIFY2(lines.contains(line), qPrintable(lines.join(u'|')));
    }
    const std::optional<SendRunRecord> open =
        SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName());
    QVERIFY(open);
    QVERIFY(f.child<QWidget>(u"pendingRunBox"_s)->isVisible());
    QCOMPARE(f.child<QLabel>(u"lblPendingRun"_s)->text(), u"前回の送信の残りがあります（3 件）"_s);

    if (byButton) {
        f.click(u"btnSendRest"_s);
    } else {
        f.dialogs.choices << u"はい"_s;
        restart(f);
        QTRY_VERIFY(!f.dialogs.texts(u"notice"_s).isEmpty());
        QVERIFY2(restOffer(f).text.contains(u"前回の送信（件名「ご案内」）"_s), qPrintable(restOffer(f).text));
        QVERIFY2(restOffer(f).text.contains(u"未送信 3 件"_s), qPrintable(restOffer(f).text));
    }
    QCOMPARE(perRecipient(f), oncePerRecipient(1, 5));
    QVERIFY2(f.dialogs.texts(u"notice"_s).last().startsWith(u"全てを送信しました！"_s),
             qPrintable(f.dialogs.texts().join(u'|')));
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
    QVERIFY(!f.child<QWidget>(u"pendingRunBox"_s)->isVisible());
}

// "送信を打ち切る" asks once more, naming who will not get it; "いいえ" keeps the run, the page's "打ち切る"
// and "はい" close it, and the next start offers nothing.
void SendPageTest::abandonAsksOnceMore()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    auto state = std::make_shared<ProgressState>();
    state->cancelAfterReports(2);
    f.runner.setNextState(state);
    f.dialogs.answers << true << false; // send; not abandon after all
    f.dialogs.choices << u"送信を打ち切る"_s;
    sendToGroup(f);

    const QStringList questions = f.dialogs.texts(u"yesno"_s);
    QVERIFY2(questions.last().contains(u"未送信の 3 件の宛先にはこのメールが届きません"_s),
             qPrintable(questions.last()));
    QCOMPARE(f.dialogs.shown.last().defaultButton, Dialogs::Default::Safe);
    QVERIFY(SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
    QVERIFY(f.child<QWidget>(u"pendingRunBox"_s)->isVisible());

    f.dialogs.answers << true;
    f.click(u"btnAbandonRest"_s);
    QVERIFY(f.dialogs.texts(u"yesno"_s).last().contains(u"未送信の 3 件の宛先にはこのメールが届きません"_s));
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
    QVERIFY(!f.child<QWidget>(u"pendingRunBox"_s)->isVisible());
    QVERIFY(statusLines(f).last().startsWith(u"送信を打ち切りました"_s));

    restart(f);
    QCOMPARE(f.dialogs.texts(u"yesno"_s), QStringList());
    QCOMPARE(f.peer.messages().size(), 2);
}

// A second run of the same message to the same group while the first waits "後で": the confirmation
// names those who had it, "送信済みを除く" (the first button) leaves them out, and the first run,
// continued at the next start, sends to nobody the second one reached.
void SendPageTest::secondRunSkipsThoseWhoHadIt_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("secondCopies"); // of to1 and to2
    QTest::addColumn<bool>("bodyEdited");  // the same stored message with its body changed
    QTest::newRow("送信済みを除く") << u"送信済みを除く"_s << 1 << false;
    QTest::newRow("全員に送る") << u"全員に送る"_s << 2 << false;
    QTest::newRow("the same stored message, body edited") << u"送信済みを除く"_s << 1 << true;
}

void SendPageTest::secondRunSkipsThoseWhoHadIt()
{
    QFETCH(QString, choice);
    QFETCH(int, secondCopies);
    QFETCH(bool, bodyEdited);
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    auto state = std::make_shared<ProgressState>();
    state->cancelAfterReports(2);
    f.runner.setNextState(state);
    f.dialogs.choices << u"後で"_s;
    sendToGroup(f);
    QCOMPARE(f.receivedBy(), (QStringList{u"to1@example.jp"_s, u"to2@example.jp"_s}));

    if (bodyEdited)
        f.child<QPlainTextEdit>(u"memBody"_s)->setPlainText(u"ご担当者様\n本文を直しました。"_s);
    f.dialogs.shown.clear();
    f.dialogs.choices << choice;
    f.click(u"Button5"_s);
    const ScriptedDialogs::Shown question = f.dialogs.shown.first();
    QCOMPARE(question.buttons, (QStringList{u"送信済みを除く"_s, u"キャンセル"_s, u"全員に送る"_s}));
    QCOMPARE(question.defaultButton, Dialogs::Default::Safe);
    const QString sentOn = monthDayOf(Clock::now().date());
    QVERIFY2(question.text.startsWith(u"グループ「01 得意先」の 5 件に「ご案内」を送信します。"
                                      "このうち 2 件には %1 に同じメッセージを送信済みです。"_s.arg(sentOn)),
             qPrintable(question.text));
    QMap<QString, int> expected = oncePerRecipient(1, 5);
    expected[u"to1@example.jp"_s] = secondCopies;
    expected[u"to2@example.jp"_s] = secondCopies;
    QCOMPARE(perRecipient(f), expected);
    if (secondCopies == 1) {
        QVERIFY2(
            statusLines(f).contains(u"送信しませんでした: 000001 会社1 — 同じメッセージを送信済み（%1）"_s.arg(sentOn)),
            qPrintable(statusLines(f).join(u'|')));
        const QString closing = f.dialogs.texts(u"notice"_s).last();
        QVERIFY2(closing.startsWith(u"送信が終わりました。配信停止などのため送信しなかった宛先があります。"_s) &&
                     closing.contains(u"送信済み 3 件、送れなかった 0 件、送信しなかった 2 件"_s),
                 qPrintable(closing));
    }

    // The first run is still open; going on with it sends to nobody twice.
    f.dialogs.choices << u"はい"_s;
    restart(f);
    QTRY_VERIFY(!f.dialogs.texts(u"notice"_s).isEmpty());
    QVERIFY2(restOffer(f).text.contains(u"未送信 3 件"_s), qPrintable(restOffer(f).text));
    QCOMPARE(perRecipient(f), expected);
    QVERIFY(
        statusLines(f).contains(u"送信しませんでした: 000005 会社5 — 同じメッセージを送信済み（%1）"_s.arg(sentOn)));
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
}

// The history counts for the last days of the setting (30 unless set), and only for the same subject and
// body; the salutation of each copy is its own.
void SendPageTest::historyOfTheLastDays_data()
{
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<int>("thirdDaysAgo"); // a copy to 000003 as well (0: none)
    const QString same = u"会社2 担当2様\r\n本文です。\r\n"_s;
    QTest::newRow("3 days ago") << 3 << same << QString() << true << 0;
    QTest::newRow("40 days ago") << 40 << same << QString() << false << 0;
    QTest::newRow("40 days ago, 60 days set") << 40 << same << u"60"_s << true << 0;
    QTest::newRow("another body") << 3 << u"会社2 担当2様\r\n別の本文です。\r\n"_s << QString() << false << 0;
    QTest::newRow("two days") << 3 << same << QString() << true << 10;
}

void SendPageTest::historyOfTheLastDays()
{
    QFETCH(int, daysAgo);
    QFETCH(QString, body);
    QFETCH(QString, setting);
    QFETCH(bool, counted);
    QFETCH(int, thirdDaysAgo);
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    if (!setting.isEmpty())
        f.settings.writeString(u"SameMsgDays"_s, setting);
    const QDateTime then = Clock::now().addDays(-daysAgo);
    HistoryRecord record = SendText::historyRecord(then, u"000002"_s, u"会社2"_s, u"担当2"_s, u"ご案内"_s, {});
    record.memo = body;
    QVERIFY(HistoryStore(f.data).insertHistory(record).ok);
    if (thirdDaysAgo > 0) {
        const QDateTime earlier = Clock::now().addDays(-thirdDaysAgo);
        HistoryRecord third = SendText::historyRecord(earlier, u"000003"_s, u"会社3"_s, u"担当3"_s, u"ご案内"_s, {});
        third.memo = u"会社3 担当3様\r\n本文です。\r\n"_s;
        QVERIFY(HistoryStore(f.data).insertHistory(third).ok);
    }
    sendToGroup(f); // the first button: 送信済みを除く

    const ScriptedDialogs::Shown question = f.dialogs.shown.first();
    if (thirdDaysAgo > 0) {
        const QString days = monthDayOf(Clock::now().addDays(-thirdDaysAgo).date()) + u"～"_s + monthDayOf(then.date());
        QVERIFY2(question.text.contains(u"このうち 2 件には %1 に同じメッセージを送信済みです。"_s.arg(days)),
                 qPrintable(question.text));
        QCOMPARE(f.receivedBy().size(), 3);
    } else if (counted) {
        QVERIFY2(question.text.contains(
                     u"このうち 1 件には %1 に同じメッセージを送信済みです。"_s.arg(monthDayOf(then.date()))),
                 qPrintable(question.text));
        QCOMPARE(perRecipient(f).value(u"to2@example.jp"_s), 0);
        QCOMPARE(f.receivedBy().size(), 4);
    } else {
        QVERIFY(question.buttons.isEmpty());
        QCOMPARE(perRecipient(f), oncePerRecipient(1, 5));
    }
}

// Two contacts of one run with one address (in another case): one copy, counted in the confirmation and
// named in the status list; only that left out is no failure.
void SendPageTest::twoContactsOneAddress()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    f.addContact(u"000006"_s, u"会社6"_s, QString(), u"TO1@Example.jp"_s);
    sendToGroup(f);

    QVERIFY2(f.dialogs.shown.first().text.contains(
                 u"の 6 件に「ご案内」を送信します。このうち 1 件は他の宛先と同じアドレスです。"_s),
             qPrintable(f.dialogs.shown.first().text));
    QCOMPARE(perRecipient(f), oncePerRecipient(1, 5));
    QVERIFY2(statusLines(f).contains(
                 u"送信しませんでした: 000006 会社6 — 同じアドレスの宛先と重複（000001 と同じ TO1@Example.jp）"_s),
             qPrintable(statusLines(f).join(u'|')));
    QVERIFY2(f.dialogs.texts(u"notice"_s)
                 .last()
                 .startsWith(u"送信が終わりました。配信停止などのため送信しなかった宛先があります。"_s),
             qPrintable(f.dialogs.texts(u"notice"_s).last()));
}

// "選択" on a contact who had the message asks the same; "送信済みを除く" sends nothing and says why.
void SendPageTest::selectionAsksToo()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    f.page();
    f.pick(u"ComboBox1"_s, u"ご案内"_s);
    f.click(u"MButton3"_s);
    f.clickLine(3);
    f.click(u"Button5"_s);
    QCOMPARE(f.receivedBy(), QStringList{u"to4@example.jp"_s});

    f.dialogs.shown.clear();
    f.click(u"Button5"_s);
    const ScriptedDialogs::Shown question = f.dialogs.shown.first();
    QVERIFY2(question.text.startsWith(u"「000004 会社4」に「ご案内」を送信します。このうち 1 件には %1 に"_s.arg(
                 monthDayOf(Clock::now().date()))),
             qPrintable(question.text));
    QCOMPARE(f.receivedBy(), QStringList{u"to4@example.jp"_s});
    QVERIFY(statusLines(f).contains(
        u"送信しませんでした: 000004 会社4 — 同じメッセージを送信済み（%1）"_s.arg(monthDayOf(Clock::now().date()))));
    QVERIFY2(f.dialogs.texts(u"notice"_s).last().startsWith(u"送信が終わりました。"_s),
             qPrintable(f.dialogs.texts(u"notice"_s).last()));
}

// A recipient left to send after its retries is named with the server's reply, and no text promises
// "後でもう一度送信します" once the run has stopped.
void SendPageTest::everyRecipientNotSentIsNamed()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--defer-rcpt"_s, u"to2@example.jp"_s}));
    fiveGoodContacts(f);
    Clock::setFakeWaits(true);
    f.dialogs.answers << true << false; // send; the rest later
    sendToGroup(f);

    const QStringList lines = statusLines(f);
    const auto left = std::find_if(lines.cbegin(), lines.cend(),
                                   [](const QString &line) { return line.startsWith(u"未送信: 000002 会社2 — "_s); });
    QVERIFY2(left != lines.cend(), qPrintable(lines.join(u'|')));
    QVERIFY2(left->contains(u"一時的に受け付けませんでした"_s) && left->contains(u"451"_s), qPrintable(*left));
    QVERIFY(!(lines + f.dialogs.texts()).join(u'|').contains(u"後でもう一度送信します"_s));
    QVERIFY(restOffer(f).text.contains(u"未送信 1 件"_s));
}

// A run that only passed over an opted-out contact failed nowhere: its closing box says so.
void SendPageTest::onlyOptedOutIsNotAFailure()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fiveGoodContacts(f);
    std::optional<ContactRecord> out = AddressBookStore(f.data).contactByCode(u"000002"_s);
    QVERIFY(out);
    out->optOut = true;
    QVERIFY(AddressBookStore(f.data).updateContact(*out).ok);
    sendToGroup(f);

    const QString closing = f.dialogs.texts(u"notice"_s).last();
    QVERIFY2(closing.startsWith(u"送信が終わりました。配信停止などのため送信しなかった宛先があります。"_s),
             qPrintable(closing));
    QVERIFY(!closing.contains(u"送信できなかった"_s));
    QCOMPARE(f.receivedBy().size(), 4);
}

// A message refused after its data (554 5.7.1: no 不達 mark) stays refused: "残りを送信" after "中止"
// sends the rest and never that one again.
void SendPageTest::refusedMessageIsNotSentAgain()
{
    SendFixture f;
    QVERIFY(f.startPeer({u"--refuse-message"_s, u"2"_s}));
    fiveGoodContacts(f);
    auto state = std::make_shared<ProgressState>();
    state->cancelAfterReports(3); // sent, refused, sent
    f.runner.setNextState(state);
    f.dialogs.answers << true << true; // send; send the rest
    sendToGroup(f);

    QVERIFY(!AddressBookStore(f.data).contactByCode(u"000002"_s)->undeliverable);
    QVERIFY2(restOffer(f).text.contains(u"未送信 2 件"_s), qPrintable(restOffer(f).text));
    QCOMPARE(f.receivedBy(),
             (QStringList{u"to1@example.jp"_s, u"to3@example.jp"_s, u"to4@example.jp"_s, u"to5@example.jp"_s}));
    QCOMPARE(f.peer.events(u"refused"_s).size(), 1);
    QVERIFY(f.dialogs.texts(u"notice"_s).last().contains(u"送信済み 4 件、送れなかった 1 件"_s));
    QVERIFY(!SendJournal(f.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName()));
}

QTEST_MAIN(SendPageTest)
#include "tst_SendPage.moc"
