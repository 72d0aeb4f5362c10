/*
 * Parses vCard bytes into Card records. contentLines first joins physical lines into ContentLine
 * values (name, upper-case parameters, raw value with quoted-printable decoded). parse then walks
 * them with at most one open card, decoding each value by its CHARSET or by the encoding guessed
 * for the whole file. Flags and names held per card decide which of several TEL, EMAIL or ADR
 * lines wins and what person and reading become; finish applies them and appends the card. Lines
 * outside a BEGIN/END pair are ignored.
 */
#include "VCardReader.h"

#include <QStringDecoder>

#include <optional>

using namespace Qt::StringLiterals;

namespace VCardReader {

namespace {

struct ContentLine
{
    QByteArray name;          // upper case, without a group prefix
    QList<QByteArray> params; // upper case "KEY=VALUE" or a bare type
    QByteArray value;         // raw bytes, quoted-printable already decoded
    int line = 0;
};

// Decodes the whole file once only to learn whether it is valid UTF-8; the text itself is thrown
// away.
bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "=" followed by two hex digits becomes that byte ("=41" gives 0x41). Any other "=", including
// one with fewer than two characters after it, is copied as is.
QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size() && hexValue(in.at(i + 1)) >= 0 && hexValue(in.at(i + 2)) >= 0) {
            out += char(hexValue(in.at(i + 1)) * 16 + hexValue(in.at(i + 2)));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits on an unescaped separator; quotes protect parameter values.
QList<QByteArray> splitUnescaped(const QByteArray &text, char separator, bool quotes)
{
    QList<QByteArray> parts;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text.at(++i);
        } else if (quotes && c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// "\n" or "\N" becomes a line break, and any other escaped character stands for itself ("\," gives
// ","). A lone trailing backslash is kept, and the result is trimmed.
QString unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text.at(++i);
            out += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
        } else {
            out += c;
        }
    }
    return out.trimmed();
}

// Physical lines joined into content lines: a line starting with a blank continues the one before
// (folding); a quoted-printable value ending in "=" continues on the next line (soft break).
std::vector<ContentLine> contentLines(const QByteArray &bytes)
{
    std::vector<ContentLine> result;
    // Splitting on LF and chopping a CR from each line handles both LF and CRLF files.
    const QList<QByteArray> physical = bytes.split('\n');
    QByteArray current;
    int currentLine = 0;
    bool softBreak = false;
    bool quotedPrintable = false; // of the content line being joined
    // The colon that ends name and parameters is the first one outside double quotes, so a quoted
    // parameter value may hold a colon. A line with no such colon, or starting with one, is
    // dropped.
    const auto flush = [&] {
        if (current.isEmpty())
            return;
        const qsizetype colon = [&] {
            bool quoted = false;
            for (qsizetype i = 0; i < current.size(); ++i) {
                if (current.at(i) == '"')
                    quoted = !quoted;
                else if (current.at(i) == ':' && !quoted)
                    return i;
            }
            return qsizetype(-1);
        }();
        if (colon > 0) {
            ContentLine line;
            line.line = currentLine;
            QList<QByteArray> nameAndParams = splitUnescaped(current.left(colon), ';', true);
            QByteArray name = nameAndParams.takeFirst().trimmed().toUpper();
            // Cuts a group prefix such as "ITEM1." at the last dot.
            if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
                name = name.mid(dot + 1);
            line.name = name;
            // This local shadows the outer flag. Decoding depends on the parsed parameters, while
            // the outer flag, guessed from the raw text before the first colon, only governs
            // soft-break joining.
            bool quotedPrintable = false;
            for (const QByteArray &param : nameAndParams) {
                const QByteArray upper = param.trimmed().toUpper();
                line.params << upper;
                if (upper == "ENCODING=QUOTED-PRINTABLE" || upper == "QUOTED-PRINTABLE")
                    quotedPrintable = true;
            }
            line.value = current.mid(colon + 1);
            if (quotedPrintable)
                line.value = decodeQuotedPrintable(line.value);
            result.push_back(std::move(line));
        }
        current.clear();
    };
    for (int index = 0; index < physical.size(); ++index) {
        QByteArray text = physical.at(index);
        if (text.endsWith('\r'))
            text.chop(1);
        // During a soft break the next physical line is appended whole, even when it starts with a
        // blank.
        if (softBreak) {
            current += text;
        } else if (!text.isEmpty() && (text.at(0) == ' ' || text.at(0) == '\t') && !current.isEmpty()) {
            current += text.mid(1);
        } else {
            flush();
            current = text;
            currentLine = index + 1;
            quotedPrintable = text.left(text.indexOf(':')).toUpper().contains("QUOTED-PRINTABLE");
        }
        // A soft break of quoted-printable: the "=" goes, the next line follows at once.
        softBreak = quotedPrintable && current.endsWith('=');
        if (softBreak)
            current.chop(1);
    }
    flush();
    return result;
}

// Collects types both from "TYPE=WORK,VOICE" and from bare parameters like "WORK"; other key=value
// parameters are skipped. Parameters are already upper case, so TYPE="work,voice" gives WORK and
// VOICE with the quotes removed.
QList<QByteArray> typesOf(const ContentLine &line)
{
    QList<QByteArray> types;
    for (const QByteArray &param : line.params) {
        QByteArray values = param;
        if (param.startsWith("TYPE="))
            values = param.mid(5);
        else if (param.contains('='))
            continue;
        for (QByteArray type : values.split(',')) {
            type.replace('"', "");
            types << type.trimmed();
        }
    }
    return types;
}

// Value of the first parameter with that key, quotes removed; empty when absent, which callers
// treat as not given. key must be upper case to match.
QByteArray paramValue(const ContentLine &line, const QByteArray &key)
{
    for (const QByteArray &param : line.params) {
        if (param.startsWith(QByteArray(key + '=')))
            return param.mid(key.size() + 1).replace('"', "");
    }
    return {};
}

// PREF counts either as a type or as PREF=1; any other PREF number does not.
bool isPreferred(const ContentLine &line)
{
    return typesOf(line).contains("PREF") || paramValue(line, "PREF") == "1";
}

} // namespace

// Examines only the first 64 bytes, skips a UTF-8 mark, and ignores leading whitespace and case.
bool looksLikeVCard(const QByteArray &bytes)
{
    QByteArray head = bytes.left(64);
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3);
    return head.trimmed().toUpper().startsWith("BEGIN:VCARD");
}

Result parse(const QByteArray &input)
{
    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.mid(3);
    const bool fileIsUtf8 = isUtf8(bytes);

    // An unknown charset label falls back to UTF-8. Every value passes through unescape and so
    // comes back trimmed.
    const auto text = [&](const ContentLine &line, const QByteArray &raw) {
        QByteArray charset = paramValue(line, "CHARSET");
        if (charset.isEmpty())
            charset = fileIsUtf8 ? "UTF-8" : "Shift_JIS";
        QStringDecoder decoder(charset.constData());
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringConverter::Utf8);
        return unescape(decoder.decode(raw));
    };
    // Splits the raw bytes before decoding, so an escaped semicolon stays inside its part.
    const auto parts = [&](const ContentLine &line) {
        QStringList result;
        for (const QByteArray &part : splitUnescaped(line.value, ';', false))
            result << text(line, part);
        return result;
    };

    Result result;
    std::optional<Card> card;
    // What a card has chosen so far, for the preferences between several lines of one kind.
    bool telIsWork = false, mailIsPreferred = false, addressIsWork = false;
    QString nameFromN, phoneticFamily, phoneticGiven, sortString;
    bool hasOrg = false;
    // A name from N wins over FN whichever came first. Only when no reading is set and there is no
    // company does reading come from the phonetic names (family "A", given "B" gives "A B"), else
    // from SORT-STRING or N's SORT-AS.
    const auto finish = [&] {
        if (!card)
            return;
        // N gives the family name first; FN is often in western order ("太郎 山田").
        if (!nameFromN.isEmpty())
            card->person = nameFromN;
        if (card->reading.isEmpty() && !hasOrg) {
            const QString phonetic = QStringList{phoneticFamily, phoneticGiven}.join(u' ').trimmed();
            card->reading = phonetic.isEmpty() ? sortString : phonetic;
        }
        result.cards.push_back(*card);
        card.reset();
    };
    for (const ContentLine &line : contentLines(bytes)) {
        const QByteArray &name = line.name;
        // A BEGIN while a card is still open closes that card as incomplete.
        if (name == "BEGIN" && line.value.trimmed().toUpper() == "VCARD") {
            if (card)
                card->complete = false; // no END:VCARD before the next card
            finish();
            card = Card{};
            card->line = line.line;
            telIsWork = mailIsPreferred = addressIsWork = hasOrg = false;
            nameFromN.clear();
            phoneticFamily.clear();
            phoneticGiven.clear();
            sortString.clear();
            continue;
        }
        if (!card)
            continue;
        if (name == "END") {
            finish();
            continue;
        } else if (name == "FN") {
            card->person = text(line, line.value);
        } else if (name == "N") {
            const QStringList n = parts(line);
            // N:A;B gives "A B"; an empty given name leaves just "A".
            nameFromN = QStringList{n.value(0), n.value(1)}.join(u' ').trimmed();
            const QString sortAs = text(line, paramValue(line, "SORT-AS"));
            // Only the first SORT-AS of N is kept, and a SORT-STRING line still overwrites it.
            if (sortString.isEmpty() && !sortAs.isEmpty())
                sortString = sortAs;
        } else if (name == "ORG") {
            const QStringList org = parts(line);
            // hasOrg is set only when the first ORG part is non-empty; it keeps name phonetics out
            // of reading for a company card.
            hasOrg = !org.value(0).isEmpty();
            card->company = org.value(0);
            card->unit = org.mid(1).join(u' ').trimmed();
            const QString sortAs = text(line, paramValue(line, "SORT-AS"));
            // Only the part of SORT-AS before its first comma is taken.
            if (!sortAs.isEmpty())
                card->reading = sortAs.section(u',', 0, 0);
        } else if (name == "X-PHONETIC-ORG") {
            // Both this and ORG's SORT-AS assign reading, so whichever line comes later wins.
            card->reading = text(line, line.value);
        } else if (name == "X-PHONETIC-LAST-NAME") {
            phoneticFamily = text(line, line.value);
        } else if (name == "X-PHONETIC-FIRST-NAME") {
            phoneticGiven = text(line, line.value);
        } else if (name == "SORT-STRING") {
            sortString = text(line, line.value);
        } else if (name == "TEL") {
            const QList<QByteArray> types = typesOf(line);
            QString number = text(line, line.value);
            // Drops a "tel:" URI prefix, in any case.
            if (number.startsWith(u"tel:"_s, Qt::CaseInsensitive))
                number = number.mid(4);
            // Fills slot when it is empty or replace is set; the number displaced, or a different
            // number that loses, goes to notRead with its kind label. An exact duplicate is
            // dropped silently. Returns whether the number was taken.
            const auto keep = [&](QString &slot, const QString &kind, bool replace) {
                if (slot.isEmpty() || replace) {
                    if (!slot.isEmpty())
                        card->notRead << kind + u' ' + slot;
                    slot = number;
                    return true;
                }
                if (slot != number)
                    card->notRead << kind + u' ' + number;
                return false;
            };
            // FAX is tested before CELL, so a line typed as both is taken as a fax.
            if (types.contains("FAX")) {
                keep(card->fax, u"FAX"_s, false);
            } else if (types.contains("CELL")) {
                keep(card->mobile, u"携帯"_s, false);
            } else {
                const bool work = types.contains("WORK");
                // A WORK number replaces a non-work one once: HOME then WORK keeps the WORK number
                // and lists the HOME one in notRead, and a second WORK number does not replace the
                // first.
                if (keep(card->tel, u"電話"_s, work && !telIsWork))
                    telIsWork = work;
            }
        } else if (name == "EMAIL") {
            const bool preferred = isPreferred(line);
            const QString address = text(line, line.value);
            // Same rule with PREF: a preferred address replaces a non-preferred one once.
            if (card->mail.isEmpty() || (preferred && !mailIsPreferred)) {
                if (!card->mail.isEmpty())
                    card->notRead << u"メール "_s + card->mail;
                card->mail = address;
                mailIsPreferred = preferred;
            } else if (address != card->mail) {
                card->notRead << u"メール "_s + address;
            }
        } else if (name == "ADR") {
            const bool work = typesOf(line).contains("WORK");
            // Keeps the first address, or the first WORK address that follows a non-work one.
            if (card->address.isEmpty() || (work && !addressIsWork)) {
                // pobox; extended; street; locality; region; postal code; country
                const QStringList adr = parts(line);
                // Region, locality and street are joined with no separator, then the extended part
                // after a blank: region "R", locality "L", street "S", extended "E" give "RLS E".
                QString address = adr.value(4) + adr.value(3) + adr.value(2);
                if (!adr.value(1).isEmpty())
                    address += (address.isEmpty() ? QString() : u" "_s) + adr.value(1);
                card->address = address;
                card->postalCode = adr.value(5);
                addressIsWork = work;
            }
        } else if (!name.startsWith("X-") && name != "VERSION" && name != "PRODID" && name != "UID" && name != "REV" &&
                   name != "KIND") {
            const QString property = QString::fromLatin1(name);
            if (!result.unreadProperties.contains(property))
                result.unreadProperties << property;
        }
    }
    // A card still open when the lines run out had no END:VCARD.
    if (card)
        card->complete = false;
    finish();
    return result;
}

} // namespace VCardReader
