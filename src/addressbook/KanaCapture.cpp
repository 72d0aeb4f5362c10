#include "KanaCapture.h"

#include "KanaReading.h"

QString KanaCapture::inputMethod(const QString &preedit, const QString &commit)
{
    const bool preeditIsReading = KanaReading::isReading(preedit);
    QString appended;
    if (!commit.isEmpty()) {
        QString reading = m_reading;
        // Kana committed as they are carry their own reading.
        if (reading.isEmpty() && KanaReading::isReading(commit))
            reading = commit;
        // A commit of the first segments only: the rest of the reading stays in the new pre-edit.
        if (preeditIsReading && reading.size() > preedit.size() && reading.endsWith(preedit))
            reading.chop(preedit.size());
        appended = KanaReading::toHalfWidthKatakana(reading);
        m_reading.clear();
    }
    if (preeditIsReading)
        m_reading = preedit;
    else if (preedit.isEmpty() && commit.isEmpty())
        m_reading.clear(); // composition cancelled
    return appended;
}
