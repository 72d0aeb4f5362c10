#include "ContactForm.h"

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
    return record;
}

void ContactForm::clear()
{
    ContactForm empty;
    empty.code = code;
    *this = empty;
}

void ContactForm::clearForCopy()
{
    tan1.clear();
    tan2.clear();
    mail.clear();
}
