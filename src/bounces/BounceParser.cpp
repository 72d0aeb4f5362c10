// GLib's headers use names that Qt defines as macros (signals): include them first.
#include <gmime/gmime.h>

#include "BounceParser.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Runs g_mime_init once per process, even when several threads parse at the same moment;
// parseMessage calls it before building any GMime object.
void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owns one GObject reference.
template <typename T> class Ref
{
public:
    // Takes over a reference the caller already holds and adds none, so it wraps only objects that
    // are created or constructed, never borrowed pointers such as the result of
    // g_mime_message_get_mime_part. Copying is deleted so that one reference is never released
    // twice.
    explicit Ref(T *object = nullptr) : m_object(object) {}
    ~Ref()
    {
        if (m_object)
            g_object_unref(m_object);
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    T *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T *m_object;
};

// Parses bytes as one whole message and gives an empty Ref when GMime builds none. An empty view
// gets a fresh empty memory stream rather than a stream wrapped around its buffer. The stream and
// parser Refs are released when this returns.
Ref<GMimeMessage> parseMessage(QByteArrayView bytes)
{
    initGMime();
    Ref<GMimeStream> stream(bytes.isEmpty() ? g_mime_stream_mem_new()
                                            : g_mime_stream_mem_new_with_buffer(bytes.data(), size_t(bytes.size())));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return Ref<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

QString fromGChar(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// For strings the caller owns, such as the results of g_mime_text_part_get_text and
// g_mime_object_to_string: the text is converted first, then freed with g_free. Borrowed strings
// go through fromGChar alone.
QString takeGChar(char *text)
{
    const QString result = fromGChar(text);
    g_free(text);
    return result;
}

// An absent header gives an empty string, because fromGChar maps null to QString().
QString headerValue(GMimeObject *object, const char *name)
{
    return fromGChar(g_mime_object_get_header(object, name));
}

// The decoded content of a leaf part; text parts converted from their charset to UTF-8.
QString partText(GMimeObject *object)
{
    if (GMIME_IS_TEXT_PART(object))
        return takeGChar(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object));
        if (!content)
            return {};
        // The part's content is decoded into a memory stream and read as UTF-8. The byte array
        // belongs to that stream, so it is converted before the Ref releases the stream on return.
        Ref<GMimeStream> memory(g_mime_stream_mem_new());
        g_mime_data_wrapper_write_to_stream(content, memory.get());
        GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
        return QString::fromUtf8(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
    }
    // A message/rfc822 part gives the whole embedded message written back out as text.
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (message)
            return takeGChar(g_mime_object_to_string(GMIME_OBJECT(message), nullptr));
    }
    return {};
}

// False when the part has no content type. walk passes "*" as the subtype to accept any text
// subtype.
bool isType(GMimeObject *object, const char *type, const char *subtype)
{
    GMimeContentType *contentType = g_mime_object_get_content_type(object);
    return contentType && g_mime_content_type_is_type(contentType, type, subtype);
}

// The blank line appended ends the header block, so GMime reads the text as headers with an empty
// body. Gives an empty string when no message is built or it has no Message-ID.
QString messageIdOfHeaders(const QString &headers)
{
    const QByteArray bytes = headers.toUtf8() + "\n\n";
    Ref<GMimeMessage> message = parseMessage(bytes);
    return message ? fromGChar(g_mime_message_get_message_id(message.get())) : QString();
}

QString stripAngles(QString text)
{
    text = text.trimmed();
    if (text.startsWith(u'<') && text.endsWith(u'>'))
        text = text.mid(1, text.size() - 2).trimmed();
    return text;
}

// "rfc822; user@example.jp" → "user@example.jp"; the type before ';' is dropped.
QString typedValue(const QString &value)
{
    // Without a semicolon the whole value is kept. simplified() collapses the spaces that joined
    // continuation lines leave behind.
    const qsizetype semicolon = value.indexOf(u';');
    return (semicolon < 0 ? value : value.mid(semicolon + 1)).simplified();
}

// The field groups of a delivery-status body: the per-message group, then one per recipient.
std::vector<QHash<QString, QString>> fieldGroups(const QString &text)
{
    // Starts with one empty group, so fields that come before any blank line have a group to go
    // into. A blank line opens a new group only when the current one has fields, so runs of blank
    // lines never make empty groups.
    std::vector<QHash<QString, QString>> groups(1);
    QString lastName;
    const QStringList lines = text.split(QRegularExpression(u"\r?\n"_s));
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty()) {
            if (!groups.back().isEmpty())
                groups.emplace_back();
            lastName.clear();
            continue;
        }
        // An indented line continues the field named last, joined with a space. After a blank line
        // lastName is empty, so an indented line there falls through and is parsed as a field of
        // its own.
        if ((line.startsWith(u' ') || line.startsWith(u'\t')) && !lastName.isEmpty()) {
            groups.back()[lastName] += u' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        // Lines with no colon, or with a colon as their first character, are skipped. lastName
        // stays as it was, so a following indented line still extends the previous field.
        if (colon <= 0)
            continue;
        lastName = line.left(colon).trimmed().toLower();
        // When a field repeats within a group, the first value is the one kept.
        if (!groups.back().contains(lastName))
            groups.back().insert(lastName, line.mid(colon + 1).trimmed());
    }
    // A trailing empty group is dropped, so text without any field gives an empty vector.
    if (groups.back().isEmpty())
        groups.pop_back();
    return groups;
}

const QRegularExpression &enhancedCodePattern()
{
    static const QRegularExpression pattern(u"(?<![\\d.])([245])\\.(\\d{1,3})\\.(\\d{1,3})(?!\\.?\\d)"_s);
    return pattern;
}

QString enhancedCode(const QString &text)
{
    const QRegularExpressionMatch match = enhancedCodePattern().match(text);
    // Only the first code in the text counts. It is rebuilt from the captures, so it equals the
    // matched text.
    return match.hasMatch() ? match.captured(1) + u'.' + match.captured(2) + u'.' + match.captured(3) : QString();
}

// An SMTP reply code at the start of a line or after a colon or parenthesis: "550 5.1.1", "(550)".
QString replyCode(const QString &text)
{
    // Accepts 400–459 and 500–559, since the second digit must be 0–5. The code must be preceded
    // by line start, whitespace, ':', '(' or '#', and followed by whitespace, '-', ')' or the end.
    // "550-5.1.1" gives 550, and "x550 " gives nothing.
    static const QRegularExpression pattern(u"(?:^|[\\s:(#])([45][0-5]\\d)(?=[\\s\\-)]|$)"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The subject and detail of a status a notice only explains in words.
QString detailFromWords(const QString &text)
{
    // Rules are tried in order and the first match wins, so "unrouteable address" gives 1.0 before
    // the wider "unrouteable" of the 1.2 rule can match. For example, "552 mailbox full" gives
    // "2.2". Only subject.detail is returned; callers prepend the class digit. Text that matches
    // no rule gives "0.0".
    struct Rule
    {
        const char16_t *pattern;
        const char16_t *detail;
    };
    static const Rule rules[] = {
        {u"user unknown|unknown user|no such user|unknown recipient|does ?n[o']t exist|not exist|user not found|"
         u"no mailbox|no such mailbox|mailbox unavailable|invalid recipient|recipient address rejected|"
         u"unknown local.part|address rejected|no such address|宛先不明|存在しません|見つかりません|ありません",
         u"1.1"},
        // Exim's refusal of an address it cannot route: the address, not only its domain (that one says
        // "Unrouteable mail domain").
        {u"unrouteable address", u"1.0"},
        {u"mailbox (is )?full|over ?quota|quota exceeded|exceeds? quota|insufficient storage|容量|いっぱい|満杯",
         u"2.2"},
        {u"disabled|inactive|suspended|受信を停止|停止されて|利用停止", u"2.1"},
        {u"too large|too big|size limit|message size|大きすぎ|サイズ", u"3.4"},
        {u"host not found|domain not found|no such domain|unrouteable|name or service not known|"
         u"ドメインが(見つかりません|存在しません)",
         u"1.2"},
        {u"spam|blocked|blacklist|policy|拒否", u"7.1"},
    };
    // Compiled once, on the first call, through a function-local static.
    static const std::vector<std::pair<QRegularExpression, QString>> compiled = [] {
        std::vector<std::pair<QRegularExpression, QString>> list;
        for (const Rule &rule : rules)
            list.emplace_back(
                QRegularExpression(QString::fromUtf16(rule.pattern), QRegularExpression::CaseInsensitiveOption),
                QString::fromUtf16(rule.detail));
        return list;
    }();
    for (const auto &[pattern, detail] : compiled)
        if (pattern.match(text).hasMatch())
            return detail;
    return u"0.0"_s;
}

// Callers check only the notice's subject with this, to pick class 4 over 5 when no code is given.
bool mentionsDelay(const QString &text)
{
    static const QRegularExpression pattern(
        u"delay|will (be )?retr|still trying|not yet been delivered|temporar|warning|遅延|再送|一時的"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

// permanent is true for every status not starting with '4', including text that holds no code at
// all. Callers that know the report's Action overwrite it after this call.
void setStatus(BounceRecipient &recipient, const QString &status)
{
    recipient.status = status;
    recipient.permanent = !status.startsWith(u'4');
    recipient.meaning = BounceParser::statusMeaning(status);
}

const QRegularExpression &addressPattern()
{
    // The domain must have at least two labels, each starting and ending with a letter or digit,
    // so "user@localhost" never matches. The local part may take up leading dots, and cleanAddress
    // strips them.
    static const QRegularExpression pattern(
        u"[A-Za-z0-9!#$%&'*+/=?^_`{|}~.\\-]+@[A-Za-z0-9](?:[A-Za-z0-9\\-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9\\-]*[A-Za-z0-9])?)+"_s);
    return pattern;
}

QString cleanAddress(QString address)
{
    while (address.startsWith(u'.'))
        address.remove(0, 1);
    return address;
}

bool isSystemAddress(const QString &address)
{
    const QString local = address.section(u'@', 0, 0).toLower();
    static const QSet<QString> system = {u"postmaster"_s, u"mailer-daemon"_s, u"mailer_daemon"_s,
                                         u"maildaemon"_s, u"root"_s,          u"abuse"_s};
    return system.contains(local);
}

// Every match, in order; duplicates are kept.
QStringList addressesIn(const QString &header)
{
    QStringList addresses;
    auto matches = addressPattern().globalMatch(header);
    while (matches.hasNext())
        addresses.append(cleanAddress(matches.next().captured(0)));
    return addresses;
}

// The value of one header in a quoted header block (continuation lines joined), or empty.
QString quotedHeader(const QStringList &lines, const QString &name)
{
    // Removes one leading '>' quote level from each line. Takes the first line that starts with
    // "name:" (case-insensitive) and appends the indented lines that follow it, stopping at the
    // first line that is not indented. Returns empty when no line matches.
    static const QRegularExpression quotePrefix(u"^\\s*>\\s?"_s);
    QString value;
    bool inside = false;
    for (QString line : lines) {
        line.remove(quotePrefix);
        if (inside && (line.startsWith(u' ') || line.startsWith(u'\t'))) {
            value += u' ' + line.trimmed();
            continue;
        }
        if (inside)
            break;
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(name + u':', Qt::CaseInsensitive)) {
            value = trimmed.mid(name.size() + 1).trimmed();
            inside = true;
        }
    }
    return value;
}

// What a MIME walk collects.
struct Collected
{
    // The text of each delivery-status part, in walk order.
    QStringList deliveryStatus;
    // Every text part except HTML; the notice's readable words come from here.
    QStringList bodyTexts;
    // Taken from the first returned copy found, whether an attached message or an rfc822-headers
    // part; later copies leave it unchanged.
    QString quotedMessageId;
    QString quotedTo; // To of the returned copy, for notices that name no recipient in their text
};

// Depth-first in part order, stopping past 16 levels of nesting. An attached message is not
// entered, so the texts inside the returned copy never join bodyTexts.
void walk(GMimeObject *object, Collected &collected, int depth)
{
    if (!object || depth > 16)
        return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            walk(g_mime_multipart_get_part(multipart, i), collected, depth + 1);
        return;
    }
    // Tested before the message-part branch so that a status part is read here as text.
    if (isType(object, "message", "delivery-status") || isType(object, "message", "global-delivery-status")) {
        collected.deliveryStatus.append(partText(object));
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (message && collected.quotedMessageId.isEmpty()) {
            collected.quotedMessageId = fromGChar(g_mime_message_get_message_id(message));
            collected.quotedTo = headerValue(GMIME_OBJECT(message), "To");
        }
        return;
    }
    // Headers returned without the body: the Message-ID is parsed by GMime, and To is read line by
    // line.
    if (isType(object, "text", "rfc822-headers")) {
        if (collected.quotedMessageId.isEmpty()) {
            const QString headers = partText(object);
            collected.quotedMessageId = messageIdOfHeaders(headers);
            collected.quotedTo = quotedHeader(headers.split(QRegularExpression(u"\r?\n"_s)), u"To"_s);
        }
        return;
    }
    // Non-text leaves such as attachments or images are ignored.
    if (isType(object, "text", "*") && !isType(object, "text", "html"))
        collected.bodyTexts.append(partText(object));
}

// Where the quoted copy of the returned message starts in a notice's lines; lines.size() when none.
qsizetype quotedStart(const QStringList &lines)
{
    // Works in two passes. First it looks for a line under 200 characters that both names the copy
    // and is decorated. Only when no such line exists does it take the first Return-Path or
    // Received line. For ["Delivery failed", "", "----- Original message -----", "Received: …"] it
    // gives 2.
    static const QRegularExpression separator(
        u"original message|below this line|copy of (the|your) message|returned message|original headers|"
        u"headers? of the (original|returned)|message header follows|元の?メッセージ|元メール|原文|送信された?メール|"
        u"返送された|送信内容|以下.*(ヘッダ|メッセージ)"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression firstHeader(u"^\\s*(>\\s*)?(Return-Path|Received):"_s,
                                                QRegularExpression::CaseInsensitiveOption);
    // A separator is set off by rules or brackets: "--- Below this line…", "------ 元のメッセージ ------",
    // "【送信されたメール】"; a sentence that merely mentions the message is not one.
    static const QRegularExpression decoration(u"--|==|__|\\*\\*|＝|―|─|【|■|\\[|<"_s);
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).size() < 200 && separator.match(lines.at(i)).hasMatch() &&
            decoration.match(lines.at(i)).hasMatch())
            return i;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (firstHeader.match(lines.at(i)).hasMatch())
            return i;
    return lines.size();
}

// The Message-ID of a copy quoted in the body: the header block from its first header line on.
QString quotedMessageId(const QStringList &quoted)
{
    // Skips to the first header-like line and collects lines up to the first blank one. Each line
    // loses one quote level, and lines that are not indented are trimmed, while folded lines keep
    // their leading space so GMime joins them.
    static const QRegularExpression headerLine(u"^\\s*(?:>\\s?)?([A-Za-z][A-Za-z0-9\\-]*):"_s);
    qsizetype first = 0;
    while (first < quoted.size() && !headerLine.match(quoted.at(first)).hasMatch())
        ++first;
    QStringList block;
    for (qsizetype i = first; i < quoted.size(); ++i) {
        QString line = quoted.at(i);
        static const QRegularExpression quotePrefix(u"^\\s*>\\s?"_s);
        line.remove(quotePrefix);
        if (!line.startsWith(u' ') && !line.startsWith(u'\t'))
            line = line.trimmed();
        if (line.trimmed().isEmpty())
            break;
        block.append(line);
    }
    QString id = block.isEmpty() ? QString() : messageIdOfHeaders(block.join(u'\n'));
    // When the block yields no id, the first "Message-ID: <…>" anywhere in the quoted lines is
    // used, keeping only the text between the brackets.
    if (id.isEmpty()) {
        static const QRegularExpression idPattern(u"Message-ID:\\s*<([^>\\s]+)>"_s,
                                                  QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = idPattern.match(quoted.join(u'\n'));
        if (match.hasMatch())
            id = match.captured(1);
    }
    return id;
}

void addTextRecipients(const QString &notice, const QSet<QString> &excluded, bool delayNotice, BounceReport &report)
{
    const QStringList lines = notice.split(QRegularExpression(u"\r?\n"_s));
    QSet<QString> seen = excluded;
    for (const BounceRecipient &known : report.recipients)
        seen.insert(known.address.toLower());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto matches = addressPattern().globalMatch(lines.at(i));
        while (matches.hasNext()) {
            const QString address = cleanAddress(matches.next().captured(0));
            if (seen.contains(address.toLower()) || isSystemAddress(address))
                continue;
            seen.insert(address.toLower());
            // The paragraph from the address's line to the next blank line explains it.
            QStringList context;
            // The address's own line is always taken, then each following line up to the first
            // blank one.
            for (qsizetype j = i; j < lines.size() && (j == i || !lines.at(j).trimmed().isEmpty()); ++j)
                context.append(lines.at(j).trimmed());
            // qmail: "<user@example.jp>:" alone, the reason on the next lines.
            QString explained = context.join(u' ').simplified();
            const QString alone = context.value(0);
            if (context.size() > 1 &&
                (alone == address || alone == u'<' + address + u">:"_s || alone == address + u':'))
                explained = context.mid(1).join(u' ').simplified();
            BounceRecipient recipient;
            recipient.address = address;
            // The diagnostic is cut to 500 characters.
            recipient.diagnostic = explained.left(500);
            QString status = enhancedCode(explained);
            if (status.isEmpty()) {
                const QString reply = replyCode(explained);
                // Class order: a reply code's first digit, otherwise 4 for a delay notice and 5
                // for any other.
                const QChar cls = !reply.isEmpty() ? reply.at(0) : (delayNotice ? u'4' : u'5');
                status = QString(cls) + u'.' + detailFromWords(explained);
            }
            setStatus(recipient, status);
            report.recipients.push_back(recipient);
        }
    }
}

// Any one of the four signals is enough. From and subject are searched case-insensitively for
// substrings, so "Undelivered Mail Returned to Sender" matches through "undeliver".
bool looksLikeBounce(const QString &from, const QString &subject, bool failedRecipientsHeader, bool report)
{
    static const QRegularExpression fromPattern(u"mailer-daemon|mailer_daemon|postmaster|mail delivery|"
                                                u"maildelivery|mail-daemon"_s,
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression subjectPattern(
        u"undeliver|returned mail|delivery status notification|delivery (failure|failed|has failed|problem)|"
        u"failure notice|mail delivery failed|non.?deliver|could not be delivered|delayed mail|"
        u"delivery delayed|warning: could not send|mail system error|returned to sender|"
        u"配信不能|配信でき|配信に失敗|送信でき|未配達|不達|配送エラー|エラーメール|宛先不明|送信エラー|"
        u"返送|届きませんでした|届けられません|遅延"_s,
        QRegularExpression::CaseInsensitiveOption);
    return report || failedRecipientsHeader || fromPattern.match(from).hasMatch() ||
           subjectPattern.match(subject).hasMatch();
}

} // namespace

namespace BounceParser {

BounceReport parse(QByteArrayView bytes)
{
    BounceReport report;
    Ref<GMimeMessage> message = parseMessage(bytes);
    if (!message)
        return report;
    GMimeObject *top = GMIME_OBJECT(message.get());
    GMimeObject *body = g_mime_message_get_mime_part(message.get());

    const QString from = headerValue(top, "From");
    const QString subject = fromGChar(g_mime_message_get_subject(message.get()));
    const QString failedHeader = headerValue(top, "X-Failed-Recipients");
    bool isReport = false;
    // The message counts as a standard report only when it is multipart/report and its
    // report-type, compared in lower case, is delivery-status or global-delivery-status.
    if (body && isType(body, "multipart", "report")) {
        const QString reportType = fromGChar(g_mime_object_get_content_type_parameter(body, "report-type")).toLower();
        isReport = reportType == u"delivery-status"_s || reportType == u"global-delivery-status"_s;
    }
    if (!looksLikeBounce(from, subject, !failedHeader.isEmpty(), isReport))
        return report;

    // Without a Message-ID, the id is the SHA-256 of the whole message, so the same bytes always
    // give the same noticeId.
    report.noticeId = stripAngles(fromGChar(g_mime_message_get_message_id(message.get())));
    if (report.noticeId.isEmpty())
        report.noticeId =
            u"sha256:"_s + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    Collected collected;
    walk(body, collected, 0);
    report.originalMessageId = collected.quotedMessageId;

    // The notice's readable text, and the returned copy quoted in it when it was not attached.
    QStringList lines = collected.bodyTexts.join(u'\n').split(QRegularExpression(u"\r?\n"_s));
    const qsizetype start = quotedStart(lines);
    const QStringList quoted = lines.mid(start);
    lines = lines.mid(0, start);
    // Taken from the To of the attached copy, or otherwise from the To line of the copy quoted in
    // the body after the separator.
    report.copyRecipients =
        addressesIn(collected.quotedTo.isEmpty() ? quotedHeader(quoted, u"To"_s) : collected.quotedTo);
    // The notice's own From and To addresses, lower-cased, so that neither the sender of the
    // notice nor the mailbox owner is listed from the text. Addresses in the delivery-status
    // fields are not filtered by this set.
    QSet<QString> excluded;
    auto skipAddresses = [&excluded](const QString &header) {
        for (const QString &address : addressesIn(header))
            excluded.insert(address.toLower());
    };
    skipAddresses(from);
    skipAddresses(headerValue(top, "To"));

    for (const QString &status : std::as_const(collected.deliveryStatus)) {
        const auto groups = fieldGroups(status);
        for (size_t g = 0; g < groups.size(); ++g) {
            const QHash<QString, QString> &fields = groups[g];
            // X-Original-Message-ID is read only from the first group, and only when no returned
            // copy already gave an id.
            if (g == 0 && report.originalMessageId.isEmpty() && fields.contains(u"x-original-message-id"_s))
                report.originalMessageId = stripAngles(fields.value(u"x-original-message-id"_s));
            const QString address =
                stripAngles(typedValue(fields.value(u"original-recipient"_s, fields.value(u"final-recipient"_s))));
            if (address.isEmpty())
                continue;
            // Groups whose Action is delivered, relayed or expanded are skipped, and so are groups
            // with no Action whose Status is missing or 2.x. A group with no Action and Status
            // 5.1.1 is kept.
            const QString action = fields.value(u"action"_s).section(u' ', 0, 0).toLower();
            QString code = enhancedCode(fields.value(u"status"_s));
            if (action == u"delivered"_s || action == u"relayed"_s || action == u"expanded"_s ||
                (action.isEmpty() && (code.isEmpty() || code.startsWith(u'2'))))
                continue;
            BounceRecipient recipient;
            recipient.address = address;
            recipient.diagnostic = typedValue(fields.value(u"diagnostic-code"_s));
            // A missing or 2.x status on a recipient that is still listed takes its class from
            // Action: 4 for delayed, 5 otherwise. The detail comes from the diagnostic's words, so
            // Action failed, Status 2.0.0 and "mailbox full" give 5.2.2.
            if (code.isEmpty() || code.startsWith(u'2'))
                code = (action == u"delayed"_s ? u"4."_s : u"5."_s) + detailFromWords(recipient.diagnostic);
            setStatus(recipient, code);
            // Action decides permanence over the status class: a failed recipient with a 4.x
            // status is still permanent.
            if (action == u"failed"_s)
                recipient.permanent = true;
            else if (action == u"delayed"_s)
                recipient.permanent = false;
            report.recipients.push_back(recipient);
        }
    }
    report.standard = isReport && !report.recipients.empty();

    // A report without Diagnostic-Code (Exim's, for an address it could not route) still says why in its
    // readable part: the reason is kept from there, and an unspecific x.0.0 status made as precise as
    // those words allow.
    const bool unexplained = std::any_of(report.recipients.begin(), report.recipients.end(),
                                         [](const BounceRecipient &r) { return r.diagnostic.trimmed().isEmpty(); });
    // Text scanning covers only the notice part before the copy. The scratch fromText report
    // supplies only its diagnostics; its statuses are not used.
    if (unexplained) {
        BounceReport fromText;
        addTextRecipients(lines.join(u'\n'), excluded, false, fromText);
        for (BounceRecipient &recipient : report.recipients) {
            if (!recipient.diagnostic.trimmed().isEmpty())
                continue;
            for (const BounceRecipient &explained : std::as_const(fromText.recipients)) {
                if (explained.address.compare(recipient.address, Qt::CaseInsensitive) != 0 ||
                    explained.diagnostic.isEmpty())
                    continue;
                recipient.diagnostic = explained.diagnostic;
                // Only an x.0.0 status is refined. "5.0.0" with the text "550 5.1.1 no such user"
                // becomes 5.1.1. When the text's code has another class, or there is none, the
                // report's class is kept and the detail comes from the words.
                if (recipient.status.section(u'.', 1) == u"0.0"_s) {
                    const QChar cls = recipient.status.at(0);
                    QString code = enhancedCode(explained.diagnostic);
                    if (code.isEmpty() || code.at(0) != cls)
                        code = QString(cls) + u'.' + detailFromWords(explained.diagnostic);
                    const bool permanent = recipient.permanent; // as the report's Action said
                    setStatus(recipient, code);
                    recipient.permanent = permanent;
                }
                // The first text recipient with the same address and a non-empty diagnostic is
                // used.
                break;
            }
        }
    }

    // A report whose status parts name no failed recipient (a success report) is not read as text.
    if (report.recipients.empty() && collected.deliveryStatus.isEmpty()) {
        // Reached only when the message has no delivery-status part at all.
        if (report.originalMessageId.isEmpty())
            report.originalMessageId = quotedMessageId(quoted);
        const bool delay = mentionsDelay(subject);
        // X-Failed-Recipients (Exim) names the recipients; the text says why.
        if (!failedHeader.isEmpty()) {
            // Each address in X-Failed-Recipients becomes a recipient even when it is excluded or
            // a system address. When the text explains that address, the recipient is copied whole
            // from there; otherwise it gets 5.0.0, or 4.0.0 when the subject mentions a delay.
            auto matches = addressPattern().globalMatch(failedHeader);
            QStringList named;
            while (matches.hasNext())
                named.append(cleanAddress(matches.next().captured(0)));
            BounceReport fromText;
            addTextRecipients(lines.join(u'\n'), excluded, delay, fromText);
            for (const QString &address : std::as_const(named)) {
                BounceRecipient recipient;
                recipient.address = address;
                for (const BounceRecipient &explained : fromText.recipients)
                    if (explained.address.compare(address, Qt::CaseInsensitive) == 0)
                        recipient = explained;
                if (recipient.status.isEmpty())
                    setStatus(recipient, (delay ? u"4."_s : u"5."_s) + u"0.0"_s);
                report.recipients.push_back(recipient);
            }
        } else {
            // Without that header, every qualifying address in the notice text is listed.
            addTextRecipients(lines.join(u'\n'), excluded, delay, report);
        }
        // Some notices only give the reason; the copy's one recipient is the one that failed.
        if (report.recipients.empty()) {
            // Only when the copy had exactly one To address. The whole notice text serves as its
            // diagnostic and the source of its status, traced the same way as in
            // addTextRecipients.
            const QStringList &named = report.copyRecipients;
            if (named.size() == 1) {
                const QString explained = lines.join(u' ').simplified();
                BounceRecipient recipient;
                recipient.address = named.front();
                recipient.diagnostic = explained.left(500);
                QString status = enhancedCode(explained);
                if (status.isEmpty()) {
                    const QString reply = replyCode(explained);
                    status = QString(!reply.isEmpty() ? reply.at(0) : (delay ? u'4' : u'5')) + u'.' +
                             detailFromWords(explained);
                }
                setStatus(recipient, status);
                report.recipients.push_back(recipient);
            }
        }
    }
    // A notice that is not a standard report still counts as a bounce when it has no recipients. A
    // standard report with no failed recipients, such as a success report, is not one.
    report.isBounce = !report.recipients.empty() || !isReport;
    if (isReport && report.recipients.empty())
        report.isBounce = false;
    return report;
}

// The headers are cut at the first CRLF blank line, and a blank line is appended so GMime parses a
// header block with no body.
bool headersLookLikeBounce(QByteArrayView headers)
{
    QByteArray block = headers.toByteArray();
    const qsizetype end = block.indexOf("\r\n\r\n");
    if (end >= 0)
        block.truncate(end);
    block += "\r\n\r\n";
    Ref<GMimeMessage> message = parseMessage(block);
    if (!message)
        return false;
    GMimeObject *top = GMIME_OBJECT(message.get());
    const QString contentType = headerValue(top, "Content-Type").toLower();
    // With no body to inspect, the raw Content-Type value is searched: "multipart/report;
    // report-type=delivery-status" counts as a report.
    const bool report = contentType.contains(u"multipart/report"_s) && contentType.contains(u"delivery-status"_s);
    return looksLikeBounce(headerValue(top, "From"), fromGChar(g_mime_message_get_subject(message.get())),
                           !headerValue(top, "X-Failed-Recipients").isEmpty(), report);
}

// "5.1.1" gives detail "1.1", found in details. "5.1.9" has no entry, so it falls back to subject
// '1'. "4.8.1" has neither, so it gets the text for class 4, delay. The class does not affect the
// detail texts: 4.2.2 and 5.2.2 read alike. Any 2.x code reads as delivered, and text without a
// code as a plain failure.
QString statusMeaning(const QString &status)
{
    static const QHash<QString, QString> details = {
        {u"0.0"_s, u"その他の理由で配信できませんでした"_s},
        {u"1.0"_s, u"宛先のメールアドレスに問題があります"_s},
        {u"1.1"_s, u"宛先のメールアドレスがありません"_s},
        {u"1.2"_s, u"宛先のドメインが見つかりません"_s},
        {u"1.3"_s, u"宛先のメールアドレスの書き方が正しくありません"_s},
        {u"1.4"_s, u"宛先のメールアドレスが複数の相手に当てはまります"_s},
        {u"1.6"_s, u"宛先のメールアドレスは使われなくなりました（移転）"_s},
        {u"1.10"_s, u"宛先のドメインはメールを受け付けていません"_s},
        {u"2.0"_s, u"宛先のメールボックスに問題があります"_s},
        {u"2.1"_s, u"宛先のメールボックスは受信を停止しています"_s},
        {u"2.2"_s, u"メールボックスがいっぱいです"_s},
        {u"2.3"_s, u"メールが大きすぎて受け取れません"_s},
        {u"2.4"_s, u"メーリングリストへの配信に失敗しました"_s},
        {u"3.0"_s, u"宛先のメールサーバーに問題があります"_s},
        {u"3.1"_s, u"宛先のメールサーバーの空き容量が足りません"_s},
        {u"3.2"_s, u"宛先のメールサーバーが受け付けを停止しています"_s},
        {u"3.4"_s, u"メールが大きすぎて受け取れません"_s},
        {u"4.0"_s, u"配送の経路に問題があります"_s},
        {u"4.1"_s, u"宛先のメールサーバーが応答しません"_s},
        {u"4.2"_s, u"宛先のメールサーバーとの接続が切れました"_s},
        {u"4.3"_s, u"宛先のドメイン名を調べられませんでした"_s},
        {u"4.4"_s, u"宛先のメールサーバーが見つかりません"_s},
        {u"4.6"_s, u"配送の経路が循環しています"_s},
        {u"4.7"_s, u"配送の期限が切れました"_s},
        {u"5.0"_s, u"メールサーバー間のやり取りに問題があります"_s},
        {u"6.0"_s, u"メールの内容に問題があります"_s},
        {u"7.0"_s, u"セキュリティ上の理由で受け取りを拒否されました"_s},
        {u"7.1"_s, u"宛先のサーバーに受け取りを拒否されました"_s},
        {u"7.26"_s, u"送信元の認証（SPF・DKIM・DMARC）に失敗したため拒否されました"_s},
    };
    static const QHash<QChar, QString> subjects = {
        {u'1', u"宛先のメールアドレスに問題があります"_s},           {u'2', u"宛先のメールボックスに問題があります"_s},
        {u'3', u"宛先のメールサーバーに問題があります"_s},           {u'4', u"配送の経路に問題があります"_s},
        {u'5', u"メールサーバー間のやり取りに問題があります"_s},     {u'6', u"メールの内容に問題があります"_s},
        {u'7', u"セキュリティ上の理由で受け取りを拒否されました"_s},
    };
    const QString code = enhancedCode(status);
    if (code.isEmpty())
        return u"配信できませんでした"_s;
    if (code.startsWith(u'2'))
        return u"配信されました"_s;
    // The subject and detail after the class: "5.7.26" gives "7.26".
    const QString detail = code.section(u'.', 1, 2);
    if (const auto found = details.constFind(detail); found != details.constEnd())
        return found.value();
    if (const auto found = subjects.constFind(detail.at(0)); found != subjects.constEnd())
        return found.value();
    return code.startsWith(u'4') ? u"一時的な理由で配信が遅れています"_s : u"配信できませんでした"_s;
}

} // namespace BounceParser
