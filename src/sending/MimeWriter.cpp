/*
 * Builds the bytes of an Internet message from a MailMessage and supplies the SMTP envelope
 * addresses for it. The constructor settles the Message-ID once. write first refuses address lists
 * that hold control characters, then adds headers() and either one base64 text/plain body or a
 * multipart/mixed body of quoted-printable text and base64 attachments. HeaderField builds each
 * header, folding between tokens at 78 columns and cutting non-ASCII text into UTF-8 encoded-words
 * sized to the room left on the line. When m_date or m_boundary is set, it replaces the current
 * time or the random boundary.
 */
#include "MimeWriter.h"

#include "JapaneseText.h"
#include "MailAddress.h"

#include <QFile>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

constexpr int foldWidth = 78;
constexpr int maxEncodedWordBytes = 45;  // 60 base64 characters: a 72-character encoded-word
constexpr int encodedWordOverhead = 12;  // "=?UTF-8?B?" and "?="

// Controls, DEL and anything above 0x7E fail; an empty text passes.
bool isPlainAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// Length in UTF-8 bytes of the character starting at byte i.
int utf8SequenceLength(const QByteArray &bytes, qsizetype i)
{
    const auto lead = quint8(bytes.at(i));
    // A continuation byte (0x80..0xBF) counts as 1, so a stray one still moves the scan on; e.g.
    // lead 0xE3 gives 3. The result is capped at the bytes left.
    int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return int(std::min<qsizetype>(length, bytes.size() - i));
}

// Builds one header field, folding at the spaces between tokens so lines stay within 78 columns.
class HeaderField
{
public:
    // m_lineLength counts the name and its colon. It is set from m_text, which works because
    // m_text is declared before it.
    explicit HeaderField(const char *name) : m_text(name), m_lineLength(m_text.size() + 1) { m_text += ':'; }

    // Appends a token after a space, moving it to a new line when it would overflow this one.
    void add(const QByteArray &token)
    {
        // The first token stays on the name's line whatever its length, and an empty token never
        // folds. For example, at column 70 a 10-byte token gives 70 + 1 + 10 = 81 > 78, so it
        // moves down, and the space written next becomes the fold's leading blank.
        if (m_tokens > 0 && m_lineLength + 1 + token.size() > foldWidth && !token.isEmpty()) {
            m_text += "\r\n";
            m_lineLength = 0;
        }
        m_text += ' ' + token;
        m_lineLength += 1 + token.size();
        ++m_tokens;
    }

    // Appends text as encoded-words sized to the room left on each line; prefix and suffix
    // (a parameter name and quote, a closing quote) are glued to the first and last word.
    void addEncoded(const QString &text, const QByteArray &prefix = {}, const QByteArray &suffix = {})
    {
        const QByteArray utf8 = text.toUtf8();
        qsizetype pos = 0;
        bool first = true;
        // Because this is a do-while loop, an empty text still yields one empty encoded-word
        // carrying prefix and suffix.
        do {
            const QByteArray head = first ? prefix : QByteArray();
            // Base64 turns 3 bytes into 4 characters, so room / 4 * 3 bytes fit, and maxBytes
            // stays a multiple of 3. For example, the first Subject word starts at m_lineLength 8:
            // room is 78 - 8 - 1 - 12 = 57 and maxBytes is min(45, 42) = 42. That gives 56 base64
            // characters and a 68-character word ending at column 77.
            int room = foldWidth - int(m_lineLength) - 1 - int(head.size()) - int(suffix.size())
                - encodedWordOverhead;
            int maxBytes = std::min(maxEncodedWordBytes, room / 4 * 3);
            const int nextLength = pos < utf8.size() ? utf8SequenceLength(utf8, pos) : 0;
            // When not even the next character fits and the name already has a token after it, the
            // word moves to a fresh line and the room is worked out again.
            if (maxBytes < std::max(nextLength, 1) && m_tokens > 0) {
                m_text += "\r\n";
                m_lineLength = 0;
                room = foldWidth - 1 - int(head.size()) - int(suffix.size()) - encodedWordOverhead;
                maxBytes = std::min(maxEncodedWordBytes, room / 4 * 3);
            }
            qsizetype end = pos;
            // Only whole UTF-8 sequences are taken, so no character is split across two
            // encoded-words. When none fits, one is taken anyway so the loop always advances.
            while (end < utf8.size() && end + utf8SequenceLength(utf8, end) - pos <= maxBytes)
                end += utf8SequenceLength(utf8, end);
            if (end == pos && end < utf8.size())
                end += utf8SequenceLength(utf8, end);
            QByteArray word = head + "=?UTF-8?B?" + utf8.mid(pos, end - pos).toBase64() + "?=";
            pos = end;
            if (pos >= utf8.size())
                word += suffix;
            m_text += ' ' + word;
            m_lineLength += 1 + word.size();
            ++m_tokens;
            first = false;
        } while (pos < utf8.size());
    }

    // Unstructured text: plain when it is printable ASCII free of "=?", else encoded-words.
    void addText(const QString &text)
    {
        // The text is split on single blanks, so a run of blanks gives empty tokens that each add
        // one blank and never fold, keeping the spacing. Text holding '=?' is encoded because a
        // reader would take it for the start of an encoded-word.
        if (isPlainAscii(text) && !text.contains(u"=?"_s)) {
            for (const QString &word : text.split(u' '))
                add(word.toLatin1());
        } else {
            addEncoded(text);
        }
    }

    QByteArray finish() const { return m_text + "\r\n"; }

private:
    QByteArray m_text;
    qsizetype m_lineLength;
    int m_tokens = 0;
};

bool isAtomText(const QString &text)
{
    static const QString specials = uR"(()<>[]:;@\,."")"_s;
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() > 0x7E || specials.contains(c))
            return false;
    }
    return !text.isEmpty();
}

// A display name as a phrase: atoms as they are, other ASCII quoted, anything else encoded.
void addPhrase(HeaderField &field, const QString &name)
{
    if (!isPlainAscii(name) || name.contains(u"=?"_s)) {
        field.addEncoded(name);
        return;
    }
    // Skipping empty parts collapses blank runs, so 'Taro  Yamada' becomes two atoms. 'Sato, K'
    // contains a special and becomes a quoted string.
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    if (std::all_of(words.begin(), words.end(), isAtomText)) {
        for (const QString &word : words)
            field.add(word.toLatin1());
        return;
    }
    QByteArray quoted = "\"";
    // Inside a quoted string only quote and backslash need escaping. The name is printable ASCII
    // here, so char(c.unicode()) loses nothing.
    for (const QChar c : name) {
        if (c == u'"' || c == u'\\')
            quoted += '\\';
        quoted += char(c.unicode());
    }
    field.add(quoted + '"');
}

void addMailboxes(HeaderField &field, const QList<MailAddress> &mailboxes)
{
    for (qsizetype i = 0; i < mailboxes.size(); ++i) {
        const MailAddress &box = mailboxes.at(i);
        // The comma is glued to the mailbox's last token, so a fold never lands just before it.
        const QByteArray separator = i + 1 < mailboxes.size() ? "," : "";
        const QByteArray address = wireAddress(box.address).toUtf8();
        if (box.name.isEmpty()) {
            field.add(address + separator);
        } else {
            addPhrase(field, box.name);
            field.add('<' + address + '>' + separator);
        }
    }
}

QByteArray mailboxField(const char *name, const QList<MailAddress> &mailboxes)
{
    HeaderField field(name);
    addMailboxes(field, mailboxes);
    return field.finish();
}

QString addressPart(const QString &text)
{
    const QList<MailAddress> parsed = parseAddressList(text);
    return parsed.isEmpty() ? text.trimmed() : parsed.first().address;
}

// The right side of a Message-ID: the sender's domain, a Japanese one in its ASCII (punycode) form.
QByteArray domainOf(const QString &address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    const QString domain = at >= 0 ? address.mid(at + 1) : QString();
    // An empty or unusable domain gives 'localhost', as for a sender without '@'. Any other result
    // is lowercased.
    const QByteArray ace = QUrl::toAce(domain, QUrl::AceTransitionalProcessing);
    static const QRegularExpression dotAtom(u"^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"_s);
    return !ace.isEmpty() && dotAtom.match(QString::fromLatin1(ace)).hasMatch() ? ace.toLower()
                                                                                : QByteArray("localhost");
}

// A value safe in a header: printable ASCII without angle-bracket tricks or line breaks.
bool isHeaderSafe(const QString &text)
{
    // CR and LF fail because they are below 0x20. Angle brackets are left for the callers to
    // check.
    return !text.isEmpty() && isPlainAscii(text);
}

// A List-* value (RFC 2369): printable ASCII URLs in angle brackets, separated by commas. Nothing
// that could end the header or smuggle another one in.
bool isListHeaderValue(const QString &text)
{
    static const QRegularExpression urls(u"^<[!-;=?-~]+>(?: ?, ?<[!-;=?-~]+>)*$"_s);
    return isHeaderSafe(text) && urls.match(text).hasMatch();
}

// Every line, the last one too, ends with CR LF.
QByteArray bodyText(const QStringList &lines)
{
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + "\r\n";
    return text;
}

// A line break in a name or subject would decode into a header that strict readers reject.
QString lineBreaksToSpaces(QString text)
{
    // CR LF is replaced first so the pair becomes one blank, not two.
    text.replace(u"\r\n"_s, u" "_s);
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

MimeWriter::MimeWriter(const MailMessage &message) : m_message(message), m_messageId(message.messageId)
{
    // A given Message-ID is used only when it is one: id-left "@" id-right, nothing to break the header.
    const bool usable = isHeaderSafe(m_messageId) && m_messageId.contains(u'@') && !m_messageId.contains(u'<') &&
                        !m_messageId.contains(u'>') && !m_messageId.contains(u' ');
    if (!usable)
        m_messageId = newMessageId(message.senderEmail);
}

QString MimeWriter::newMessageId(const QString &senderEmail)
{
    // The left side is 32 hex digits without braces, a dot, and the Unix seconds; domainOf gives
    // the right side.
    return QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::Id128) + '.' +
                               QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '@' +
                               domainOf(addressPart(senderEmail)));
}

QString MimeWriter::envelopeSender() const
{
    return wireAddress(addressPart(m_message.senderEmail));
}

QStringList MimeWriter::envelopeRecipients() const
{
    QStringList recipients;
    // Lists are read in the order To, Cc, Bcc; an address in two lists appears twice.
    for (const QString &list : {m_message.to, m_message.cc, m_message.bcc}) {
        for (const MailAddress &box : parseAddressList(list))
            recipients.append(wireAddress(box.address));
    }
    return recipients;
}

QString MimeWriter::attachmentFileName(const QString &path)
{
    // Paths may come from Windows, so both separators end the folder part.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

QByteArray MimeWriter::formatDate(const QDateTime &date)
{
    // The C locale keeps the day and month names in English.
    const QLocale c = QLocale::c();
    // For example, UTC+9 is 32400 seconds, 540 minutes, giving '+0900'; UTC-3:30 gives -210
    // minutes and '-0330'.
    const int offsetMinutes = date.offsetFromUtc() / 60;
    const int absolute = std::abs(offsetMinutes);
    const QString zone = QString::asprintf("%c%02d%02d", offsetMinutes < 0 ? '-' : '+', absolute / 60,
                                           absolute % 60);
    return (c.toString(date, u"ddd, dd MMM yyyy hh:mm:ss"_s) + u' ' + zone).toLatin1();
}

QByteArray MimeWriter::quotedPrintable(const QByteArray &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size() * 3);
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        QByteArray line = lines.at(l);
        if (line.endsWith('\r'))
            line.chop(1);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto byte = quint8(line.at(i));
            const bool lineEnd = i + 1 == line.size();
            QByteArray piece;
            // A blank or tab at line end is encoded as =20 or =09, and '=' is always encoded.
            if ((byte >= 33 && byte <= 126 && byte != '=') || ((byte == ' ' || byte == '\t') && !lineEnd))
                piece = QByteArray(1, char(byte));
            else
                piece = QByteArray("=") + hex[byte >> 4] + hex[byte & 0xF];
            // Room for the piece and, unless the line ends with it, a soft break "=".
            const int limit = lineEnd ? 76 : 75;
            // For example, at column 74 a piece '=E3' that does not end the line gives 77 > 75, so
            // a soft break is written first and the piece starts the next line.
            if (column + piece.size() > limit) {
                out += "=\r\n";
                column = 0;
            }
            out += piece;
            column += int(piece.size());
        }
        // Lines are joined with CR LF. Because bodyText ends every line with CR LF, split leaves
        // an empty last piece and the output ends with CR LF.
        if (l + 1 < lines.size())
            out += "\r\n";
    }
    return out;
}

QByteArray MimeWriter::base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    // Each line holds 76 characters followed by CR LF; empty data gives empty output.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

QByteArray MimeWriter::headers() const
{
    const QString sender = addressPart(m_message.senderEmail);
    const QDateTime date = m_date.isValid() ? m_date : QDateTime::currentDateTime();

    QByteArray out;
    out += "Date: " + formatDate(date) + "\r\n";
    // From pairs senderName with the first address of senderEmail. Sender takes the first mailbox
    // of senderEmail, and Reply-To takes all of them.
    out += mailboxField("From", {{lineBreaksToSpaces(m_message.senderName), sender}});
    const QList<MailAddress> senderBoxes = parseAddressList(m_message.senderEmail);
    if (!senderBoxes.isEmpty()) {
        out += mailboxField("Sender", {senderBoxes.first()});
        out += mailboxField("Reply-To", senderBoxes);
    }
    // Bcc is never written to the headers; it reaches only envelopeRecipients.
    const QList<MailAddress> to = parseAddressList(m_message.to);
    if (!to.isEmpty())
        out += mailboxField("To", to);
    const QList<MailAddress> cc = parseAddressList(m_message.cc);
    if (!cc.isEmpty())
        out += mailboxField("Cc", cc);
    HeaderField subject("Subject");
    // Line breaks become blanks before jisSafeText runs, then addText chooses plain words or
    // encoded-words.
    subject.addText(jisSafeText(lineBreaksToSpaces(m_message.subject)));
    out += subject.finish();
    out += "Message-ID: <" + m_messageId.toLatin1() + ">\r\n";
    // RFC 2369: one or more URLs in angle brackets; anything else would not be read as a header.
    if (isListHeaderValue(m_message.listUnsubscribe)) {
        HeaderField listUnsubscribe("List-Unsubscribe");
        // The value is added as one token, so it is never folded inside.
        listUnsubscribe.add(m_message.listUnsubscribe.toLatin1());
        out += listUnsubscribe.finish();
    }
    switch (m_message.priority) {
    case MailPriority::Highest:
        out += "X-Priority: 1 (Highest)\r\nImportance: high\r\n";
        break;
    case MailPriority::High:
        out += "X-Priority: 2 (High)\r\nImportance: high\r\n";
        break;
    case MailPriority::Normal:
        break;
    case MailPriority::Low:
        out += "X-Priority: 4 (Low)\r\nImportance: low\r\n";
        break;
    case MailPriority::Lowest:
        out += "X-Priority: 5 (Lowest)\r\nImportance: low\r\n";
        break;
    }
    out += "MIME-Version: 1.0\r\n";
    return out;
}

MailResult MimeWriter::checkAddresses() const
{
    const std::pair<QString, QString> fields[] = {{u"差出人（FromName）"_s, m_message.senderEmail},
                                                  {u"TO"_s, m_message.to},
                                                  {u"CC"_s, m_message.cc},
                                                  {u"BCC"_s, m_message.bcc}};
    for (const auto &[label, list] : fields) {
        const QList<MailAddress> boxes = parseAddressList(list);
        const bool bad = std::any_of(boxes.begin(), boxes.end(),
                                     [](const MailAddress &box) { return hasControlCharacter(box.address); });
        // parseAddressList drops entries with no address, so when it finds none the whole list is
        // checked. The list is trimmed first so that a trailing line break alone is not refused.
        if (bad || (boxes.isEmpty() && hasControlCharacter(list.trimmed())))
            return MailResult::failure(
                u"%1 のアドレスに改行などの制御文字が含まれているため、送信できません！"_s.arg(label));
    }
    return MailResult::success();
}

MailResult MimeWriter::write(QByteArray &data) const
{
    // After an address refusal data is left empty; an attachment failure returns with the parts
    // already written still in data.
    data.clear();
    if (const MailResult checked = checkAddresses(); !checked.ok)
        return checked;
    data = headers();
    if (m_message.attachments.isEmpty()) {
        data += "Content-Type: text/plain; charset=UTF-8\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n";
        data += base64Lines(bodyText(m_message.body));
        return MailResult::success();
    }

    // "=_" never occurs in base64 or quoted-printable text, so the boundary cannot collide.
    const QByteArray boundary = !m_boundary.isEmpty()
        ? m_boundary
        : "=_Email_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    data += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    data += "This is a multi-part message in MIME format.\r\n";
    data += "--" + boundary + "\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    // The CR LF added here comes before the next delimiter and belongs to it, so the text's own
    // last line break survives.
    data += quotedPrintable(bodyText(m_message.body)) + "\r\n";

    const QMimeDatabase mimeDatabase;
    for (const QString &path : m_message.attachments) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return MailResult::failure(u"添付ファイル「%1」を開けません！"_s.arg(path));
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return MailResult::failure(u"添付ファイル「%1」を読めません！"_s.arg(path));

        const QString name = convertKanjiCode(attachmentFileName(path), KanjiCode::Jis83);
        // The MIME type comes only from the file name's extension; an unknown one gives
        // application/octet-stream.
        QByteArray type = mimeDatabase.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toLatin1();
        if (type.isEmpty())
            type = "application/octet-stream";

        data += "--" + boundary + "\r\n";
        HeaderField contentType("Content-Type");
        // The ';' is glued to the type so any fold falls after it, before the parameter.
        contentType.add(type + ';');
        HeaderField disposition("Content-Disposition");
        disposition.add("attachment;");
        // A plain name goes into quotes as it is. A name with non-ASCII, a quote, a backslash or
        // '=?' goes as encoded-words, with the quote marks glued to the first and last word
        // through prefix and suffix.
        if (isPlainAscii(name) && !name.contains(u'"') && !name.contains(u'\\') && !name.contains(u"=?"_s)) {
            contentType.add("name=\"" + name.toLatin1() + '"');
            disposition.add("filename=\"" + name.toLatin1() + '"');
        } else {
            contentType.addEncoded(name, "name=\"", "\"");
            disposition.addEncoded(name, "filename=\"", "\"");
        }
        data += contentType.finish();
        data += "Content-Transfer-Encoding: base64\r\n";
        data += disposition.finish();
        data += "\r\n";
        data += base64Lines(content);
    }
    data += "--" + boundary + "--\r\n";
    return MailResult::success();
}
