/*
 * Tests the sender notice added to advertising mail. It covers how a contact point becomes a
 * List-Unsubscribe value, how the notice lines are added below the body, how the notice is kept in
 * the settings file and edited in its settings block, and which headers MimeWriter writes.
 * End-to-end cases drive the send page through SendFixture against a local SMTP peer, parse each
 * captured message into JSON and check the body, headers and history records. The last cases check
 * bounce matching by Message-ID and the upgrade of a database file from the version before. The
 * helpers below wrap the peer's header lookups and build a notice with every field filled.
 */
#include "HistoryStore.h"
#include "MessageStore.h"
#include "SendFixture.h"
#include "SendJournal.h"
#include "SendPreviewDialog.h"

#include "BounceMatcher.h"
#include "MessageContents.h"
#include "MimeWriter.h"
#include "SendText.h"
#include "SenderNotice.h"
#include "SenderNoticeBox.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Returns the value of the named header in a message parsed by SmtpPeer; the lookup itself is the
// peer's.
QString header(const QJsonObject &parsed, const QString &name)
{
    return SmtpPeer::header(parsed, name);
}

// Counts how often the named header occurs, so a test can tell an absent header (0) from one
// written once.
int headerCount(const QJsonObject &parsed, const QString &name)
{
    return SmtpPeer::headerCount(parsed, name);
}

QString bodyText(const QJsonObject &parsed)
{
    // Reads only the first MIME part's text; a message with no parts gives an empty string,
    // because Qt turns an out-of-range array entry into an undefined value.
    return parsed.value(u"parts"_s).toArray().at(0).toObject().value(u"text"_s).toString();
}

SenderNotice fullNotice(const QString &contact)
{
    // Fills name, address, the given contact and the default sentence in that order, so each test
    // varies only the contact point.
    return {u"株式会社テスト商会"_s, u"東京都千代田区丸の内1-1-1"_s, contact, SenderNotice::defaultSentence()};
}

// Compared as plain text, so the percent-encoding in every expected mailto value must match byte
// for byte.
const QString encodedSubject = u"%E9%85%8D%E4%BF%A1%E5%81%9C%E6%AD%A2%E5%B8%8C%E6%9C%9B"_s; // 配信停止希望

} // namespace

// Each private slot is one scenario; a slot ending in _data supplies the rows its namesake runs
// once each.
class SenderNoticeTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every other slot; if no certificate can be made, QtTest stops the whole run
    // here.
    void initTestCase() { QVERIFY(SmtpPeer::makeCertificate()); }
    void listUnsubscribe_data();
    void listUnsubscribe();
    void noticeBelowTheSignature();
    void storedInTheSettings();
    void settingsBlock();
    void writerCarriesTheHeaders();
    void advertisingMarkIsStored();
    void groupRun_data();
    void groupRun();
    void oneContactRun();
    void incompleteNoticeWarns_data();
    void incompleteNoticeWarns();
    void returnedMailFoundByMessageId();
    void olderFileGetsTheColumns();
};

// An empty expected value means the contact point must give no List-Unsubscribe header at all.
void SenderNoticeTest::listUnsubscribe_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("expected");
    QTest::newRow("address") << u"teishi@example.jp"_s
                             << u"<mailto:teishi@example.jp?subject="_s + encodedSubject + u'>';
    // Blanks around the contact are trimmed before it is turned into a URL.
    QTest::newRow("address with blanks around")
        << u"  teishi@example.jp "_s << u"<mailto:teishi@example.jp?subject="_s + encodedSubject + u'>';
    // A contact already written with the mailto: scheme is not given a second one.
    QTest::newRow("mailto written out") << u"mailto:stop@example.jp"_s
                                        << u"<mailto:stop@example.jp?subject="_s + encodedSubject + u'>';
    // '+' stays as it is, while '%' becomes %25 so that a reader does not take it as the start of
    // an escape.
    QTest::newRow("plus and percent in the local part")
        << u"a+b%c@example.jp"_s << u"<mailto:a+b%25c@example.jp?subject="_s + encodedSubject + u'>';
    // A local part with consecutive dots is quoted, and the quotes themselves are percent-encoded
    // as %22.
    QTest::newRow("older carrier address, quoted") << u"teishi..info@example.jp"_s
                                                   << u"<mailto:%22teishi..info%22@example.jp?subject="_s +
                                                          encodedSubject + u'>';
    QTest::newRow("https") << u"https://example.jp/teishi?id=1"_s << u"<https://example.jp/teishi?id=1>"_s;
    QTest::newRow("http") << u"http://example.jp/stop"_s << u"<http://example.jp/stop>"_s;
    // A non-ASCII path is sent percent-encoded, so the header value stays ASCII.
    QTest::newRow("japanese path is percent-encoded")
        << u"https://example.jp/配信停止"_s << u"<https://example.jp/%E9%85%8D%E4%BF%A1%E5%81%9C%E6%AD%A2>"_s;
    // A telephone number can still appear in the body, but it yields no header value.
    QTest::newRow("telephone number") << u"03-1234-5678"_s << QString();
    QTest::newRow("not an address") << u"teishi at example.jp"_s << QString();
    // A contact containing CR LF yields nothing, because its second line would otherwise become a
    // header of its own.
    QTest::newRow("address with a line break") << u"a@example.jp\r\nBcc: x@example.jp"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void SenderNoticeTest::listUnsubscribe()
{
    QFETCH(QString, contact);
    QFETCH(QString, expected);
    // The other notice fields are filled, so only the contact decides the result.
    const QString value = fullNotice(contact).listUnsubscribe();
    QCOMPARE(value, expected);
    if (value.startsWith(u"<mailto:"_s)) {
        // A reader finds the subject again from the URL (RFC 6068).
        const QUrl url(value.mid(1, value.size() - 2));
        QCOMPARE(QUrlQuery(url).queryItemValue(u"subject"_s, QUrl::FullyDecoded), u"配信停止希望"_s);
    }
}

void SenderNoticeTest::noticeBelowTheSignature()
{
    // The body ends with the signature's name line and has an empty line inside, so the notice
    // must follow the last line.
    const QStringList body{u"ご担当者様"_s, u"本文です。"_s, QString(), u"山田 太郎"_s};
    const QStringList lines = fullNotice(u"teishi@example.jp"_s).appendedTo(body);
    // The body comes first and unchanged; the notice lines only follow it.
    QCOMPARE(lines.mid(0, body.size()), body);
    const QStringList notice = lines.mid(body.size());
    // A blank line separates the notice from the signature.
    QVERIFY(notice.first().isEmpty());
    QVERIFY(notice.contains(u"送信者：株式会社テスト商会"_s));
    QVERIFY(notice.contains(u"住所：東京都千代田区丸の内1-1-1"_s));
    QVERIFY(notice.contains(u"配信停止のご連絡先：teishi@example.jp"_s));
    QCOMPARE(notice.last(), SenderNotice::defaultSentence());
    QVERIFY(fullNotice(u"x@example.jp"_s).complete());

    // Only the name is set; a contact made only of blanks counts as missing, and so does the empty
    // sentence.
    SenderNotice partial{u"テスト"_s, QString(), u"  "_s, QString()};
    // The missing parts are named by their labels, in the order address, contact, sentence.
    QCOMPARE(partial.missing(), (QStringList{u"住所"_s, u"配信停止の連絡先"_s, u"文面"_s}));
    // A field that is not set leaves no label behind in the notice lines.
    QVERIFY(!partial.lines().join(u'\n').contains(u"住所"_s));
}

void SenderNoticeTest::storedInTheSettings()
{
    // A fresh INI file in a temporary directory, so no value from an earlier run can be read.
    QTemporaryDir dir;
    MemorySecretStore secrets;
    Settings settings(&secrets);
    settings.setIniFileName(dir.filePath(u"FKANSET.INI"_s));
    // Never written: no sender, the default sentence.
    SenderNotice read = SenderNotice::read(settings);
    QVERIFY(read.name.isEmpty());
    QCOMPARE(read.sentence, SenderNotice::defaultSentence());

    SenderNotice written = fullNotice(u"https://example.jp/stop"_s);
    // A sentence other than the default, so that the check below proves the sentence was written
    // and read back.
    written.sentence = u"配信不要の方はご連絡ください。"_s;
    written.write(settings);
    read = SenderNotice::read(settings);
    QCOMPARE(read.name, written.name);
    QCOMPARE(read.address, written.address);
    QCOMPARE(read.contact, written.contact);
    QCOMPARE(read.sentence, written.sentence);
    // An emptied sentence stays empty rather than coming back as the default.
    settings.writeString(u"NoticeText"_s, QString());
    QVERIFY(SenderNotice::read(settings).sentence.isEmpty());
}

// 「送信者表示」 on the settings page: each field is written when left, and the block shows the file again
// whenever it is shown.
void SenderNoticeTest::settingsBlock()
{
    QTemporaryDir dir;
    MemorySecretStore secrets;
    Settings settings(&secrets);
    settings.setIniFileName(dir.filePath(u"FKANSET.INI"_s));
    ScriptedDialogs dialogs;
    SenderNoticeBox box(settings, dialogs);
    // Showing the block loads the current settings into its fields.
    box.show();
    QCOMPARE(box.title(), u"送信者表示"_s);
    QVERIFY(box.nameEdit()->text().isEmpty());
    // A sentence key never written shows the default sentence.
    QCOMPARE(box.sentenceEdit()->text(), SenderNotice::defaultSentence());
    // Accessible names carry the block's name: the contacts page has a 住所 of its own.
    QCOMPARE(box.addressEdit()->accessibleName(), u"送信者表示の住所"_s);

    // The editingFinished signal is emitted directly, because losing focus is how the block
    // normally learns that a field was left.
    box.nameEdit()->setFocus();
    QTest::keyClicks(box.nameEdit(), u"Tarnwick Co."_s);
    emit box.nameEdit()->editingFinished();
    box.contactEdit()->setText(u"teishi@example.jp"_s);
    emit box.contactEdit()->editingFinished();
    // Emptying the sentence is written as an empty value, not replaced by the default.
    box.sentenceEdit()->setText(QString());
    emit box.sentenceEdit()->editingFinished();
    QCOMPARE(settings.readString(u"NoticeName"_s), u"Tarnwick Co."_s);
    QCOMPARE(settings.readString(u"NoticeStop"_s), u"teishi@example.jp"_s);
    QVERIFY(settings.readString(u"NoticeText"_s).isEmpty());

    // The default button both restores the default sentence and writes it to the file.
    QTest::mouseClick(box.findChild<QPushButton *>(u"NoticeDefaultButton"_s), Qt::LeftButton);
    QCOMPARE(settings.readString(u"NoticeText"_s), SenderNotice::defaultSentence());

    // Written elsewhere (another PC, the file by hand): shown the next time the block is shown.
    settings.writeString(u"NoticeAdr"_s, u"大阪府大阪市北区1-2-3"_s);
    // Hiding and showing again makes the block reread the file.
    box.hide();
    box.show();
    QCOMPARE(box.addressEdit()->text(), u"大阪府大阪市北区1-2-3"_s);
    QCOMPARE(box.nameEdit()->text(), u"Tarnwick Co."_s);
    // None of the edits above may bring up a dialog.
    QVERIFY(dialogs.shown.isEmpty());
}

// The writer's own headers: a Message-ID given is the one written, one made has the sender's domain
// (in its ASCII form for a Japanese domain); List-Unsubscribe only when set, never a broken one.
void SenderNoticeTest::writerCarriesTheHeaders()
{
    MailMessage message;
    message.senderName = u"山田"_s;
    message.senderEmail = u"taro@example.jp"_s;
    message.to = u"hanako@example.com"_s;
    message.subject = u"ご案内"_s;
    message.body = {u"本文"_s};
    message.messageId = u"abc.123@example.jp"_s;
    message.listUnsubscribe = u"<mailto:stop@example.jp?subject="_s + encodedSubject + u'>';
    MimeWriter writer(message);
    // A given Message-ID is kept bare here and only gains its angle brackets in the written
    // header.
    QCOMPARE(writer.messageId(), message.messageId);
    QByteArray data;
    QVERIFY(writer.write(data).ok);
    QJsonObject parsed = SmtpPeer::parseMessage(data);
    // The parser must report no defects, so the headers and MIME structure are well formed.
    QCOMPARE(parsed.value(u"defects"_s).toArray(), QJsonArray());
    QCOMPARE(header(parsed, u"Message-ID"_s), u"<abc.123@example.jp>"_s);
    QCOMPARE(header(parsed, u"List-Unsubscribe"_s), message.listUnsubscribe);
    // The local time with its offset (the tests run in Asia/Tokyo).
    QVERIFY2(header(parsed, u"Date"_s).endsWith(u" +0900"_s), qPrintable(header(parsed, u"Date"_s)));

    message.messageId.clear();
    // A value with CR LF in it must be dropped whole rather than split into headers.
    message.listUnsubscribe = u"<mailto:a@b.jp>\r\nBcc: x@example.jp"_s;
    MimeWriter made(message);
    QVERIFY2(made.messageId().endsWith(u"@example.jp"_s), qPrintable(made.messageId()));
    // The domain of a Japanese address is put into its ASCII form for the made ID.
    const QString japanese = MimeWriter::newMessageId(u"山田 <taro@例え.jp>"_s);
    QVERIFY2(japanese.endsWith(u"@xn--r8jz45g.jp"_s), qPrintable(japanese));
    // An address with no domain falls back to localhost.
    QVERIFY(MimeWriter::newMessageId(u"no-domain"_s).endsWith(u"@localhost"_s));
    QVERIFY(made.write(data).ok);
    parsed = SmtpPeer::parseMessage(data);
    QCOMPARE(header(parsed, u"Message-ID"_s), u'<' + made.messageId() + u'>');
    // Neither the broken List-Unsubscribe nor the Bcc hidden inside it may reach the output.
    QCOMPARE(headerCount(parsed, u"List-Unsubscribe"_s), 0);
    QCOMPARE(headerCount(parsed, u"Bcc"_s), 0);
    // Each call makes a new ID, even for the same sender.
    QVERIFY(MimeWriter::newMessageId(u"taro@example.jp"_s) != MimeWriter::newMessageId(u"taro@example.jp"_s));
}

void SenderNoticeTest::advertisingMarkIsStored()
{
    SendFixture f;
    ContentEntry entry{u"001"_s, u"春のセール"_s, u"01 得意先"_s, QString(), u"本文"_s, true, false, true};
    QVERIFY(MessageContents::save(f.data, entry).ok);
    // The mark is seen whether the content is looked up by its code or by its title.
    QVERIFY(MessageStore(f.data).contentByCode(u"001"_s)->advertising);
    QVERIFY(MessageStore(f.data).contentByTitle(u"春のセール"_s)->advertising);
    // Saving again with the mark cleared replaces the stored true value.
    entry.advertising = false;
    QVERIFY(MessageContents::save(f.data, entry).ok);
    QVERIFY(!MessageStore(f.data).contentByCode(u"001"_s)->advertising);
}

void SenderNoticeTest::groupRun_data()
{
    QTest::addColumn<bool>("advertising");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("expectedHeader");
    QTest::newRow("advertising, opt-out by mail")
        << true << u"teishi@example.jp"_s << u"<mailto:teishi@example.jp?subject="_s + encodedSubject + u'>';
    QTest::newRow("advertising, opt-out on the web")
        << true << u"https://example.jp/teishi"_s << u"<https://example.jp/teishi>"_s;
    // A telephone contact still puts the notice in the body, but gives no header.
    QTest::newRow("advertising, opt-out by telephone") << true << u"03-1234-5678"_s << QString();
    // Without the advertising mark there is neither a notice nor a header, even with a mail
    // contact.
    QTest::newRow("not advertising") << false << u"teishi@example.jp"_s << QString();
}

// A continuous run of a stored content: every copy, read back with Python's email package, carries the
// sender notice below the signature and List-Unsubscribe when the content is 広告・宣伝, and neither when
// it is not; each copy's Message-ID is the one its history record keeps.
void SenderNoticeTest::groupRun()
{
    QFETCH(bool, advertising);
    QFETCH(QString, contact);
    QFETCH(QString, expectedHeader);
    SendFixture f;
    QVERIFY(f.startPeer());
    // The notice is written before the page opens, so the send reads it from the settings.
    fullNotice(contact).write(f.settings);
    f.signatures = {1, u"山田 太郎\n営業部"_s, QString()};
    f.addContact(u"000001"_s, u"株式会社アルファ"_s, u"佐藤"_s, u"a1@example.jp"_s);
    // A contact with no person name, which the run must still send to.
    f.addContact(u"000002"_s, u"ベータ商事"_s, QString(), u"b2@example.jp"_s);
    QVERIFY(
        MessageStore(f.data)
            .insertContent({u"001"_s, u"春のご案内"_s, u"01"_s, QString(), u"ご担当者様\n本文です。"_s, advertising})
            .ok);
    // Open the page, choose the group mode button, pick the content and start sending.
    f.page();
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"春のご案内"_s);
    f.click(u"Button5"_s);
    // A complete notice: the confirmation is the usual question.
    QVERIFY2(f.dialogs.texts(u"yesno"_s).first().startsWith(u"グループ"_s), qPrintable(f.dialogs.texts().join(u'|')));

    const QList<QJsonObject> messages = f.peer.messages();
    // The run sends one copy per contact, and each copy gets a history record.
    QCOMPARE(messages.size(), 2);
    const std::vector<HistoryRecord> history = HistoryStore(f.data).historyNewestFirst();
    QCOMPARE(history.size(), size_t(2));
    QStringList ids;
    for (const QJsonObject &message : messages) {
        QCOMPARE(message.value(u"defects"_s).toArray(), QJsonArray());
        const QString body = bodyText(message);
        const qsizetype signature = body.indexOf(u"営業部"_s);
        // The notice must come after the signature, so its position is compared with that of the
        // signature's last line.
        const qsizetype notice = body.indexOf(u"配信停止のご連絡先："_s + contact);
        QVERIFY(signature > 0);
        if (advertising) {
            QVERIFY2(notice > signature, qPrintable(body));
            QVERIFY(body.contains(u"送信者：株式会社テスト商会"_s));
            QVERIFY(body.contains(u"住所：東京都千代田区丸の内1-1-1"_s));
            // The body is trimmed first, so a trailing line break does not hide that the sentence
            // comes last.
            QVERIFY(body.trimmed().endsWith(SenderNotice::defaultSentence()));
        } else {
            QVERIFY2(notice < 0 && !body.contains(u"送信者："_s), qPrintable(body));
            QVERIFY(body.trimmed().endsWith(u"営業部"_s));
        }
        // An empty expected value requires the header to be absent, not merely empty.
        QCOMPARE(headerCount(message, u"List-Unsubscribe"_s), expectedHeader.isEmpty() ? 0 : 1);
        QCOMPARE(header(message, u"List-Unsubscribe"_s), expectedHeader);

        // Made once for all copies; it needs a two-digit day and the +0900 offset.
        static const QRegularExpression date(u"^\\w{3}, \\d{2} \\w{3} \\d{4} \\d{2}:\\d{2}:\\d{2} \\+0900$"_s);
        QVERIFY2(date.match(header(message, u"Date"_s)).hasMatch(), qPrintable(header(message, u"Date"_s)));
        QCOMPARE(headerCount(message, u"Message-ID"_s), 1);
        const QString id = header(message, u"Message-ID"_s);
        QVERIFY2(id.startsWith(u'<') && id.endsWith(u"@example.jp>"_s), qPrintable(id));
        // Strips the angle brackets, leaving the bare ID that the history record keeps.
        ids << id.mid(1, id.size() - 2);
    }
    QVERIFY(ids.at(0) != ids.at(1));
    // The history keeps each copy's Message-ID, and finds the contact by it.
    const QMap<QString, QString> codeByAddress{{u"a1@example.jp"_s, u"000001"_s}, {u"b2@example.jp"_s, u"000002"_s}};
    for (int i = 0; i < 2; ++i) {
        // The recipient links a copy to its contact, since the peer's order need not match the
        // history's order.
        const QString address = messages.at(i).value(u"rcpt_tos"_s).toArray().at(0).toString();
        // The lookup takes the bracketed form as it appears in a header, while the record keeps
        // the bare form checked below.
        const std::optional<HistoryRecord> found = HistoryStore(f.data).historyByMessageId(u'<' + ids.at(i) + u'>');
        QVERIFY2(found, qPrintable(ids.at(i)));
        QCOMPARE(found->scode, codeByAddress.value(address));
        QCOMPARE(found->messageId, ids.at(i));
        // The record keeps the body as sent, the notice included.
        QCOMPARE(found->memo.contains(u"配信停止のご連絡先"_s), advertising);
    }
    // An ID that was never sent finds no record.
    QVERIFY(!HistoryStore(f.data).historyByMessageId(u"none@example.jp"_s));
}

// The one-contact mode sends the same notice and header, and keeps the Message-ID too.
void SenderNoticeTest::oneContactRun()
{
    SendFixture f;
    QVERIFY(f.startPeer());
    fullNotice(u"teishi@example.jp"_s).write(f.settings);
    f.addContact(u"000001"_s, u"株式会社アルファ"_s, u"佐藤"_s, u"a1@example.jp"_s);
    QVERIFY(MessageStore(f.data)
                .insertContent({u"001"_s, u"春のご案内"_s, u"01"_s, QString(), u"ご担当者様\n本文です。"_s, true})
                .ok);
    f.page();
    f.pick(u"ComboBox1"_s, u"春のご案内"_s);
    // Pick the content and select the first contact line, which puts the page in its one-contact
    // mode.
    f.clickLine(0);
    // The preview and the test send to oneself show the copy as it will go out, notice included.
    f.click(u"btnPreview"_s);
    // The preview dialog is found as a child of the page.
    auto *preview = f.page().findChild<SendPreviewDialog *>();
    QVERIFY(preview);
    const QString shown = preview->findChild<QPlainTextEdit *>(u"txtPreview"_s)->toPlainText();
    QVERIFY2(shown.contains(u"配信停止のご連絡先：teishi@example.jp"_s), qPrintable(shown));
    preview->close();
    // Sending to oneself is a real send, so the peer now holds one message.
    f.click(u"btnSendToSelf"_s);
    QCOMPARE(f.peer.messages().size(), 1);
    QVERIFY(bodyText(f.peer.messages().first()).contains(u"配信停止のご連絡先：teishi@example.jp"_s));
    QVERIFY(header(f.peer.messages().first(), u"List-Unsubscribe"_s).startsWith(u"<mailto:teishi@example.jp"_s));
    // The actual send adds a second message; the first one, the copy sent to oneself, is dropped
    // before the checks.
    f.click(u"Button5"_s);
    QList<QJsonObject> messages = f.peer.messages();
    QCOMPARE(messages.size(), 2);
    messages.removeFirst();
    QVERIFY(bodyText(messages.first()).contains(u"配信停止のご連絡先：teishi@example.jp"_s));
    QCOMPARE(header(messages.first(), u"List-Unsubscribe"_s),
             u"<mailto:teishi@example.jp?subject="_s + encodedSubject + u'>');
    const QString id = header(messages.first(), u"Message-ID"_s);
    // The header value, brackets included, is passed as it is to the history lookup.
    const std::optional<HistoryRecord> found = HistoryStore(f.data).historyByMessageId(id);
    QVERIFY2(found, qPrintable(id));
    QCOMPARE(found->scode, u"000001"_s);
    // The page's own text stays as written: the notice is added to the copy only.
    QVERIFY(!f.child<QPlainTextEdit>(u"memBody"_s)->toPlainText().contains(u"配信停止"_s));
}

void SenderNoticeTest::incompleteNoticeWarns_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("user stops") << false;
    QTest::newRow("user sends anyway") << true;
}

// An advertising message whose notice lacks parts: the confirmation says which, and "いいえ" sends nothing.
void SenderNoticeTest::incompleteNoticeWarns()
{
    QFETCH(bool, answer);
    SendFixture f;
    QVERIFY(f.startPeer());
    // Only the name is written; the address and contact are missing, and the sentence falls back
    // to the default.
    f.settings.writeString(u"NoticeName"_s, u"株式会社テスト商会"_s);
    f.addContact(u"000001"_s, u"株式会社アルファ"_s, u"佐藤"_s, u"a1@example.jp"_s);
    QVERIFY(MessageStore(f.data)
                .insertContent({u"001"_s, u"春のご案内"_s, u"01"_s, QString(), u"ご担当者様\n本文です。"_s, true})
                .ok);
    // The queued answer is used by the confirmation question that follows.
    f.dialogs.answers.enqueue(answer);
    f.page();
    f.click(u"MButton2"_s);
    f.pick(u"ComboBox1"_s, u"春のご案内"_s);
    f.click(u"Button5"_s);
    // The question names the missing parts in the same order and wording as missing().
    const QString question = f.dialogs.texts(u"yesno"_s).first();
    QVERIFY2(
        question.startsWith(
            u"このメールは「広告・宣伝」ですが、設定の「送信者表示」に 住所、配信停止の連絡先 が入っていません。"_s),
        qPrintable(question));
    QVERIFY2(question.endsWith(u"宜しいですか？"_s), qPrintable(question));
    // Answering no sends nothing; answering yes sends the one copy.
    QCOMPARE(f.peer.messages().size(), answer ? 1 : 0);
    if (answer) {
        // What is set is shown; no header without a contact point.
        QVERIFY(bodyText(f.peer.messages().first()).contains(u"送信者：株式会社テスト商会"_s));
        QCOMPARE(headerCount(f.peer.messages().first(), u"List-Unsubscribe"_s), 0);
    }
}

// Returned mail that names no address of the book is matched by the Message-ID the history keeps.
void SenderNoticeTest::returnedMailFoundByMessageId()
{
    SendFixture f;
    f.addContact(u"000007"_s, u"株式会社アルファ"_s, u"佐藤"_s, u"a1@example.jp"_s);
    // A history record for contact 000007, tied to the copy by its Message-ID.
    HistoryRecord record = SendText::historyRecord(QDateTime::currentDateTime(), u"000007"_s, u"株式会社アルファ"_s,
                                                   u"佐藤"_s, u"ご案内"_s, {u"本文"_s});
    record.messageId = u"1234.5678@example.jp"_s;
    QVERIFY(HistoryStore(f.data).insertHistory(record).ok);

    BounceReport report;
    report.isBounce = true;
    report.originalMessageId = u"1234.5678@example.jp"_s;
    report.copyRecipients = {u"a1@example.jp"_s}; // the copy went to the address the contact still has
    // The failed address is not in the address book, so only the Message-ID can lead back to the
    // contact.
    report.recipients.push_back({u"forwarded@elsewhere.example"_s, u"5.1.1"_s, u"550 no such user"_s,
                                 u"宛先のメールアドレスが存在しません"_s, true});
    // Differs from the first report in both ID and address, so nothing can match it.
    BounceReport unknown = report;
    unknown.originalMessageId = u"other@example.jp"_s;
    unknown.recipients.front().address = u"stranger@elsewhere.example"_s;
    // A copy to a contact deleted since: nobody to mark.
    record.scode = u"000099"_s;
    record.messageId = u"gone.1@example.jp"_s;
    QVERIFY(HistoryStore(f.data).insertHistory(record).ok);
    BounceReport gone = report;
    gone.originalMessageId = record.messageId;
    gone.recipients.front().address = u"gone@elsewhere.example"_s;
    // Three reports: one matched by ID, one unknown, and one whose record names a contact that no
    // longer exists.
    const BounceMatches matches = matchBounces({report, unknown, gone}, f.data);
    QVERIFY(matches.error.isEmpty());
    // Only the first report becomes a permanent match.
    QCOMPARE(matches.permanent.size(), size_t(1));
    QCOMPARE(matches.permanent.front().contactCode, u"000007"_s);
    QCOMPARE(matches.permanent.front().contactName, u"株式会社アルファ"_s);
    QVERIFY(matches.permanent.front().byMessageId);
    // Both reports that did not match are listed, in the order they were given.
    QCOMPARE(matches.unmatched.size(), size_t(2));
    QCOMPARE(matches.unmatched.front().address, u"stranger@elsewhere.example"_s);
    QCOMPARE(matches.unmatched.back().address, u"gone@elsewhere.example"_s);
}

// A file of the version before: the upgrade adds the columns, and the rows already there read as not
// advertising and without a Message-ID.
void SenderNoticeTest::olderFileGetsTheColumns()
{
    QTemporaryDir dir;
    {
        Database data;
        QVERIFY(data.open(dir.path(), Database::JournalMode::Wal).ok);
        QVERIFY(MessageStore(data).insertContent({u"001"_s, u"題"_s, u"01"_s, QString(), u"本文"_s, true}).ok);
    }
    {
        // A named connection, so it does not clash with the default connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"older"_s);
        db.setDatabaseName(QDir(dir.path()).filePath(databaseFileName()));
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The index is dropped before its column; user_version 8 makes the file look like the
        // version before.
        for (const QString &sql : {u"DROP INDEX SORIREKI_MSGID"_s, u"ALTER TABLE SORIREKI DROP COLUMN MsgId"_s,
                                   u"ALTER TABLE NAIYO DROP COLUMN KOUKOKU"_s,
                                   u"ALTER TABLE SendRun DROP COLUMN ListUnsub"_s, u"PRAGMA user_version = 8"_s})
            QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
        // The query is finished and the connection closed, and the handle goes out of scope,
        // before removeDatabase is called.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"older"_s);
    Database data;
    // Opening the file again runs the upgrade that adds the columns back.
    const OpenResult opened = data.open(dir.path(), Database::JournalMode::Wal);
    QVERIFY2(opened.ok, qPrintable(opened.message));
    // The row written before the upgrade reads as not advertising.
    QVERIFY(!MessageStore(data).contentByCode(u"001"_s)->advertising);
    HistoryRecord record =
        SendText::historyRecord(QDateTime::currentDateTime(), u"000001"_s, u"会社"_s, QString(), u"題"_s, {u"本文"_s});
    record.messageId = u"x.1@example.jp"_s;
    QVERIFY(HistoryStore(data).insertHistory(record).ok);
    // The new Message-ID column can be written and searched after the upgrade.
    QCOMPARE(HistoryStore(data).historyByMessageId(u"x.1@example.jp"_s)->scode, u"000001"_s);
    SendRunRecord run;
    run.listUnsubscribe = u"<https://example.jp/stop>"_s;
    // The List-Unsubscribe value of a send run is kept again after the upgrade.
    QVERIFY(SendJournal(data).createSendRun(run, {u"000001"_s}).ok);
    QCOMPARE(SendJournal(data).sendRun(run.id)->listUnsubscribe, run.listUnsubscribe);
}

// Creates the application object and runs every private slot in the order they are declared.
QTEST_MAIN(SenderNoticeTest)
#include "tst_SenderNotice.moc"
