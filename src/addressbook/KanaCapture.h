#pragma once

#include <QString>

// Follows one field's input-method composition and gives the reading of each committed piece:
// the last pre-edit text that was still kana (before it was converted to kanji), as half-width
// katakana.
class KanaCapture
{
public:
    // One input-method event: its pre-edit text (after the event) and its commit text.
    // Returns the reading to append for a commit, else an empty text.
    QString inputMethod(const QString &preedit, const QString &commit);
    void reset() { m_reading.clear(); }
    const QString &pendingReading() const { return m_reading; }

private:
    QString m_reading;
};
