/*
 * Copies fields between a stored ContactRecord and the contact form, and converts dates to and
 * from the text the form shows. fromRecord keeps each mark's day and reply only while the mark is
 * set, and it takes the group's name from the caller's lookup. toRecord takes the teams from the
 * caller, parses 同意日, and passes the record through ContactValues::trimKeyFields. The remaining
 * methods build the marks' lines and empty the form for a new or copied contact.
 */
#include "ContactForm.h"
#include "ContactValues.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

ContactForm ContactForm::fromRecord(const ContactRecord &record, const GroupNameOf &groupName)
{
    ContactForm form;
    form.code = record.tcode;
    form.com1 = record.com1;
    form.com2 = record.com2;
    form.yomi = record.yomi;
    form.ubi = record.ubi;
    form.adr = record.adr;
    form.tel = record.tel;
    form.fax = record.fax;
    form.ktel = record.ktel;
    form.tan1 = record.tan1;
    form.tan2 = record.tan2;
    form.mail = record.mail;
    form.optOut = record.optOut;
    form.optOutDate = record.optOut ? record.optOutDate : QDate();
    form.consentDate = dayText(record.consentDate);
    form.undeliverable = record.undeliverable;
    form.undeliverableReply = record.undeliverable ? record.undeliverableReply : QString();
    form.undeliverableDate = record.undeliverable ? record.undeliverableDate : QDate();
    // A group of blanks only counts as none. Otherwise the unit is the first two characters, for
    // example "03" from "03 営業", and a name is looked up only when a lookup function was given.
    if (!record.group.trimmed().isEmpty()) {
        form.groupUnit = record.group.left(2);
        form.groupName = groupName ? groupName(form.groupUnit) : QString();
    }
    return form;
}

ContactRecord ContactForm::toRecord(const std::array<bool, 20> &teams) const
{
    ContactRecord record;
    record.tcode = code;
    record.com1 = com1;
    record.com2 = com2;
    record.yomi = yomi;
    record.ubi = ubi;
    record.adr = adr;
    record.tel = tel;
    record.fax = fax;
    record.ktel = ktel;
    record.tan1 = tan1;
    record.tan2 = tan2;
    record.mail = mail;
    record.group = groupUnit;
    record.teams = teams;
    record.optOut = optOut;
    record.optOutDate = optOut ? optOutDate : QDate();
    // Unreadable text becomes no date here: "2026/4/1" gives 1 April 2026, while "abc" gives an
    // invalid QDate.
    record.consentDate = parseDay(consentDate).value_or(QDate());
    record.undeliverable = undeliverable;
    record.undeliverableReply = undeliverableReply;
    record.undeliverableDate = undeliverableDate;
    ContactValues::trimKeyFields(record);
    return record;
}

std::optional<QDate> ContactForm::parseDay(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Empty text returns a present but null date, which keeps "no date" apart from bad text
    // (nullopt).
    if (trimmed.isEmpty())
        return QDate();
    static const QRegularExpression day(u"^(\\d{4})[/\\-.](\\d{1,2})[/\\-.](\\d{1,2})$"_s);
    // NFKC turns full-width digits and separators into ASCII before matching, so "２０２６／４／１" parses
    // like "2026/4/1".
    const QRegularExpressionMatch match = day.match(trimmed.normalized(QString::NormalizationForm_KC));
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Numbers that match but name no day, such as 2026/2/30, are rejected.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString ContactForm::dayText(const QDate &day)
{
    return day.isValid() ? day.toString(u"yyyy/MM/dd"_s) : QString();
}

QString ContactForm::optOutText() const
{
    if (!optOut)
        return {};
    // For example, a day of 1 April 2026 gives "2026/04/01 から配信停止".
    return optOutDate.isValid() ? u"%1 から配信停止"_s.arg(dayText(optOutDate)) : u"配信停止"_s;
}

QString ContactForm::undeliverableText() const
{
    if (!undeliverable)
        return {};
    QString text = u"不達"_s;
    if (undeliverableDate.isValid())
        text += u"（%1）"_s.arg(dayText(undeliverableDate));
    if (!undeliverableReply.isEmpty())
        text += u": "_s + undeliverableReply;
    return text + u"　アドレスを直して保存すると解除されます。"_s;
}

void ContactForm::clear()
{
    // A default form is built with only the code carried over, so the next save goes to the same
    // code.
    ContactForm empty;
    empty.code = code;
    *this = empty;
}

void ContactForm::clearForCopy()
{
    tan1.clear();
    tan2.clear();
    mail.clear();
    // The marks belong to the person and the address, not to the company.
    optOut = false;
    optOutDate = QDate();
    consentDate.clear();
    undeliverable = false;
    undeliverableReply.clear();
    undeliverableDate = QDate();
}
