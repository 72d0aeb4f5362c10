#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The plain list and memo files ("HIST.INI", "UpURL.INI", "MEMO1.TXT", "MEMO3.TXT"): one item or
// text line per line, CR LF. A file that starts with a byte-order mark is written back with it.
namespace ListFile {

std::optional<QStringList> read(const QString &fileName);
bool write(const QString &fileName, const QStringList &lines);

// A memo's whole text, lines joined with "\n".
std::optional<QString> readText(const QString &fileName);
bool writeText(const QString &fileName, const QString &text);

} // namespace ListFile
