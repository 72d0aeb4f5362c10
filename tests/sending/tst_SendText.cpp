/*
 * Checks the helpers that build what a send puts out: salutations, the pass through CP932,
 * signatures, history records, the settings check and its message, field merging, and the
 * recipient filter. RunCopy is built once per run from the server settings, the sender name, the
 * run record and the no-person choice. Its messageFor then gives one contact's message, and
 * salutationFor and replacesFirstLine report whether the first body line is replaced.
 * SendText::mergeFields does the same field replacement for a single message, and MergeFields
 * gives the notes shown before sending. Every check is table-driven through its _data slot.
 */
#include "RunCopy.h"
#include "SendText.h"

#include <QTest>

using namespace Qt::StringLiterals;

class SendTextTest : public QObject
{
    Q_OBJECT

private slots:
    void salutations_data();
    void salutations();
    void throughCp932_data();
    void throughCp932();
    void signature_data();
    void signature();
    void historyRecord();
    void settingsComplete();
    void cannotSendText_data();
    void cannotSendText();
    void merge_data();
    void merge();
    void emptyValueNotes_data();
    void emptyValueNotes();
    void firstLineNote_data();
    void firstLineNote();
    void receives_data();
    void receives();
};

namespace {

// A contact as "会社名|部署|担当者|郵便番号"; empty parts are empty fields.
ContactRecord contactOf(const QString &fields)
{
    const QStringList parts = fields.split(u'|');
    ContactRecord contact;
    contact.tcode = u"000007"_s;
    contact.com1 = parts.value(0);
    contact.com2 = parts.value(1);
    contact.tan1 = parts.value(2);
    contact.ubi = parts.value(3);
    contact.mail = u"to@example.jp"_s;
    return contact;
}

} // namespace

// The single form trims the company and joins it to the person with two spaces. The bulk form uses
// one space and passes through CP932. The person is not trimmed in either form, so " 鈴木" keeps its
// leading space. A blank person gives the company followed by 様.
void SendTextTest::salutations_data()
{
    QTest::addColumn<QString>("com1");
    QTest::addColumn<QString>("tan1");
    QTest::addColumn<QString>("single");
    QTest::addColumn<QString>("bulk");
    QTest::newRow("company and person") << u" 株式会社アルファ "_s << u"佐藤 一郎"_s
                                        << u"株式会社アルファ  佐藤 一郎様"_s << u"株式会社アルファ 佐藤 一郎様"_s;
    QTest::newRow("no person") << u"ベータ商事"_s << u"  "_s << u"ベータ商事様"_s << u"ベータ商事様"_s;
    QTest::newRow("person kept as stored") << u"ガンマ"_s << u" 鈴木"_s << u"ガンマ   鈴木様"_s << u"ガンマ  鈴木様"_s;
    // Only the bulk form loses 𠮟, which becomes '?'. 髙 exists in CP932 and survives in both forms.
    QTest::newRow("CP932 lacks the character") << u"𠮟責堂"_s << u"髙橋"_s << u"𠮟責堂  髙橋様"_s << u"?責堂 髙橋様"_s;
}

void SendTextTest::salutations()
{
    QFETCH(QString, com1);
    QFETCH(QString, tan1);
    QFETCH(QString, single);
    QFETCH(QString, bulk);
    QCOMPARE(SendText::singleSalutation(com1, tan1), single);
    QCOMPARE(SendText::bulkSalutation(com1, tan1), bulk);
}

void SendTextTest::throughCp932_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("kanji and kana") << u"山田商店 ﾔﾏﾀﾞ ①"_s << u"山田商店 ﾔﾏﾀﾞ ①"_s;
    // The emoji is a surrogate pair yet becomes a single '?', so characters are replaced per code
    // point.
    QTest::newRow("emoji") << u"花😀屋"_s << u"花?屋"_s;
    QTest::newRow("accented latin") << u"Café"_s << u"Caf?"_s;
    // The NEC/IBM extension kanji survive, so the conversion uses the Windows variant of
    // Shift_JIS.
    QTest::newRow("Windows extension (NEC/IBM)") << u"髙﨑"_s << u"髙﨑"_s;
}

void SendTextTest::throughCp932()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(SendText::throughCp932(text), expected);
}

void SendTextTest::signature_data()
{
    // Choice 0 leaves the body as it is. Choice 1 adds three empty lines before the first
    // signature, and choice 2 adds four empty lines before the second, multi-line one.
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << 0 << u"本文\n二行目"_s;
    QTest::newRow("signature 1: three empty lines") << 1 << u"本文\n二行目\n\n\n\n署名一"_s;
    QTest::newRow("signature 2: four empty lines") << 2 << u"本文\n二行目\n\n\n\n\nA\nB\nC\nD\nE"_s;
}

void SendTextTest::signature()
{
    QFETCH(int, choice);
    QFETCH(QString, expected);
    QCOMPARE(SendText::withSignature(u"本文\n二行目"_s, choice, u"署名一"_s, u"A\nB\nC\nD\nE"_s), expected);
}

void SendTextTest::historyRecord()
{
    // soday is a slash date and sotime drops the seconds. daytime joins date and time down to the
    // minute. Each memo line ends with CRLF, including the last.
    const QDateTime now(QDate(2026, 3, 5), QTime(9, 7, 30));
    const HistoryRecord record =
        SendText::historyRecord(now, u"000123"_s, u"会社"_s, u"担当"_s, u"件名"_s, {u"一行目"_s, u"二行目"_s});
    QCOMPARE(record.soday, u"2026/03/05"_s);
    QCOMPARE(record.sotime, u"09:07"_s);
    QCOMPARE(record.daytime, u"202603050907"_s);
    QCOMPARE(record.memo, u"一行目\r\n二行目\r\n"_s);
    // Memo lines that are only blanks give an empty memo.
    QCOMPARE(SendText::historyRecord(now, {}, {}, {}, {}, {u"  "_s}).memo, QString());
}

void SendTextTest::settingsComplete()
{
    // The third setting is empty and the settings still count as complete. An empty sender name or
    // an empty password does not.
    MailServerSettings server{u"smtp.example.jp"_s, u"587"_s, QString(), u"pw"_s, u"a@example.jp"_s, 0};
    QVERIFY(SendText::mailSettingsComplete(server, u"名前"_s));
    QVERIFY(!SendText::mailSettingsComplete(server, QString()));
    server.password.clear();
    QVERIFY(!SendText::mailSettingsComplete(server, u"名前"_s));
}

void SendTextTest::cannotSendText_data()
{
    QTest::addColumn<QString>("emptied");
    QTest::addColumn<QString>("expected");
    const QString tail = u"が空です。入力して「保存」を押してから、もう一度送信してください。"_s;
    // Complete settings give only the headline. Each empty field adds its label, the labels are
    // joined with 、 and then the shared tail follows.
    QTest::newRow("complete") << QString() << u"送信出来ません！！"_s;
    QTest::newRow("password") << u"password"_s
                              << u"送信出来ません！！\n「設定」ページの「Password」（メールサーバーのパスワード）"_s +
                                     tail;
    QTest::newRow("from address and port")
        << u"from port"_s
        << u"送信出来ません！！\n「設定」ページの「FromName」（差出人のメールアドレス）、「PORT」（ポート番号）"_s +
               tail;
    // An unreadable keyring gives its own sentence instead of the empty-password one, even though
    // the password is cleared too.
    QTest::newRow("locked keyring")
        << u"unreadable"_s
        << u"送信出来ません！！\nメールサーバーのパスワードを保管場所（キーリング）から読み出せませんでした。"
           "キーリングのロックを解除するか、「設定」ページの「Password」に入れ直して「保存」を押してから、"
           "もう一度送信してください。"_s;
}

void SendTextTest::cannotSendText()
{
    QFETCH(QString, emptied);
    QFETCH(QString, expected);
    MailServerSettings server{u"smtp.example.jp"_s, u"587"_s, QString(), u"pw"_s, u"a@example.jp"_s, 0};
    // The row names the fields to empty, separated by spaces. An empty name list leaves the
    // settings complete.
    const QStringList fields = emptied.split(u' ', Qt::SkipEmptyParts);
    if (fields.contains(u"password"_s))
        server.password.clear();
    if (fields.contains(u"from"_s))
        server.fromAddress.clear();
    if (fields.contains(u"port"_s))
        server.port.clear();
    if (fields.contains(u"unreadable"_s)) {
        server.password.clear();
        server.passwordUnreadable = true;
    }
    QCOMPARE(SendText::cannotSendText(server, u"名前"_s), expected);
}

void SendTextTest::merge_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<int>("noPerson");
    QTest::addColumn<QString>("expectedSubject");
    QTest::addColumn<QString>("expectedBody");
    const int onchu = int(MergeFields::NoPerson::Onchu);
    const int sama = int(MergeFields::NoPerson::Sama);
    const int empty = int(MergeFields::NoPerson::Empty);
    const QString alpha = u" 株式会社アルファ |営業部|佐藤 一郎|1500001"_s;
    const QString beta = u"ベータ商事|||"_s;

    // Bodies without fields keep the old rule: the first line becomes the salutation, whatever it held.
    QTest::newRow("old rule: salutation line replaced") << u"ご案内"_s << u"ご担当者様\n本文です。"_s << alpha << onchu
                                                        << u"ご案内"_s << u"株式会社アルファ 佐藤 一郎様\n本文です。"_s;
    // Under the old rule a contact with no person gets 様 whatever the no-person choice is.
    QTest::newRow("old rule: no person, 様 whatever the choice")
        << u"ご案内"_s << u"ご担当者様\n本文です。"_s << beta << onchu << u"ご案内"_s << u"ベータ商事様\n本文です。"_s;
    QTest::newRow("old rule: a first line of its own is replaced too")
        << u"ご案内"_s << u"いつもお世話になっております。\n本文です。"_s << alpha << onchu << u"ご案内"_s
        << u"株式会社アルファ 佐藤 一郎様\n本文です。"_s;
    // The old-rule salutation goes through CP932, while field values keep every character, as the
    // last row shows.
    QTest::newRow("old rule: salutation through CP932")
        << u"ご案内"_s << u"様\n本文"_s << u"𠮟責堂||髙橋|"_s << onchu << u"ご案内"_s << u"?責堂 髙橋様\n本文"_s;
    QTest::newRow("field in the subject only: the body keeps the old rule")
        << u"{会社名}様へのご案内"_s << u"ご担当者様\n本文です。"_s << alpha << onchu
        << u"株式会社アルファ様へのご案内"_s << u"株式会社アルファ 佐藤 一郎様\n本文です。"_s;

    // Bodies with fields are sent as written, the fields replaced.
    QTest::newRow("fields in subject and body")
        << u"【{会社名}】{担当者}{敬称}へ"_s
        << u"{会社名}\n{部署}\n{担当者}{敬称}\nいつもお世話になっております。\n〒{郵便番号}"_s << alpha << onchu
        << u"【株式会社アルファ】佐藤 一郎様へ"_s
        << u"株式会社アルファ\n営業部\n佐藤 一郎様\nいつもお世話になっております。\n〒150-0001"_s;
    QTest::newRow("no person: 御中") << u"{会社名} {担当者}{敬称}"_s << u"{会社名} {担当者}{敬称}\n本文"_s << beta
                                     << onchu << u"ベータ商事 御中"_s << u"ベータ商事 御中\n本文"_s;
    QTest::newRow("no person: 様") << u"{会社名}{担当者}{敬称}"_s << u"{会社名}{担当者}{敬称}\n本文"_s << beta << sama
                                   << u"ベータ商事様"_s << u"ベータ商事様\n本文"_s;
    // Empty gives no honorific, so the space written before {担当者} stays and the line ends in a
    // space.
    QTest::newRow("no person: empty") << u"{会社名}{担当者}{敬称}"_s << u"{会社名} {担当者}{敬称}\n本文"_s << beta
                                      << empty << u"ベータ商事"_s << u"ベータ商事 \n本文"_s;
    QTest::newRow("person present: always 様")
        << u"{敬称}"_s << u"{担当者}{敬称}\n本文"_s << alpha << empty << u"様"_s << u"佐藤 一郎様\n本文"_s;
    // A line made only of fields that all come out empty is dropped. The written empty line
    // between 本文 and 結び is kept.
    QTest::newRow("a line of fields that all come out empty is left out")
        << u"ご案内"_s << u"{会社名}\n{部署}\n{担当者}\n本文\n\n結び"_s << beta << onchu << u"ご案内"_s
        << u"ベータ商事\n本文\n\n結び"_s;
    // Unknown names, names with spaces inside the braces and empty braces all stay as written.
    QTest::newRow("a field the program does not know stays as written")
        << u"{会社名} {不明}"_s << u"{会社名} {不明}様\n{ 会社名 }\n{}"_s << alpha << onchu
        << u"株式会社アルファ {不明}"_s << u"株式会社アルファ {不明}様\n{ 会社名 }\n{}"_s;
    // A body with only unknown fields counts as having no fields, so the old rule applies.
    QTest::newRow("unknown fields only: the old rule") << u"ご案内"_s << u"{お名前}様\n本文"_s << alpha << onchu
                                                       << u"ご案内"_s << u"株式会社アルファ 佐藤 一郎様\n本文"_s;
    // Full-width braces are fields too, and the full-width space between them is kept.
    QTest::newRow("full-width braces") << u"｛会社名｝"_s << u"｛会社名｝　｛担当者｝｛敬称｝\n本文"_s << alpha << onchu
                                       << u"株式会社アルファ"_s << u"株式会社アルファ　佐藤 一郎様\n本文"_s;
    QTest::newRow("values keep characters CP932 lacks")
        << u"{会社名}"_s << u"{会社名}\n本文"_s << u"𠮟責堂|||"_s << onchu << u"𠮟責堂"_s << u"𠮟責堂\n本文"_s;
}

// Besides subject and body, checks that To comes from the contact, Cc and List-Unsubscribe from
// the run, and the sender from the server settings.
void SendTextTest::merge()
{
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, contact);
    QFETCH(int, noPerson);
    QFETCH(QString, expectedSubject);
    QFETCH(QString, expectedBody);
    SendRunRecord run;
    run.subject = subject;
    run.body = body;
    run.cc = u"cc@example.jp"_s;
    run.listUnsubscribe = u"<mailto:stop@example.jp>"_s;
    const MailServerSettings server{u"smtp.example.jp"_s, u"587"_s, QString(), u"pw"_s, u"me@example.jp"_s, 0};
    const RunCopy copy(server, u"山田"_s, run, MergeFields::NoPerson(noPerson));
    const MailMessage message = copy.messageFor(contactOf(contact));
    QCOMPARE(message.subject, expectedSubject);
    QCOMPARE(message.body.join(u'\n'), expectedBody);
    QCOMPARE(message.to, u"to@example.jp"_s);
    QCOMPARE(message.cc, u"cc@example.jp"_s);
    QCOMPARE(message.senderEmail, u"me@example.jp"_s);
    QCOMPARE(message.listUnsubscribe, u"<mailto:stop@example.jp>"_s);
    // The salutation the page shows after a run: only where the old rule replaced the first line.
    QCOMPARE(copy.salutationFor(contactOf(contact)).isEmpty(), !copy.replacesFirstLine());
    // Under the old rule the first body line is exactly the salutation that salutationFor reports.
    QCOMPARE(copy.replacesFirstLine(), message.body.value(0) == copy.salutationFor(contactOf(contact)));

    // The one-contact mode replaces the same fields in its message.
    MailMessage one;
    one.subject = subject;
    one.body = SendText::bodyLines(body);
    // mergeFields replaces fields in the subject in every row. Under the old rule it leaves the
    // body lines unchanged, because replacing the first line is done only by RunCopy.
    SendText::mergeFields(one, contactOf(contact), MergeFields::NoPerson(noPerson));
    QCOMPARE(one.subject, expectedSubject);
    if (!copy.replacesFirstLine())
        QCOMPARE(one.body.join(u'\n'), expectedBody);
    else
        QCOMPARE(one.body, SendText::bodyLines(body));
}

// The note counts empty values only for fields used in the subject or body. Among the three
// recipients two have no department and one has no person. {敬称} alone counts the empty person,
// because the honorific depends on it. The expected text ties choice 0 to 御中 and choice 2 to no
// honorific.
void SendTextTest::emptyValueNotes_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("noPerson");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no fields") << u"ご案内"_s << u"ご担当者様\n本文"_s << 0 << QString();
    QTest::newRow("person and department") << u"{会社名}"_s << u"{部署}\n{担当者}{敬称}"_s << 0
                                           << u"部署が空の宛先 2 件。担当者が空の宛先 1 件（敬称は「御中」）。"_s;
    QTest::newRow("honorific alone counts the person")
        << QString() << u"{会社名}{敬称}"_s << 2 << u"担当者が空の宛先 1 件（敬称は付けません）。"_s;
    QTest::newRow("every value there") << u"{会社名}"_s << u"{メール}"_s << 0 << QString();
}

void SendTextTest::emptyValueNotes()
{
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(int, noPerson);
    QFETCH(QString, expected);
    const std::vector<ContactRecord> recipients{contactOf(u"アルファ|営業部|佐藤|"_s), contactOf(u"ベータ|||"_s),
                                                contactOf(u"ガンマ||鈴木|"_s)};
    QCOMPARE(MergeFields::emptyValueNotes(subject, body, recipients, MergeFields::NoPerson(noPerson)), expected);
}

// The note for the old rule quotes the current first line only when it is not a salutation. The
// note for fields says the first line is also sent as written.
void SendTextTest::firstLineNote_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("contains");
    QTest::addColumn<QString>("lacks");
    QTest::newRow("old rule, a salutation line")
        << u"ご担当者様\n本文"_s << u"本文の1行目が宛先ごとに「会社名 担当者様」"_s << u"今の1行目"_s;
    QTest::newRow("old rule, a line of the user's own")
        << u"いつもお世話になっております。\n本文"_s
        << u"今の1行目「いつもお世話になっております。」は送られません。残すには「宛名行を追加」を押してください。"_s
        << QString();
    QTest::newRow("fields") << u"{会社名} {担当者}{敬称}\nいつもお世話になっております。"_s
                            << u"本文の1行目も書いたとおりに送ります。"_s << u"置き換わります"_s;
}

void SendTextTest::firstLineNote()
{
    QFETCH(QString, body);
    QFETCH(QString, contains);
    QFETCH(QString, lacks);
    const QString note = MergeFields::firstLineNote(body);
    QVERIFY2(note.contains(contains), qPrintable(note));
    if (!lacks.isEmpty())
        QVERIFY2(!note.contains(lacks), qPrintable(note));
}

// An address must be present and valid, and a space makes it invalid. Opted-out contacts are left
// out even when include is set. Undeliverable contacts are left out unless include is set.
void SendTextTest::receives_data()
{
    QTest::addColumn<QString>("mail");
    QTest::addColumn<bool>("optOut");
    QTest::addColumn<bool>("undeliverable");
    QTest::addColumn<bool>("include");
    QTest::addColumn<bool>("expected");
    QTest::newRow("good") << u"a@example.jp"_s << false << false << false << true;
    QTest::newRow("no address") << QString() << false << false << false << false;
    QTest::newRow("bad address") << u"a b@example.jp"_s << false << false << false << false;
    QTest::newRow("opted out") << u"a@example.jp"_s << true << false << true << false;
    QTest::newRow("undeliverable") << u"a@example.jp"_s << false << true << false << false;
    QTest::newRow("undeliverable, included") << u"a@example.jp"_s << false << true << true << true;
}

void SendTextTest::receives()
{
    QFETCH(QString, mail);
    QFETCH(bool, optOut);
    QFETCH(bool, undeliverable);
    QFETCH(bool, include);
    QFETCH(bool, expected);
    ContactRecord contact;
    contact.mail = mail;
    contact.optOut = optOut;
    contact.undeliverable = undeliverable;
    QCOMPARE(RunCopy::receives(contact, include), expected);
}

// Creates a core application without a GUI before running the slots.
QTEST_GUILESS_MAIN(SendTextTest)
#include "tst_SendText.moc"
