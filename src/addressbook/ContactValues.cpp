/*
 * Trims invisible blank characters from both ends of contact values. isBlank decides what counts
 * as blank, withoutBlanks cuts them off, and trimKeyFields applies the trim to six fields of a
 * record in place.
 */
#include "ContactValues.h"

namespace ContactValues {

namespace {

bool isBlank(QChar c)
{
    // Every code unit up to the space character counts, which takes in tabs, line breaks and other
    // control characters.
    return c.unicode() <= u' ' || c == u'\u3000' || c == u'\u00a0' || c == u'\u200b' || c == u'\ufeff' ||
           c == u'\u2007' || c == u'\u202f';
}

} // namespace

QString withoutBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    // When nothing was cut, the same string is returned; an all-blank text ends with start equal
    // to end and gives an empty string.
    return start == 0 && end == text.size() ? text : text.mid(start, end - start);
}

void trimKeyFields(ContactRecord &contact)
{
    for (QString *value : {&contact.tcode, &contact.ubi, &contact.tel, &contact.fax, &contact.ktel, &contact.mail})
        *value = withoutBlanks(*value);
}

} // namespace ContactValues
