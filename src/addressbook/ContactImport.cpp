#include "ContactImport.h"

#include "TextHelpers.h"

using namespace Qt::StringLiterals;

namespace {

// Blank: nothing but ordinary and full-width blanks.
QString trimAllBlanks(const QString &text)
{
    return trimBlanks(trimz(trimBlanks(text)));
}

} // namespace

QString ContactImport::codeFromNumber(const QString &number)
{
    const QString code = trimAllBlanks(number).left(6);
    if (code.isEmpty())
        return {};
    const bool digitsOnly = std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return digitsOnly ? code.rightJustified(6, u'0') : code;
}

QString ContactImport::codeFromRunningNumber(int number)
{
    if (number < 1 || number > 999999)
        return {};
    return QString::number(number + 1000000).right(6);
}

std::optional<ContactRecord> ContactImport::take(const ImportRow &row)
{
    const SiblingAddressRecord &f = row.fields;
    if (m_options.mailOnly && trimAllBlanks(f.maila).isEmpty())
        return std::nullopt;
    const QString code = m_options.addNumbering ? codeFromRunningNumber(m_running) : codeFromNumber(f.no);
    if (code.isEmpty()) {
        const QString where = row.line > 0 ? u"%1行目"_s.arg(row.line) : u"番号 %1"_s.arg(f.no);
        m_problems << (m_options.addNumbering ? u"%1：コードが 999999 を超えます"_s.arg(where)
                                              : u"%1：番号がありません"_s.arg(where));
        return std::nullopt;
    }
    if (m_options.addNumbering)
        ++m_running;
    ContactRecord contact;
    contact.tcode = code;
    contact.com1 = f.com;
    contact.ubi = f.ub;
    contact.adr = f.addr;
    contact.tel = f.tel;
    contact.fax = f.fax;
    contact.yomi = f.furi;
    contact.tan1 = f.tana;
    contact.tan2 = f.tanb;
    contact.ktel = f.ktel;
    contact.mail = f.maila;
    return contact;
}
