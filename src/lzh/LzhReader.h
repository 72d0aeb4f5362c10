#pragma once

#include "LzhDecoder.h"
#include "LzhEntry.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

// Reads the headers (levels 0, 1 and 2) of an archive held in memory and decodes its entries.
class LzhReader
{
public:
    // Parses every header. On a damaged header the entries before it stay available and false comes back
    // with errorString() naming the place.
    bool open(QByteArrayView archive);

    const QList<LzhEntry> &entries() const { return m_entries; }
    QString errorString() const { return m_error; }

    // Decodes one entry into sink and checks its size and CRC. False with *error on any fault.
    bool extract(const LzhEntry &entry, const LzhDecoder::Sink &sink, QString *error) const;

    // Whether the method is one this reader decodes.
    static bool isSupportedMethod(const QByteArray &method);

    // Turns stored name bytes into text: UTF-8 when they are only valid that way (or the writer was a
    // Unix one), Shift_JIS otherwise; 0xFF and '\' separate folders.
    static QString decodeName(const QByteArray &bytes, char osId);

private:
    bool parseHeader(qint64 offset, LzhEntry &entry, qint64 &next);

    QByteArrayView m_archive;
    QList<LzhEntry> m_entries;
    QString m_error;
};
