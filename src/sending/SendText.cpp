/*
 * Builds the texts of a send from plain strings: the two salutations, body lines with a new first
 * line or a signature, the texts for missing settings, the composed MailMessage, its preview and
 * its history record. bulkSalutation passes its result through throughCp932, which first tries the
 * whole text in one round trip and goes character by character only when that round trip changes
 * something. sendOneMail is the only function here that talks to a MailTransport. The advertising
 * notice is read from the settings only for stored content marked advertising; noticeWarning and
 * addNotice then work on that same optional.
 */
#include "SendText.h"

#include "Database.h"
#include "JapaneseText.h"
#include "MailTransport.h"
#include "MessageStore.h"
#include "TextHelpers.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace SendText {

namespace {

// Shared by both modes, which differ only in the separator. The company is trimmed, but the person
// is only tested for blankness and then inserted as given. A person made only of blanks therefore
// gives company plus 様 with no separator. Example: "ABC" and "山田" in single mode give "ABC  山田様";
// an empty company and person give "様".
QString salutation(const QString &com1, const QString &tan1, const QString &separator)
{
    const QString company = trimBlanks(com1);
    const QString text =
        trimBlanks(tan1).isEmpty() ? QString(company + u"様"_s) : QString(company + separator + tan1 + u"様"_s);
    return trimBlanks(text);
}

} // namespace

QString singleSalutation(const QString &com1, const QString &tan1)
{
    return salutation(com1, tan1, u"  "_s);
}

QString bulkSalutation(const QString &com1, const QString &tan1)
{
    // The conversion runs on the assembled salutation, so company and person alike can get "?" for
    // characters CP932 lacks. The result is trimmed once more after the round trip.
    return trimBlanks(throughCp932(salutation(com1, tan1, u" "_s)));
}

QString throughCp932(const QString &text)
{
    // Qt's ICU converter for Shift_JIS carries the Windows (CP932) extensions; an unmappable
    // character is written as the converter's substitute.
    // Opened once per thread: a bulk run converts one salutation per message.
    thread_local QStringEncoder encoder("Shift_JIS");
    // The converters keep state between calls, so each use below starts with resetState.
    thread_local QStringDecoder decoder("Shift_JIS");
    // Without a Shift_JIS converter the text goes out unconverted rather than being replaced by
    // "?".
    if (!encoder.isValid() || !decoder.isValid())
        return text;
    encoder.resetState();
    decoder.resetState();
    {
        // Fast path: when the whole text survives the round trip unchanged, it is returned as it
        // came back.
        const QString back = decoder.decode(encoder.encode(text));
        if (!encoder.hasError() && !decoder.hasError() && back == text)
            return back;
        // The failed whole-text attempt leaves error state behind; resetting it here lets the
        // per-character pass start clean.
        encoder.resetState();
        decoder.resetState();
    }
    QString result;
    result.reserve(text.size());
    // Character by character, so that one a converter lacks becomes exactly one "?".
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is converted as one unit so that a character outside the BMP becomes
        // one "?" and not two. A high surrogate at the very end is taken alone.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, length);
        i += length;
        const QByteArray bytes = encoder.encode(one);
        const QString back = decoder.decode(bytes);
        if (encoder.hasError() || decoder.hasError() || back != one) {
            encoder.resetState();
            decoder.resetState();
            // A character that came back empty, as U+FFFD or as 0x1A counts as lost and becomes
            // "?". One that came back as a different, readable character keeps that form.
            result += back.isEmpty() || back.contains(QChar::ReplacementCharacter) || back.contains(QChar(0x1A))
                          ? u"?"_s
                          : back;
        } else {
            result += back;
        }
    }
    return result;
}

QStringList bodyLines(const QString &text)
{
    // An empty text has no lines, not one empty line.
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    // A text ended by a line break has no empty last line.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        // Only a CR directly before the LF is dropped; a CR elsewhere in a line stays.
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

QStringList withFirstLine(QStringList lines, const QString &first)
{
    if (lines.isEmpty())
        lines << first;
    else
        lines[0] = first;
    return lines;
}

QString withSignature(const QString &body, int choice, const QString &signature1, const QString &signature2)
{
    // Any choice other than 1 or 2 returns the body untouched, without the line normalisation that
    // bodyLines would apply.
    if (choice != 1 && choice != 2)
        return body;
    QStringList lines = bodyLines(body);
    // Example: body "Hi", choice 1, signature "S" gives "Hi\n\n\n\nS". An empty body starts with
    // the empty lines.
    for (int i = 0; i < (choice == 1 ? 3 : 4); ++i)
        lines << QString();
    lines += bodyLines(choice == 1 ? signature1 : signature2);
    return lines.join(u'\n');
}

bool mailSettingsComplete(const MailServerSettings &server, const QString &senderName)
{
    return !server.fromAddress.isEmpty() && !server.host.isEmpty() && !server.port.isEmpty() &&
           !server.password.isEmpty() && !senderName.isEmpty();
}

QString cannotSendText(const MailServerSettings &server, const QString &senderName, bool messageChosen, bool hasSubject,
                       bool hasBody)
{
    // Each missing part adds its own line after this heading.
    QString text = u"送信出来ません！！"_s;
    // The fields as the settings page labels them, with what each one holds.
    QStringList settings;
    if (server.fromAddress.isEmpty())
        settings << u"「FromName」（差出人のメールアドレス）"_s;
    if (senderName.isEmpty())
        settings << u"「Sender」（差出人の名前）"_s;
    if (server.host.isEmpty())
        settings << u"「SMTPServer」（送信メールサーバー）"_s;
    if (server.port.isEmpty())
        settings << u"「PORT」（ポート番号）"_s;
    // A password that could not be read gets its own instruction and is not listed among the empty
    // fields.
    if (server.passwordUnreadable)
        text += u"\nメールサーバーのパスワードを保管場所（キーリング）から読み出せませんでした。"
                "キーリングのロックを解除するか、「設定」ページの「Password」に入れ直して「保存」を押してから、"
                "もう一度送信してください。"_s;
    else if (server.password.isEmpty())
        settings << u"「Password」（メールサーバーのパスワード）"_s;
    // All empty fields are named together in one sentence, joined with 、.
    if (!settings.isEmpty())
        text += u"\n「設定」ページの%1が空です。入力して「保存」を押してから、もう一度送信してください。"_s.arg(
            settings.join(u"、"_s));
    if (!messageChosen)
        text += u"\n「メッセージNo」で送るメッセージを選んでください。"_s;
    if (!hasSubject)
        text += u"\n「Subject」（件名）を入力してください。"_s;
    if (!hasBody)
        text += u"\n「Message」（本文）を入力してください。"_s;
    return text;
}

MailMessage composeMessage(const MailServerSettings &server, const QString &senderName, const QString &to,
                           const QString &cc, const QString &bcc, const QString &subject, const QStringList &body,
                           const QStringList &attachments)
{
    MailMessage message;
    message.senderName = senderName;
    message.senderEmail = server.fromAddress;
    message.to = to;
    message.cc = cc;
    message.bcc = bcc;
    message.subject = subject;
    message.body = body;
    for (const QString &path : attachments) {
        // Empty attachment paths are dropped.
        if (!path.isEmpty())
            message.attachments << path;
    }
    return message;
}

void mergeFields(MailMessage &message, const ContactRecord &contact, MergeFields::NoPerson noPerson)
{
    message.subject = MergeFields::merged(message.subject, contact, noPerson);
    // The subject is always merged; the body is rebuilt only when it holds merge tokens.
    if (MergeFields::hasTokens(message.body))
        message.body = MergeFields::mergedLines(message.body, contact, noPerson);
}

MailResult sendOneMail(MailTransport &transport, const MailMessage &message)
{
    // An empty To returns success without opening any connection.
    if (message.to.isEmpty())
        return MailResult::success();
    MailResult result = transport.openSession();
    if (result.ok)
        result = transport.sendInSession(message);
    // The session is closed even when openSession failed.
    transport.closeSession();
    return result;
}

HistoryRecord historyRecord(const QDateTime &now, const QString &code, const QString &com1, const QString &tan1,
                            const QString &subject, const QStringList &body)
{
    HistoryRecord record;
    // The same moment in three forms: date, time, and a sortable stamp without separators.
    record.soday = now.toString(u"yyyy/MM/dd"_s);
    record.sotime = now.toString(u"HH:mm"_s);
    record.daytime = now.toString(u"yyyyMMddHHmm"_s);
    record.scode = code;
    record.socom = com1;
    record.sotan = tan1;
    record.sonai = subject;
    const QString joined = body.join(u'\n');
    // The memo stays empty when the body is only whitespace. Otherwise every line, the last
    // included, gets CR LF.
    if (!joined.trimmed().isEmpty()) {
        for (const QString &line : body)
            record.memo += line + u"\r\n"_s;
    }
    return record;
}

QString previewText(const MailMessage &message)
{
    QStringList lines;
    // The address alone when there is no sender name, otherwise "name <address>".
    const QString from =
        message.senderName.isEmpty() ? message.senderEmail : u"%1 <%2>"_s.arg(message.senderName, message.senderEmail);
    lines << u"差出人: "_s + from << u"宛先: "_s + message.to;
    if (!message.cc.isEmpty())
        lines << u"CC: "_s + message.cc;
    if (!message.bcc.isEmpty())
        lines << u"BCC: "_s + message.bcc;
    // The subject as it goes out: in the forms Japanese mail readers expect.
    lines << u"件名: "_s + jisSafeText(message.subject);
    for (const QString &path : message.attachments)
        lines << u"添付: "_s + QFileInfo(path).fileName();
    lines << QString();
    lines += message.body;
    return lines.join(u'\n');
}

std::optional<SenderNotice> advertisingNotice(Database *data, Settings &settings, const QString &title)
{
    if (!data)
        return std::nullopt;
    const std::optional<ContentRecord> content = MessageStore(*data).contentByTitle(trimBlanks(title));
    // Only stored content marked advertising gets a notice; an unknown title gives none.
    if (!content || !content->advertising)
        return std::nullopt;
    return SenderNotice::read(settings);
}

QString noticeWarning(const std::optional<SenderNotice> &notice)
{
    // No warning without a notice or for a complete one.
    if (!notice || notice->complete())
        return {};
    return u"このメールは「広告・宣伝」ですが、設定の「送信者表示」に %1 が入っていません。"
           "広告・宣伝のメールには送信者の表示が必要です。送信をやめて設定で入力するには「いいえ」を押してください。\n\n"_s
        .arg(notice->missing().join(u"、"_s));
}

void addNotice(MailMessage &message, const std::optional<SenderNotice> &notice)
{
    if (!notice)
        return;
    message.body = notice->appendedTo(message.body);
    message.listUnsubscribe = notice->listUnsubscribe();
}

} // namespace SendText
