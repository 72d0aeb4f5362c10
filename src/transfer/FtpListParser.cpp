/*
 * Turns a directory listing's bytes into RemoteEntry values: MLSD lines are read by their facts,
 * LIST lines by their first character as DOS style (a digit) or Unix ls style (a type letter).
 * Each entry keeps the name's raw bytes in wire for later commands and a UTF-8 decoded copy in
 * name. Lines that fit no form, and the "." and ".." entries, are dropped without a word; today
 * gives the year to Unix dates shown with a time.
 */
#include "FtpListParser.h"

#include <QTimeZone>

#include <array>

using namespace Qt::StringLiterals;

namespace FtpListParser {

namespace {

QString decodeName(QByteArrayView bytes)
{
    // Invalid UTF-8 becomes replacement characters here, while wire keeps the original bytes for
    // commands.
    return QString::fromUtf8(bytes);
}

bool allDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

qint64 toSize(QByteArrayView text)
{
    // Eighteen digits always fit in a qint64; longer, empty or non-digit text gives -1, meaning no
    // size.
    if (!allDigits(text) || text.size() > 18)
        return -1;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : -1;
}

int monthOf(QByteArrayView token)
{
    // Matched case-insensitively, so "Mar" gives 3; 0 means not a month and is tested as false.
    static const std::array<const char *, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() != 3)
        return 0;
    const QByteArray lower = token.toByteArray().toLower();
    for (int i = 0; i < 12; ++i) {
        if (lower == months[size_t(i)])
            return i + 1;
    }
    return 0;
}

struct Token
{
    QByteArrayView text;
    qsizetype end = 0; // index just past the token in the line
};

// Splits on runs of blanks, keeping where each token ends so that a name with blanks can be
// taken whole from the line.
QList<Token> tokens(QByteArrayView line, int maxTokens)
{
    QList<Token> result;
    qsizetype i = 0;
    // Stops after maxTokens, leaving the rest of the line unsplit; e.g. "a  bc" gives "a" ending
    // at 1 and "bc" ending at 5.
    while (i < line.size() && result.size() < maxTokens) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            result.append({line.sliced(start, i - start), i});
    }
    return result;
}

// The name after a date: one separating blank is skipped, further blanks belong to the name.
QByteArrayView nameAfter(QByteArrayView line, qsizetype position)
{
    if (position < line.size() && line[position] == ' ')
        ++position;
    return position < line.size() ? line.sliced(position) : QByteArrayView();
}

std::optional<RemoteEntry> parseUnix(QByteArrayView line, QDate today)
{
    const char type = line[0];
    RemoteEntry entry;
    // Links, devices, pipes and sockets all become Other; links are marked separately below.
    entry.kind = type == 'd'   ? RemoteEntry::Kind::Directory
                 : type == '-' ? RemoteEntry::Kind::File
                               : RemoteEntry::Kind::Other;
    const QList<Token> parts = tokens(line, 12);
    // Find "Mon dd hh:mm|yyyy" preceded by a size; owner and group columns vary between servers.
    for (qsizetype i = 2; i + 2 < parts.size(); ++i) {
        const int month = monthOf(parts[i].text);
        if (!month)
            continue;
        const QByteArrayView dayText = parts[i + 1].text;
        const QByteArrayView last = parts[i + 2].text;
        if (!allDigits(dayText) || dayText.size() > 2)
            continue;
        const int day = dayText.toInt();
        QDate date;
        QTime time(0, 0);
        // A year column gives midnight of that day; a time like "9:05" or "10:52" gives the
        // current year.
        if (last.size() == 4 && allDigits(last)) {
            date = QDate(last.toInt(), month, day);
        } else if (last.size() >= 4 && last.size() <= 5 && last.contains(':')) {
            time = QTime::fromString(QString::fromLatin1(last), last.size() == 5 ? u"HH:mm"_s : u"H:mm"_s);
            // E.g. in January, "Dec 30 10:00" lands after tomorrow and moves to last year; a date
            // up to one day past today stays in the current year.
            date = QDate(today.year(), month, day);
            // Times are shown for the last six months: a date after today is from last year.
            if (date.isValid() && date > today.addDays(1))
                date = QDate(today.year() - 1, month, day);
        }
        if (!date.isValid() || !time.isValid())
            continue;
        // Device entries show "major, minor" instead of a size.
        const QByteArrayView sizeText = parts[i - 1].text;
        entry.size = toSize(sizeText);
        // Only Other kinds may lack a numeric size; for a file or folder a bad size means this was
        // not the date column.
        if (entry.size < 0 && entry.kind != RemoteEntry::Kind::Other)
            continue;
        // For "8, 1" the token before the date is the minor number, which parsed as a size;
        // devices get -1 instead.
        if (type == 'c' || type == 'b')
            entry.size = -1;
        entry.modified = QDateTime(date, time);
        QByteArrayView name = nameAfter(line, parts[i + 2].end);
        if (type == 'l') {
            entry.link = true;
            // Only the part before the first " -> " is kept as the name.
            const qsizetype arrow = name.indexOf(" -> ");
            if (arrow >= 0)
                name = name.first(arrow);
        }
        // An empty name ends the parse of the line instead of trying later tokens.
        if (name.isEmpty())
            return std::nullopt;
        entry.wire = name.toByteArray();
        entry.name = decodeName(name);
        return entry;
    }
    return std::nullopt;
}

// "12-13-26  10:52AM       <DIR>          name" or "... 1234 name"; years of two or four digits.
std::optional<RemoteEntry> parseDos(QByteArrayView line)
{
    const QList<Token> parts = tokens(line, 4);
    // Four tokens: date, time, size or <DIR>, and at least one word of the name.
    if (parts.size() < 4)
        return std::nullopt;
    const QList<QByteArray> dateParts = parts[0].text.toByteArray().split('-');
    if (dateParts.size() != 3 || !allDigits(dateParts[0]) || !allDigits(dateParts[1]) || !allDigits(dateParts[2]))
        return std::nullopt;
    int year = dateParts[2].toInt();
    // E.g. "26" gives 2026 and "85" gives 1985.
    if (dateParts[2].size() == 2)
        year += year < 70 ? 2000 : 1900;
    const QDate date(year, dateParts[0].toInt(), dateParts[1].toInt());
    QByteArray timeText = parts[1].text.toByteArray().toUpper();
    const bool pm = timeText.endsWith("PM");
    const bool am = timeText.endsWith("AM");
    if (pm || am)
        timeText.chop(2);
    QTime time = QTime::fromString(QString::fromLatin1(timeText), u"h:mm"_s);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // "1:05PM" becomes 13:05 and "12:05AM" becomes 00:05; times without AM or PM stay as read.
    if (pm && time.hour() < 12)
        time = time.addSecs(12 * 3600);
    else if (am && time.hour() == 12)
        time = time.addSecs(-12 * 3600);

    RemoteEntry entry;
    entry.modified = QDateTime(date, time);
    if (parts[2].text == "<DIR>") {
        entry.kind = RemoteEntry::Kind::Directory;
    } else {
        // Thousands separators are removed, so "1,234" reads as 1234; a folder's size is left as
        // RemoteEntry sets it.
        entry.size = toSize(parts[2].text.toByteArray().replace(",", ""));
        if (entry.size < 0)
            return std::nullopt;
    }
    // The name column is aligned with blanks; all of them are padding.
    qsizetype position = parts[2].end;
    while (position < line.size() && line[position] == ' ')
        ++position;
    const QByteArrayView name = position < line.size() ? line.sliced(position) : QByteArrayView();
    if (name.isEmpty())
        return std::nullopt;
    entry.wire = name.toByteArray();
    entry.name = decodeName(name);
    return entry;
}

} // namespace

std::optional<RemoteEntry> parseMlsdLine(QByteArrayView line)
{
    // "fact=value;fact=value; name": the facts hold no blank, the name starts after the first one.
    const qsizetype blank = line.indexOf(' ');
    // Rejects a line with no blank, one starting with a blank (no facts), or nothing after the
    // blank.
    if (blank <= 0 || blank + 1 >= line.size())
        return std::nullopt;
    const QByteArrayView name = line.sliced(blank + 1);
    RemoteEntry entry;
    bool typeSeen = false;
    for (const QByteArray &fact : line.first(blank).toByteArray().split(';')) {
        const qsizetype equals = fact.indexOf('=');
        // Pieces without a key, such as the empty one after a trailing ';', are skipped.
        if (equals <= 0)
            continue;
        const QByteArray key = fact.first(equals).toLower();
        const QByteArray value = fact.sliced(equals + 1);
        if (key == "type") {
            typeSeen = true;
            const QByteArray type = value.toLower();
            // The listed folder itself and its parent are not entries.
            if (type == "cdir" || type == "pdir")
                return std::nullopt;
            entry.link = type.startsWith("os.unix=slink") || type.startsWith("os.unix=symlink");
            entry.kind = type == "dir"    ? RemoteEntry::Kind::Directory
                         : type == "file" ? RemoteEntry::Kind::File
                                          : RemoteEntry::Kind::Other;
        } else if (key == "size" || key == "sizd") {
            entry.size = toSize(value);
        } else if (key == "modify" && value.size() >= 14 && allDigits(value.first(14))) {
            // Only the first 14 digits are used, dropping fractions of a second; the time is read
            // as UTC and converted to local time.
            const QDateTime utc = QDateTime::fromString(QString::fromLatin1(value.first(14)), u"yyyyMMddHHmmss"_s);
            if (utc.isValid())
                entry.modified = QDateTime(utc.date(), utc.time(), Qt::UTC).toLocalTime();
        }
    }
    // A line without a type fact is not taken as an entry.
    if (!typeSeen)
        return std::nullopt;
    entry.wire = name.toByteArray();
    entry.name = decodeName(name);
    return entry;
}

std::optional<RemoteEntry> parseListLine(QByteArrayView line, QDate today)
{
    while (!line.isEmpty() && (line.back() == '\r' || line.back() == '\n'))
        line.chop(1);
    // Lines under ten bytes, empty ones included, are dropped before any form is tried.
    if (line.size() < 10)
        return std::nullopt;
    if (line[0] >= '0' && line[0] <= '9')
        return parseDos(line);
    // Lines such as "total 48" start with neither a digit nor a type letter and are dropped.
    if (QByteArrayView("-dlcbps").indexOf(line[0]) >= 0)
        return parseUnix(line, today);
    return std::nullopt;
}

QList<RemoteEntry> parse(QByteArrayView listing, bool mlsd, QDate today)
{
    QList<RemoteEntry> entries;
    qsizetype start = 0;
    while (start < listing.size()) {
        qsizetype end = listing.indexOf('\n', start);
        if (end < 0)
            end = listing.size();
        QByteArrayView line = listing.sliced(start, end - start);
        // Handles CRLF and LF line ends and a last line without one.
        if (line.endsWith('\r'))
            line.chop(1);
        start = end + 1;
        const std::optional<RemoteEntry> entry = mlsd ? parseMlsdLine(line) : parseListLine(line, today);
        // Filters the current and parent entries for both listing forms.
        if (entry && entry->wire != "." && entry->wire != "..")
            entries.append(*entry);
    }
    return entries;
}

} // namespace FtpListParser
