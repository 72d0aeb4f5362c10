#pragma once

#include "ImportTable.h"

#include <QByteArray>
#include <QString>

class JobContext;

// Reads customer text files into an ImportTable: CSV as RFC 4180 writes it, or TAB-separated text
// (Excel's 「Unicode テキスト」 is UTF-16LE with TABs). The encoding comes from a byte-order mark,
// else valid UTF-8, else Shift_JIS. A record is bounded in length; a record that runs over, or a
// quote left open, is listed with its line and reading goes on at the next line.
namespace TextTableReader {

// Characters one record may hold (line breaks inside quotes included).
inline constexpr qsizetype MaxRecordChars = 64 * 1024;

enum class Outcome
{
    Read,
    Failed,   // message says why (no heading row that can be read)
    Cancelled // the context asked to stop
};

// Decodes the bytes as the reader does; encoding gets the name.
QString decode(const QByteArray &bytes, QString *encoding);

// Fills table (format, encoding, headings, rows, problems). context may be null.
Outcome read(const QByteArray &bytes, ImportTable &table, QString *message, JobContext *context = nullptr);

} // namespace TextTableReader
