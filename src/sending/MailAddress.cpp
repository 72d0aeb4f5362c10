/*
 * Splits address lists into name and address pairs and judges single addresses. parseAddressList
 * walks the text once, collecting a phrase, an angle-bracket part and comments for the current
 * entry, and hands them to finishEntry at each separator and at the end. addressForm splits an
 * address at its last '@', checks the domain with domainValid, and checks the local part either as
 * a quoted string or unit by unit, telling standard from legacy forms. isValidMailAddress and
 * wireAddress build on that answer.
 */
#include "MailAddress.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString collapseSpaces(const QString &text)
{
    return text.simplified();
}

// A bare address as typed: blanks dropped outside a quoted local part, anything else (a control
// character included, for the caller to refuse) kept as it is.
QString bareAddress(const QString &phrase)
{
    const QString text = phrase.trimmed();
    QString address;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted && c == u'\\' && i + 1 < text.size()) {
            address += c;
            address += text.at(++i);
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        if (c != u' ' || quoted)
            address += c;
    }
    return address;
}

MailAddress finishEntry(const QString &phrase, const QString &angle, bool hadAngle, const QString &comment)
{
    MailAddress entry;
    if (hadAngle) {
        entry.address = angle.trimmed();
        entry.name = collapseSpaces(phrase);
    } else {
        entry.address = bareAddress(phrase);
    }
    if (entry.name.isEmpty())
        entry.name = collapseSpaces(comment);
    return entry;
}

bool domainUnitAllowed(char16_t unit)
{
    if (unit < 0x20 || unit > 0x7F)
        return false;
    // Letters, digits, '-', '.', '@' and the square brackets pass; blanks and the other
    // punctuation fail.
    if ((unit >= 0x20 && unit <= 0x2C) || unit == 0x2F || (unit >= 0x3A && unit <= 0x3F) || unit == 0x5C
        || (unit >= 0x5E && unit <= 0x60) || (unit >= 0x7B && unit <= 0x7E))
        return false;
    return true;
}

bool plainLocalUnitAllowed(char16_t unit)
{
    if (unit < 0x20 || unit > 0x7F)
        return false;
    switch (unit) {
    case 0x20:
    case 0x22:
    case 0x28:
    case 0x29:
    case 0x2C:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3E:
    case 0x3F:
    case 0x40:
    case 0x5B:
    case 0x5C:
    case 0x5D:
        return false;
    default:
        return true;
    }
}

bool domainValid(const QString &domain)
{
    const qsizetype length = domain.size();
    // A domain needs 4..255 units and a dot, so 'a.jp' is the shortest that can pass. A last unit
    // that is a digit, '-' or '.' fails.
    if (length < 4 || length > 255)
        return false;
    if (!domain.contains(u'.') || domain.contains(u"---"_s))
        return false;
    if (u"-."_s.contains(domain.front()) || u"-.0123456789"_s.contains(domain.back()))
        return false;
    if (domain.startsWith(u'[') != domain.endsWith(u']'))
        return false;
    bool dotSeen = false;
    // Scans the inner units from the right. A dot may not touch another dot or a hyphen, and
    // brackets may stand only at the ends. Before the first dot is reached, that is inside the
    // last label, digits and hyphens fail, so 'x.j2p' and 'x.a-b' are refused.
    for (qsizetype j = length - 2; j >= 1; --j) {
        const QChar unit = domain.at(j);
        if (unit == u'.') {
            const QChar before = domain.at(j - 1);
            if (before == u'.' || before == u'-' || domain.at(j + 1) == u'-')
                return false;
            dotSeen = true;
        } else if (unit == u'[' || unit == u']') {
            return false;
        } else if (!dotSeen && u"-0123456789"_s.contains(unit)) {
            return false;
        }
    }
    return true;
}

bool quotedLocalValid(const QString &local)
{
    if (local.size() < 2 || !local.startsWith(u'"') || !local.endsWith(u'"'))
        return false;
    // State 1 follows an unpaired backslash, state 2 a completed escape, and state 0 anything
    // else. A quote inside passes only when a backslash escapes it, so "a\"b" passes and "a"b"
    // fails.
    int state = 0;
    for (qsizetype j = 1; j < local.size() - 1; ++j) {
        const QChar unit = local.at(j);
        if (unit == u'\\') {
            state = state == 1 ? 2 : 1;
        } else if (unit == u'"') {
            if (state != 1)
                return false;
            state = 2;
        } else if (unit == u' ') {
            state = state == 1 ? 2 : 0;
        } else {
            state = 0;
        }
    }
    return true;
}

AddressForm plainLocalForm(const QString &local)
{
    for (qsizetype j = 0; j < local.size(); ++j) {
        if (!plainLocalUnitAllowed(local.at(j).unicode()))
            return AddressForm::Invalid;
    }
    // front() and back() need a non-empty local part, which addressForm checks before calling
    // this.
    if (local.front() == u'.')
        return AddressForm::Invalid;
    // Carriers once let users choose "taro..yamada" and "hanako."; those mailboxes still take mail.
    if (local.back() == u'.' || local.contains(u".."_s))
        return AddressForm::Legacy;
    return AddressForm::Standard;
}

} // namespace

QList<MailAddress> parseAddressList(const QString &text)
{
    QList<MailAddress> result;
    QString phrase;
    QString angle;
    QString comment;
    bool inAngle = false;
    bool hadAngle = false;
    // Entries with no address are dropped, such as the empty one after a group's closing ';'.
    const auto flush = [&] {
        const MailAddress entry = finishEntry(phrase, angle, hadAngle, comment);
        if (!entry.address.isEmpty())
            result.append(entry);
        phrase.clear();
        angle.clear();
        comment.clear();
        hadAngle = false;
    };

    const qsizetype n = text.size();
    // The quoted string starting at i, quotes and escapes kept; i ends on the closing quote.
    const auto quotedAsWritten = [&](qsizetype &i) -> QString {
        QString quoted = u"\""_s;
        for (++i; i < n && text.at(i) != u'"'; ++i) {
            if (text.at(i) == u'\\' && i + 1 < n)
                quoted.append(text.at(i++));
            quoted.append(text.at(i));
        }
        quoted.append(u'"');
        return quoted;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Inside angle brackets, a quoted local part is copied as written, so a comma or '>'
        // within it does not end the address.
        if (c == u'"' && inAngle) {
            angle.append(quotedAsWritten(i));
        } else if (c == u'"') {
            const QString quoted = quotedAsWritten(i);
            if (i + 1 < n && text.at(i + 1) == u'@') {
                // A quoted local part ("taro yamada"@example.com) is part of the address as written.
                phrase.append(quoted);
            } else {
                // Quoted text belongs to the phrase without its quotes; \x escapes x.
                for (qsizetype j = 1; j + 1 < quoted.size(); ++j) {
                    if (quoted.at(j) == u'\\' && j + 2 < quoted.size())
                        ++j;
                    phrase.append(quoted.at(j));
                }
            }
        } else if (c == u'(' && !inAngle) {
            // Comments can nest and accept backslash escapes. Their text goes to comment, and
            // phrase gets a blank in their place so the words on either side stay apart.
            int depth = 1;
            QString inner;
            for (++i; i < n && depth > 0; ++i) {
                const QChar d = text.at(i);
                if (d == u'\\' && i + 1 < n) {
                    inner.append(text.at(++i));
                    continue;
                }
                if (d == u'(')
                    ++depth;
                else if (d == u')' && --depth == 0)
                    break;
                inner.append(d);
            }
            if (!comment.isEmpty())
                comment.append(u' ');
            comment.append(inner);
            phrase.append(u' ');
        } else if (c == u'<') {
            inAngle = true;
            hadAngle = true;
            angle.clear();
        } else if (c == u'>' && inAngle) {
            inAngle = false;
        } else if (inAngle) {
            // Once '<' has been seen, commas and semicolons are copied into the address until '>'
            // closes it.
            angle.append(c);
        } else if (c == u':' && !hadAngle) {
            // "group name: a, b;" keeps the members only.
            phrase.clear();
            comment.clear();
        } else if (c == u',' || c == u';') {
            flush();
        } else {
            phrase.append(c);
        }
    }
    flush();
    return result;
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

AddressForm addressForm(const QString &address)
{
    const qsizetype length = address.size();
    if (length > 256)
        return AddressForm::Invalid;
    qsizetype at = -1;
    // Scanning back to the last '@' checks each domain unit on the way, which lets a quoted local
    // part hold '@' itself.
    for (qsizetype j = length - 1; j >= 0; --j) {
        const char16_t unit = address.at(j).unicode();
        if (unit == u'@') {
            at = j;
            break;
        }
        if (!domainUnitAllowed(unit))
            return AddressForm::Invalid;
    }
    if (at < 0)
        return AddressForm::Invalid;
    if (!domainValid(address.mid(at + 1)))
        return AddressForm::Invalid;
    const QString local = address.left(at);
    if (local.isEmpty() || local.size() > 64)
        return AddressForm::Invalid;
    // Any quote sends the local part to the quoted check, whose answer is Standard or Invalid,
    // never Legacy.
    if (local.contains(u'"'))
        return quotedLocalValid(local) ? AddressForm::Standard : AddressForm::Invalid;
    return plainLocalForm(local);
}

bool isValidMailAddress(const QString &address)
{
    return addressForm(address) != AddressForm::Invalid;
}

QString wireAddress(const QString &address)
{
    if (addressForm(address) != AddressForm::Legacy)
        return address;
    // A legacy local part holds atext and dots only: quoting needs no escapes.
    const qsizetype at = address.lastIndexOf(u'@');
    return u'"' + address.left(at) + u'"' + address.mid(at);
}
