#include "ContactCursor.h"

#include "Database.h"

QString ContactCursor::first()
{
    m_code = m_data.firstContactCode();
    return m_code;
}

QString ContactCursor::last()
{
    m_code = m_data.lastContactCode();
    return m_code;
}

// At an end the cursor stays; a cursor whose contact was deleted meanwhile goes to the nearest end.
QString ContactCursor::stayOrEnd(const QString &moved, bool towardsEnd)
{
    if (!moved.isEmpty())
        m_code = moved;
    else if (m_code.isEmpty() || !m_data.contactExists(m_code))
        m_code = towardsEnd ? m_data.lastContactCode() : m_data.firstContactCode();
    return m_code;
}

QString ContactCursor::next()
{
    if (m_code.isEmpty())
        return first();
    return stayOrEnd(m_data.nextContactCode(m_code), true);
}

QString ContactCursor::previous()
{
    if (m_code.isEmpty())
        return first();
    return stayOrEnd(m_data.previousContactCode(m_code), false);
}

bool ContactCursor::locate(const QString &code)
{
    if (code.isEmpty() || !m_data.contactExists(code))
        return false;
    m_code = code;
    return true;
}
