/*
 * Turns one source row into a stored contact. It trims the key fields and drops rows that hold
 * nothing; under the Mail option it also drops rows without an address. Each kept row gets a
 * six-digit code, either from a running count or from the row's own number. The postal code is put
 * in seven-digit form and the reading made half-width katakana. Rows that cannot be taken go to
 * m_problems; rows taken with something amiss, such as a bad or repeated address, go to
 * m_warnings. resultOf turns the totals of a whole run into the text of the result box.
 */
#include "ContactImport.h"

#include "ContactValues.h"
#include "KanaReading.h"
#include "MailAddress.h"
#include "PostalLookup.h"
#include "TextHelpers.h"

using namespace Qt::StringLiterals;

namespace {

// Blank: nothing but ordinary and full-width blanks.
QString trimAllBlanks(const QString &text)
{
    return trimBlanks(trimFullWidthBlanks(trimBlanks(text)));
}

// Nothing but ordinary and full-width blanks (or nothing at all); allocates nothing.
bool isBlank(QStringView text)
{
    // Code points up to the ordinary space, controls included, count as blank, and so does U+3000.
    // An empty text is blank.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= u' ' || c == u'\u3000'; });
}

bool isAscii(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isDigits(const QString &text)
{
    // An empty text does not count as digits.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Only these twelve text fields decide whether a row is empty; group, team and opt-out values play
// no part.
bool isEmptyContact(const ContactRecord &c)
{
    for (const QString *value :
         {&c.tcode, &c.com1, &c.com2, &c.yomi, &c.ubi, &c.adr, &c.tel, &c.fax, &c.ktel, &c.tan1, &c.tan2, &c.mail}) {
        if (!isBlank(*value))
            return false;
    }
    return true;
}

QString where(const ImportRow &row)
{
    return row.line > 0 ? u"%1行目"_s.arg(row.line) : u"番号 %1"_s.arg(row.fields.tcode);
}

} // namespace

// "123" gives "000123". "1234567" gives "123456", since the first six characters are kept before
// padding. Full-width "１２３" becomes "123" under NFKC and gives "000123". Text of blanks only gives
// an empty string, and "12a" gives nullopt.
std::optional<QString> ContactImport::codeFromNumber(const QString &number)
{
    if (isDigits(number)) // the common case, without normalising
        return number.left(6).rightJustified(6, u'0');
    const QString code = trimAllBlanks(number.normalized(QString::NormalizationForm_KC)).left(6);
    if (code.isEmpty())
        return QString();
    if (!isDigits(code))
        return std::nullopt;
    return code.rightJustified(6, u'0');
}

QString ContactImport::codeFromRunningNumber(int number)
{
    if (number < 1 || number > 999999)
        return {};
    // Adding a million and keeping the last six digits pads the number: 42 becomes 1000042, then
    // "000042". Anything below 1 or above 999999 gives empty.
    return QString::number(number + 1000000).right(6);
}

QString ContactImport::postalCode(const QString &text)
{
    // For ASCII text, "452-0001" loses its hyphen and blanks and becomes "4520001". "452-001"
    // leaves only six digits, so it is returned as written. Other text goes through
    // PostalLookup::zipKey and falls back to its NFKC form.
    if (isAscii(text)) {
        QString key = text;
        key.removeIf([](QChar c) { return c == u'-' || c.unicode() <= u' '; });
        return key.size() == 7 && isDigits(key) ? key : text;
    }
    const QString key = PostalLookup::zipKey(text);
    if (key.size() == 7 && isDigits(key))
        return key;
    return text.normalized(QString::NormalizationForm_KC);
}

std::optional<ContactRecord> ContactImport::take(const ImportRow &row, const QStringList &notes)
{
    ContactRecord f = row.fields;
    ContactValues::trimKeyFields(f);
    if (isEmptyContact(f)) {
        m_problems << u"%1：読む列がすべて空です"_s.arg(where(row));
        return std::nullopt;
    }
    // This is checked before numbering, so a row passed over here uses no running number.
    if (m_options.mailOnly && isBlank(f.mail)) {
        ++m_withoutMail;
        return std::nullopt;
    }
    QString code;
    // Running numbers serve ADD, and New when the file has no codes. The count grows only for a
    // row that actually gets its code.
    if (m_options.addNumbering || !m_options.fileHasCodes) {
        code = codeFromRunningNumber(m_running);
        if (code.isEmpty()) {
            m_problems << u"%1：コードが 999999 を超えます"_s.arg(where(row));
            return std::nullopt;
        }
        ++m_running;
    } else {
        const std::optional<QString> fromNumber = codeFromNumber(f.tcode);
        if (!fromNumber) {
            m_problems << u"%1：コード「%2」が数字ではありません"_s.arg(where(row), trimAllBlanks(f.tcode));
            return std::nullopt;
        }
        if (fromNumber->isEmpty()) {
            m_problems << u"%1：番号がありません"_s.arg(where(row));
            return std::nullopt;
        }
        code = *fromNumber;
    }
    ContactRecord contact = f;
    contact.tcode = code;
    contact.ubi = postalCode(f.ubi);
    // Readings already in half-width katakana (or plain ASCII) are kept as they are.
    const bool halfWidth = std::all_of(f.yomi.cbegin(), f.yomi.cend(), [](QChar c) {
        return c.unicode() < 0x80 || (c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F);
    });
    if (!halfWidth)
        contact.yomi = KanaReading::toHalfWidthKatakana(f.yomi);
    for (const QString &note : notes)
        m_warnings << u"%1：%2"_s.arg(where(row), note);
    // A bad address is still taken in, with a warning. Addresses are compared case-folded, and the
    // first row of each is remembered. A later row with the same address gets a warning naming
    // that line, or "前の行" when the remembered line is 0.
    if (!contact.mail.isEmpty()) {
        if (!isValidMailAddress(contact.mail))
            m_warnings << u"%1：メールアドレス「%2」が正しくありません（この連絡先には送信されません）"_s.arg(
                where(row), contact.mail);
        const QString key = contact.mail.toCaseFolded();
        if (const auto earlier = m_mailLines.constFind(key); earlier != m_mailLines.cend())
            m_warnings << u"%1：メールアドレス「%2」は %3と同じです"_s.arg(
                where(row), contact.mail, *earlier > 0 ? u"%1行目"_s.arg(*earlier) : u"前の行"_s);
        else
            m_mailLines.insert(key, row.line);
    }
    return contact;
}

ContactImport::Result ContactImport::resultOf(const Summary &summary)
{
    // Each list shows at most 20 entries: 23 problems give 20 lines and then "…ほか 3 件".
    constexpr int shownLines = 20;
    QStringList lines;
    Result result;
    result.warning = summary.read == 0;
    lines
        << (result.warning
                ? u"連絡先を 1 件も読み込めませんでした！ 下の理由を確かめて、ファイルか読込み先の列を直してから読み直してください。"_s
                : u"読込みました！"_s);
    lines << u"読み込んだ件数：%1 件"_s.arg(summary.read);
    if (summary.numberedFromOne && summary.read > 0)
        lines << u"ファイルにコードの列がないため、000001 から順にコードを付けました。"_s;
    if (!summary.problems.isEmpty()) {
        lines << u"読まなかった行：%1 件"_s.arg(summary.problems.size());
        for (const QString &problem : summary.problems.mid(0, shownLines))
            lines << u"　"_s + problem;
        if (summary.problems.size() > shownLines)
            lines << u"　…ほか %1 件"_s.arg(summary.problems.size() - shownLines);
    }
    if (!summary.warnings.isEmpty()) {
        lines << u"確かめてほしい行：%1 件（読込みました。連絡先の画面で直してください）"_s.arg(summary.warnings.size());
        for (const QString &warning : summary.warnings.mid(0, shownLines))
            lines << u"　"_s + warning;
        if (summary.warnings.size() > shownLines)
            lines << u"　…ほか %1 件"_s.arg(summary.warnings.size() - shownLines);
    }
    // -1 leaves this line out entirely, while 0 is still shown.
    if (summary.keptMemberships >= 0)
        lines << u"グループとチームを引き継いだ連絡先：%1 件"_s.arg(summary.keptMemberships);
    if (summary.withoutMail > 0)
        lines << u"メールアドレスのない行：%1 行（「Mail」のため読みません）"_s.arg(summary.withoutMail);
    if (summary.blankRows > 0)
        lines << u"空の行：%1 行（飛ばしました）"_s.arg(summary.blankRows);
    if (!summary.unreadColumns.isEmpty())
        lines << summary.unreadLabel + u"："_s + summary.unreadColumns.join(u"、"_s);
    result.text = lines.join(u'\n');
    return result;
}
