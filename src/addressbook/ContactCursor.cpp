/*
 * Keeps the current code in m_code and asks AddressBookStore afresh for the first, last, next or
 * previous code on each move. m_code stays empty until a move or a successful locate, and next or
 * previous from that state go to the first contact.
 */
#include "ContactCursor.h"

#include "Database.h"

QString ContactCursor::first()
{
    m_code = m_book.firstContactCode();
    return m_code;
}

QString ContactCursor::last()
{
    m_code = m_book.lastContactCode();
    return m_code;
}

// At an end the cursor stays; a cursor whose contact was deleted meanwhile goes to the nearest end.
QString ContactCursor::stayOrEnd(const QString &moved, bool towardsEnd)
{
    // For example, when standing on the last code, next gets an empty answer and the cursor stays
    // while that contact still exists. If the contact was deleted, the cursor goes to the current
    // last contact.
    if (!moved.isEmpty())
        m_code = moved;
    else if (m_code.isEmpty() || !m_book.contactExists(m_code))
        m_code = towardsEnd ? m_book.lastContactCode() : m_book.firstContactCode();
    return m_code;
}

QString ContactCursor::next()
{
    if (m_code.isEmpty())
        return first();
    return stayOrEnd(m_book.nextContactCode(m_code), true);
}

QString ContactCursor::previous()
{
    if (m_code.isEmpty())
        return first();
    return stayOrEnd(m_book.previousContactCode(m_code), false);
}

bool ContactCursor::locate(const QString &code)
{
    if (code.isEmpty() || !m_book.contactExists(code))
        return false;
    m_code = code;
    return true;
}
