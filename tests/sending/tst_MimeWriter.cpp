/*
 * Builds messages with MimeWriter from a MailMessage and checks the result twice. The raw bytes
 * are checked for line length, encoded words, stray CR or LF and bytes beyond ASCII. The same
 * bytes are also run through SmtpPeer::parseMessage, whose JSON object gives headers, parts with
 * payloads, a defects list and the longest line. Every slot starts from sampleMessage and changes
 * one field, so each case differs from the base message in one place. Besides headers, bodies and
 * attachments, the slots cover priority headers, refusal of control characters, quoting of carrier
 * addresses, filtering of List-Unsubscribe and the file name taken from a path.
 */
#include "JapaneseText.h"
#include "MimeWriter.h"
#include "SmtpPeer.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString header(const QJsonObject &parsed, const QString &name)
{
    return SmtpPeer::header(parsed, name);
}

// Presence is judged by count, because header yields an empty string for a missing header, as the
// Normal priority row shows.
bool hasHeader(const QJsonObject &parsed, const QString &name)
{
    return SmtpPeer::headerCount(parsed, name) > 0;
}

QByteArray payload(const QJsonObject &part)
{
    // Each part carries its decoded bytes as base64 text under payload_b64, so binary attachments
    // survive the JSON round trip.
    return QByteArray::fromBase64(part.value(u"payload_b64"_s).toString().toLatin1());
}

// Header lines within 78 columns; each encoded-word within 75 and whole UTF-8 on its own.
void checkHeaderSection(const QByteArray &message)
{
    // The header section is everything before the first blank line; with no blank line, indexOf
    // gives -1 and left returns the whole message.
    const QByteArray head = message.left(message.indexOf("\r\n\r\n"));
    for (const QByteArray &line : head.split('\n'))
        QVERIFY2(line.size() <= 79, line.constData());  // 78 plus the CR
    // Matches only UTF-8 B encoded words and captures their base64 text; it is static so the
    // pattern is compiled once.
    static const QRegularExpression word(u"=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="_s);
    // Latin-1 maps each byte to one unit, so capturedLength counts bytes, and the whole message,
    // body included, is scanned.
    for (const auto &match : word.globalMatch(QString::fromLatin1(message))) {
        QVERIFY2(match.capturedLength() <= 75, qPrintable(match.captured()));
        // A new stateless decoder per word carries no partial character over from an earlier word,
        // so a character split across two words makes hasError true.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(QByteArray::fromBase64(match.captured(1).toLatin1()));
        QVERIFY2(!decoder.hasError(), qPrintable(match.captured()));
        // An empty word passes the length and error checks, so it is refused here.
        QVERIFY(!text.isEmpty());
    }
}

// The base message has a Japanese sender name, a named and a bare To, a Cc whose quoted name holds
// a comma, and a Bcc that must stay out of the header section. Its subject has characters
// jisSafeText replaces, and its body has an empty line and a trailing space.
MailMessage sampleMessage()
{
    MailMessage message;
    message.senderName = u"山田 太郎"_s;
    message.senderEmail = u"taro@example.jp"_s;
    message.to = u"佐藤 花子 <hanako@example.com>, jiro@example.net"_s;
    message.cc = uR"("Suzuki, Ichiro" <ichiro@example.org>)"_s;
    message.bcc = u"hidden@example.jp"_s;
    message.subject = u"お見積り～ご案内 – 第2版"_s;
    message.body = {u"佐藤 花子 様"_s, QString(), u"いつもお世話になっております。"_s, u"trailing space "_s};
    return message;
}

} // namespace

class MimeWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void singlePart();
    void multipart();
    void subject_data();
    void subject();
    void displayName_data();
    void displayName();
    void priority_data();
    void priority();
    void missingAttachment();
    void injection_data();
    void injection();
    void replyToKeepsTheList();
    void quotedLocalParts();
    void legacyCarrierAddresses();
    void listUnsubscribeValues_data();
    void listUnsubscribeValues();
    void attachmentFileName_data();
    void attachmentFileName();
};

void MimeWriterTest::singlePart()
{
    MimeWriter writer(sampleMessage());
    // A fixed time with an offset of 9 * 3600 = 32400 seconds makes the Date header predictable,
    // shown as +0900.
    writer.setDate(QDateTime(QDate(2024, 1, 15), QTime(9, 5, 3), Qt::OffsetFromUTC, 9 * 3600));
    QByteArray data;
    QVERIFY(writer.write(data).ok);
    checkHeaderSection(data);
    // Every line break must be CR LF, so any two LFs in a row mean a bare LF.
    QVERIFY(!data.contains("\n\n"));
    // The Bcc address may appear nowhere in the bytes, neither in a header nor in the body; it
    // goes out only as an envelope recipient, as checked below.
    QVERIFY(!data.contains("hidden@example.jp"));

    const QJsonObject parsed = SmtpPeer::parseMessage(data);
    QVERIFY(!parsed.isEmpty());
    QCOMPARE(parsed.value(u"defects"_s).toArray(), QJsonArray());
    QCOMPARE(header(parsed, u"From"_s), u"山田 太郎 <taro@example.jp>"_s);
    // With a single sender address, Sender and Reply-To both repeat senderEmail.
    QCOMPARE(header(parsed, u"Sender"_s), u"taro@example.jp"_s);
    QCOMPARE(header(parsed, u"Reply-To"_s), u"taro@example.jp"_s);
    QCOMPARE(header(parsed, u"To"_s), u"佐藤 花子 <hanako@example.com>, jiro@example.net"_s);
    QCOMPARE(header(parsed, u"Cc"_s), uR"("Suzuki, Ichiro" <ichiro@example.org>)"_s);
    // The subject comes back with the sample's listed characters replaced as jisSafeText does.
    QCOMPARE(header(parsed, u"Subject"_s), u"お見積り〜ご案内 - 第2版"_s);
    QCOMPARE(header(parsed, u"Date"_s), u"Mon, 15 Jan 2024 09:05:03 +0900"_s);
    QVERIFY(header(parsed, u"Message-ID"_s).endsWith(u"@example.jp>"_s));
    QCOMPARE(header(parsed, u"MIME-Version"_s), u"1.0"_s);
    QVERIFY(!hasHeader(parsed, u"Bcc"_s));
    QVERIFY(!hasHeader(parsed, u"Disposition-Notification-To"_s));
    QVERIFY(!hasHeader(parsed, u"X-Priority"_s));

    const QJsonArray parts = parsed.value(u"parts"_s).toArray();
    QCOMPARE(parts.size(), 1);
    const QJsonObject body = parts.at(0).toObject();
    QCOMPARE(body.value(u"content_type"_s).toString(), u"text/plain"_s);
    QCOMPARE(body.value(u"charset"_s).toString(), u"utf-8"_s);
    QCOMPARE(body.value(u"cte"_s).toString(), u"base64"_s);
    // The lines are joined by CR LF plus a final CR LF, in UTF-8, so the empty line and the
    // trailing space must both survive.
    QCOMPARE(payload(body), (sampleMessage().body.join(u"\r\n"_s) + u"\r\n"_s).toUtf8());

    MimeWriter same(sampleMessage());
    QCOMPARE(same.envelopeSender(), u"taro@example.jp"_s);
    // Envelope recipients follow To, Cc, Bcc order with display names removed.
    QCOMPARE(same.envelopeRecipients(), (QStringList{u"hanako@example.com"_s, u"jiro@example.net"_s,
                                                     u"ichiro@example.org"_s, u"hidden@example.jp"_s}));
}

void MimeWriterTest::multipart()
{
    QTemporaryDir dir;
    QByteArray binary;
    // i * 7 mod 256 over 3000 steps: 7 shares no factor with 256, so the first 256 bytes already
    // hold every value, NUL, CR and LF included.
    for (int i = 0; i < 3000; ++i)
        binary += char(i * 7 % 256);
    // The name is long enough that its encoded filename cannot fit on one 78-column line, so the
    // header section check also covers how the name is split.
    const QString longName = u"令和6年度_第3四半期_営業報告書_関東支店_最終版_確認済み_提出用.bin"_s;
    QFile file(dir.filePath(longName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(binary);
    file.close();
    QFile text(dir.filePath(u"report.txt"_s));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("plain text\n");
    text.close();
    // EMAIL_TEST_DATA_DIR is a string macro naming the test data folder; the file in it has a
    // Japanese name.
    const QString pdfPath = QStringLiteral(EMAIL_TEST_DATA_DIR) + u"/sending/見積書.pdf"_s;

    MailMessage message = sampleMessage();
    // Each body line is a case for quoted-printable: 120 three-byte characters that need soft
    // breaks, a literal = and an encoded-word lookalike that need escaping, trailing blanks, a
    // leading dot, a leading From and 200 ASCII letters, then an empty final line.
    message.body = {u"長い行: "_s + QString(120, u'あ') + u"x"_s, u"a=b and =?UTF-8?B?x?="_s, u"ends with spaces  "_s,
                    u".starts with a dot"_s, u"From the start"_s, QString(200, u'z'), QString()};
    message.attachments = {pdfPath, dir.filePath(u"report.txt"_s), file.fileName()};
    MimeWriter writer(message);
    QByteArray data;
    QVERIFY(writer.write(data).ok);
    checkHeaderSection(data);

    const QJsonObject parsed = SmtpPeer::parseMessage(data);
    QVERIFY(!parsed.isEmpty());
    QCOMPARE(parsed.value(u"defects"_s).toArray(), QJsonArray());
    // max_line covers the whole message, so body and attachment lines are held to 78 as well.
    QVERIFY(parsed.value(u"max_line"_s).toInt() <= 78);
    QCOMPARE(parsed.value(u"content_type"_s).toString(), u"multipart/mixed"_s);
    const QJsonArray parts = parsed.value(u"parts"_s).toArray();
    QCOMPARE(parts.size(), 4);

    const QJsonObject body = parts.at(0).toObject();
    QCOMPARE(body.value(u"content_type"_s).toString(), u"text/plain"_s);
    QCOMPARE(body.value(u"charset"_s).toString(), u"utf-8"_s);
    // This body goes out quoted-printable, while the sample body in singlePart went out as base64.
    QCOMPARE(body.value(u"cte"_s).toString(), u"quoted-printable"_s);
    QCOMPARE(payload(body), (message.body.join(u"\r\n"_s) + u"\r\n"_s).toUtf8());

    QFile pdf(pdfPath);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const struct
    {
        QString name;
        QString type;
        QByteArray bytes;
    } expected[] = {
        {u"見積書.pdf"_s, u"application/pdf"_s, pdf.readAll()},
        {u"report.txt"_s, u"text/plain"_s, QByteArray("plain text\n")},
        {longName, u"application/octet-stream"_s, binary},
    };
    for (int i = 0; i < 3; ++i) {
        // Part 0 is the body, so attachment i sits at i + 1.
        const QJsonObject part = parts.at(i + 1).toObject();
        QCOMPARE(part.value(u"filename"_s).toString(), expected[i].name);
        QCOMPARE(part.value(u"disposition"_s).toString(), u"attachment"_s);
        QCOMPARE(part.value(u"content_type"_s).toString(), expected[i].type);
        QCOMPARE(part.value(u"cte"_s).toString(), u"base64"_s);
        QCOMPARE(payload(part), expected[i].bytes);
    }
}

void MimeWriterTest::subject_data()
{
    QTest::addColumn<QString>("subject");

    QTest::newRow("ascii") << u"Meeting on Monday"_s;
    QTest::newRow("long ascii") << u"This is a rather long subject line written only in ASCII so that it has to be "
                                   "folded at least once"_s;
    // An encoded-word lookalike typed by the user must come back literally rather than decoded.
    QTest::newRow("looks encoded") << u"=?UTF-8?B?5pel?= is literal"_s;
    QTest::newRow("japanese") << u"ご注文ありがとうございます"_s;
    QTest::newRow("long japanese") << QString(40, u'件') + u"のお知らせ（再送）～重要～"_s;
    // Thirty characters of four UTF-8 bytes each test that no encoded word splits one; the
    // trailing supplementary kanji also goes through jisSafeText.
    QTest::newRow("four-byte characters") << QString(30, QChar(u'x')).replace(u'x', u"😀"_s) + u"叱𠮟"_s;
    QTest::newRow("mixed") << u"Re: 見積書 No.123 について"_s;
    QTest::newRow("empty") << QString();
}

void MimeWriterTest::subject()
{
    QFETCH(QString, subject);
    MailMessage message = sampleMessage();
    message.subject = subject;
    QByteArray data;
    QVERIFY(MimeWriter(message).write(data).ok);
    checkHeaderSection(data);
    const QJsonObject parsed = SmtpPeer::parseMessage(data);
    QCOMPARE(parsed.value(u"defects"_s).toArray(), QJsonArray());
    // The expected subject is jisSafeText(subject), so the writer is expected to apply that
    // replacement before encoding.
    QCOMPARE(header(parsed, u"Subject"_s), jisSafeText(subject));
}

void MimeWriterTest::displayName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // Commas and parentheses force a quoted string, inner quotes are escaped with backslashes, and
    // with no name From holds the bare address.
    QTest::newRow("atoms") << u"Taro Yamada"_s << u"Taro Yamada <taro@example.jp>"_s;
    QTest::newRow("needs quotes") << u"Yamada, Taro (Sales)"_s << uR"x("Yamada, Taro (Sales)" <taro@example.jp>)x"_s;
    QTest::newRow("japanese") << u"株式会社テスト 営業部"_s << u"株式会社テスト 営業部 <taro@example.jp>"_s;
    QTest::newRow("long japanese") << QString(50, u'名') << QString(50, u'名') + u" <taro@example.jp>"_s;
    QTest::newRow("none") << QString() << u"taro@example.jp"_s;
    QTest::newRow("quotes inside") << u"Taro \"TJ\" Yamada"_s << uR"("Taro \"TJ\" Yamada" <taro@example.jp>)"_s;
}

void MimeWriterTest::displayName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    MailMessage message = sampleMessage();
    message.senderName = name;
    QByteArray data;
    QVERIFY(MimeWriter(message).write(data).ok);
    checkHeaderSection(data);
    const QJsonObject parsed = SmtpPeer::parseMessage(data);
    QCOMPARE(parsed.value(u"defects"_s).toArray(), QJsonArray());
    QCOMPARE(header(parsed, u"From"_s), expected);
}

void MimeWriterTest::priority_data()
{
    QTest::addColumn<MailPriority>("priority");
    QTest::addColumn<QString>("xPriority");
    QTest::addColumn<QString>("importance");

    // Highest and High map to X-Priority 1 and 2 with Importance high, Low and Lowest map to 4 and
    // 5 with low, and Normal writes neither header.
    QTest::newRow("highest") << MailPriority::Highest << u"1 (Highest)"_s << u"high"_s;
    QTest::newRow("high") << MailPriority::High << u"2 (High)"_s << u"high"_s;
    QTest::newRow("normal") << MailPriority::Normal << QString() << QString();
    QTest::newRow("low") << MailPriority::Low << u"4 (Low)"_s << u"low"_s;
    QTest::newRow("lowest") << MailPriority::Lowest << u"5 (Lowest)"_s << u"low"_s;
}

void MimeWriterTest::priority()
{
    QFETCH(MailPriority, priority);
    QFETCH(QString, xPriority);
    QFETCH(QString, importance);
    MailMessage message = sampleMessage();
    message.priority = priority;
    QByteArray data;
    QVERIFY(MimeWriter(message).write(data).ok);
    const QJsonObject parsed = SmtpPeer::parseMessage(data);
    QCOMPARE(header(parsed, u"X-Priority"_s), xPriority);
    QCOMPARE(header(parsed, u"Importance"_s), importance);
}

// Line breaks and other control characters that could add a header or an SMTP command.
void MimeWriterTest::injection_data()
{
    QTest::addColumn<QString>("field");   // senderEmail, senderName, to, cc, bcc, subject
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refused"); // the field named in the refusal; empty: written
    QTest::addColumn<QString>("headerName");
    QTest::addColumn<QString>("expected");

    // Control characters in an address are refused, with the message naming the field in capitals,
    // or as 差出人 for the sender. In a name or a subject the line break is expected as a single
    // space and the message is written.
    QTest::newRow("CR LF in angle brackets of TO") << u"to"_s << u"x <a@b.jp\r\nBcc: c@d.jp>"_s << u"TO"_s
                                                   << QString() << QString();
    QTest::newRow("LF in a bare CC address") << u"cc"_s << u"a@b.jp\r\nc@d.jp"_s << u"CC"_s << QString()
                                             << QString();
    QTest::newRow("CR in a BCC address") << u"bcc"_s << u"c@d\r.jp"_s << u"BCC"_s << QString() << QString();
    QTest::newRow("tab in angle brackets") << u"to"_s << u"<a\t@b.jp>"_s << u"TO"_s << QString() << QString();
    QTest::newRow("control character in the sender") << u"senderEmail"_s << u"taro@exa\u0001mple.jp"_s
                                                     << u"差出人"_s << QString() << QString();
    QTest::newRow("LF in the sender's brackets") << u"senderEmail"_s << u"Taro <taro@example.jp\nBcc: c@d.jp>"_s
                                                 << u"差出人"_s << QString() << QString();
    QTest::newRow("line break in a quoted display name") << u"to"_s << u"\"山田\r\nBcc: x\" <a@b.jp>"_s
                                                         << QString() << u"To"_s << u"山田 Bcc: x <a@b.jp>"_s;
    QTest::newRow("line break in the sender name") << u"senderName"_s << u"山田\r\nBcc: c@d.jp"_s << QString()
                                                   << u"From"_s << u"山田 Bcc: c@d.jp <taro@example.jp>"_s;
    // The space-joined ASCII name holds ':' and '@', which are specials, so it is quoted.
    QTest::newRow("line break in an ASCII sender name") << u"senderName"_s << u"Taro\nBcc: c@d.jp"_s << QString()
                                                        << u"From"_s << u"\"Taro Bcc: c@d.jp\" <taro@example.jp>"_s;
    QTest::newRow("line break in the subject") << u"subject"_s << u"ご案内\r\nBcc: c@d.jp"_s << QString()
                                               << u"Subject"_s << u"ご案内 Bcc: c@d.jp"_s;
    QTest::newRow("line break in an ASCII subject") << u"subject"_s << u"Hello\rBcc: c@d.jp"_s << QString()
                                                    << u"Subject"_s << u"Hello Bcc: c@d.jp"_s;
}

void MimeWriterTest::injection()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, refused);
    QFETCH(QString, headerName);
    QFETCH(QString, expected);
    MailMessage message = sampleMessage();
    // Chooses the MailMessage field named by the row; any other name falls through to the subject.
    QString *target = field == u"senderEmail"_s ? &message.senderEmail
        : field == u"senderName"_s            ? &message.senderName
        : field == u"to"_s                    ? &message.to
        : field == u"cc"_s                    ? &message.cc
        : field == u"bcc"_s                   ? &message.bcc
                                              : &message.subject;
    *target = value;
    QByteArray data;
    const MailResult result = MimeWriter(message).write(data);
    if (!refused.isEmpty()) {
        QVERIFY(!result.ok);
        QVERIFY2(result.message.startsWith(refused) && result.message.contains(u"制御文字"_s),
                 qPrintable(result.message));
        // A refused message leaves the output buffer empty.
        QVERIFY(data.isEmpty());
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.message));
    checkHeaderSection(data);
    const QJsonObject parsed = SmtpPeer::parseMessage(data);
    QCOMPARE(parsed.value(u"defects"_s).toArray(), QJsonArray());
    // In the written rows the injected Bcc text must stay inside its own header and never become a
    // Bcc header.
    QVERIFY(!hasHeader(parsed, u"Bcc"_s));
    QCOMPARE(header(parsed, headerName), expected);
}

void MimeWriterTest::replyToKeepsTheList()
{
    MailMessage message = sampleMessage();
    // senderEmail holds a list of two mailboxes. Reply-To keeps the whole list, Sender takes the
    // first mailbox with its name, From pairs senderName with the first address, and the envelope
    // sender is that address alone.
    message.senderEmail = uR"(山田 <taro@example.jp>, "Office, Tokyo" <office@example.jp>)"_s;
    QByteArray data;
    QVERIFY(MimeWriter(message).write(data).ok);
    const QJsonObject parsed = SmtpPeer::parseMessage(data);
    QCOMPARE(parsed.value(u"defects"_s).toArray(), QJsonArray());
    QCOMPARE(header(parsed, u"Reply-To"_s), uR"(山田 <taro@example.jp>, "Office, Tokyo" <office@example.jp>)"_s);
    QCOMPARE(header(parsed, u"Sender"_s), u"山田 <taro@example.jp>"_s);
    QCOMPARE(header(parsed, u"From"_s), u"山田 太郎 <taro@example.jp>"_s);
    QCOMPARE(MimeWriter(message).envelopeSender(), u"taro@example.jp"_s);
}

void MimeWriterTest::quotedLocalParts()
{
    MailMessage message = sampleMessage();
    message.to = uR"("taro yamada"@example.com, 佐藤 <"ha\"na"@x.jp>)"_s;
    message.cc.clear();
    message.bcc.clear();
    MimeWriter writer(message);
    // Envelope recipients keep quoted local parts with their escapes and drop display names.
    QCOMPARE(writer.envelopeRecipients(), (QStringList{uR"("taro yamada"@example.com)"_s, uR"("ha\"na"@x.jp)"_s}));
    QByteArray data;
    QVERIFY(writer.write(data).ok);
    const QJsonObject parsed = SmtpPeer::parseMessage(data);
    QCOMPARE(parsed.value(u"defects"_s).toArray(), QJsonArray());
    QCOMPARE(header(parsed, u"To"_s), uR"("taro yamada"@example.com, 佐藤 <"ha\"na"@x.jp>)"_s);
}

// List-Unsubscribe (RFC 2369) is written only when the value is URLs in angle brackets, printable
// ASCII and nothing else: a line break inside well-formed brackets would start a header of its own
// (a Bcc nobody asked for), raw non-ASCII would reach the wire unencoded.
void MimeWriterTest::listUnsubscribeValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // empty: no List-Unsubscribe at all

    QTest::newRow("mailto") << u"<mailto:stop@example.jp?subject=%E9%85%8D>"_s
                            << u"<mailto:stop@example.jp?subject=%E9%85%8D>"_s;
    QTest::newRow("https") << u"<https://example.jp/stop>"_s << u"<https://example.jp/stop>"_s;
    QTest::newRow("two URLs") << u"<mailto:stop@example.jp>, <https://example.jp/stop>"_s
                              << u"<mailto:stop@example.jp>, <https://example.jp/stop>"_s;
    QTest::newRow("CR LF inside the brackets") << u"<mailto:a@b.jp>\r\nBcc: <x@example.jp>"_s << QString();
    QTest::newRow("LF inside the brackets") << u"<mailto:a@b.jp>\nBcc: <x@example.jp>"_s << QString();
    QTest::newRow("CR inside the brackets") << u"<mailto:a@b.jp>\rBcc: <x@example.jp>"_s << QString();
    QTest::newRow("CR LF inside one URL") << u"<mailto:a@b.jp\r\nBcc: x@example.jp>"_s << QString();
    QTest::newRow("raw non-ASCII") << u"<https://example.jp/配信停止>"_s << QString();
    QTest::newRow("raw Latin-1") << u"<mailto:caf\u00e9@example.jp>"_s << QString();
    QTest::newRow("text between the brackets") << u"<mailto:a@b.jp> Bcc: <x@example.jp>"_s << QString();
    QTest::newRow("blank inside a URL") << u"<mailto:a@b.jp ?subject=x>"_s << QString();
    QTest::newRow("no brackets") << u"mailto:stop@example.jp"_s << QString();
    QTest::newRow("no closing bracket") << u"<mailto:stop@example.jp"_s << QString();
}

void MimeWriterTest::listUnsubscribeValues()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    MailMessage message = sampleMessage();
    message.bcc.clear();
    message.listUnsubscribe = value;
    QByteArray data;
    QVERIFY(MimeWriter(message).write(data).ok);
    // The + 2 keeps the CR LF that ends the last header, so that line end is counted below too.
    const QByteArray head = data.left(data.indexOf("\r\n\r\n") + 2);
    // Nothing of the value outside its own header: no Bcc line, no byte beyond ASCII, no bare CR or LF.
    QVERIFY2(!head.contains("\nBcc:") && !head.contains("\rBcc:"), head.constData());
    // The bound 0x7E also rejects DEL, 0x7F.
    QVERIFY2(std::none_of(head.begin(), head.end(), [](char c) { return quint8(c) > 0x7E; }), head.constData());
    // Each CR and each LF must be part of a CR LF pair, so a bare one anywhere in the header
    // section changes a count.
    QCOMPARE(head.count('\r'), head.count("\r\n"));
    QCOMPARE(head.count('\n'), head.count("\r\n"));
    const QJsonObject parsed = SmtpPeer::parseMessage(data);
    QCOMPARE(parsed.value(u"defects"_s).toArray(), QJsonArray());
    QVERIFY(!hasHeader(parsed, u"Bcc"_s));
    // Writing still succeeds for a refused value; only the List-Unsubscribe header is left out.
    QCOMPARE(SmtpPeer::headerCount(parsed, u"List-Unsubscribe"_s), expected.isEmpty() ? 0 : 1);
    QCOMPARE(header(parsed, u"List-Unsubscribe"_s), expected);
}

// Older Japanese carrier addresses go out with their local part quoted, in the envelope and in To.
void MimeWriterTest::legacyCarrierAddresses()
{
    MailMessage message = sampleMessage();
    message.to = u"taro..yamada@docomo.ne.jp"_s;
    message.cc = u"花子 <hanako.@ezweb.ne.jp>"_s;
    message.bcc.clear();
    MimeWriter writer(message);
    QCOMPARE(writer.envelopeRecipients(),
             (QStringList{uR"("taro..yamada"@docomo.ne.jp)"_s, uR"("hanako."@ezweb.ne.jp)"_s}));
    QByteArray data;
    QVERIFY(writer.write(data).ok);
    // Checked in the raw bytes too, so the quoted local part is what goes on the wire, not just
    // what the parser rebuilds.
    QVERIFY(data.contains("\r\nTo: \"taro..yamada\"@docomo.ne.jp\r\n"));
    const QJsonObject parsed = SmtpPeer::parseMessage(data);
    QCOMPARE(parsed.value(u"defects"_s).toArray(), QJsonArray());
    QCOMPARE(header(parsed, u"To"_s), uR"("taro..yamada"@docomo.ne.jp)"_s);
    QCOMPARE(header(parsed, u"Cc"_s), uR"(花子 <"hanako."@ezweb.ne.jp>)"_s);
}

void MimeWriterTest::missingAttachment()
{
    MailMessage message = sampleMessage();
    // The path cannot be opened, so write fails with a message holding 添付ファイル and the path.
    message.attachments = {u"/nonexistent/見積書.pdf"_s};
    QByteArray data;
    const MailResult result = MimeWriter(message).write(data);
    QVERIFY(!result.ok);
    QVERIFY(result.message.contains(u"添付ファイル"_s));
    QVERIFY(result.message.contains(u"/nonexistent/見積書.pdf"_s));
}

void MimeWriterTest::attachmentFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    // Backslash and slash both act as separators here, on whatever platform the test runs.
    QTest::newRow("windows path") << uR"(C:\Docs\見積書.pdf)"_s << u"見積書.pdf"_s;
    QTest::newRow("unix path") << u"/home/user/書類/report.txt"_s << u"report.txt"_s;
    QTest::newRow("no folder") << u"memo.txt"_s << u"memo.txt"_s;
}

void MimeWriterTest::attachmentFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(MimeWriter::attachmentFileName(path), name);
}

// QTEST_GUILESS_MAIN creates a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(MimeWriterTest)
#include "tst_MimeWriter.moc"
