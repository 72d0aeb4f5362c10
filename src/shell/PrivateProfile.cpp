/*
 * Reads and rewrites INI-style files as whole lists of lines: each call loads the file, finds a
 * section by its header line, reads or edits the key lines inside it, and saves the list back. A
 * process-wide cache, keyed by file name and guarded by one mutex, holds a file's lines while at
 * least one Batch for it is open. While the cache holds a file, load and save work on that copy,
 * and the last Batch to finish writes it to disk once if anything changed. Outside any batch every
 * read goes to disk and every write goes straight to the file. A file that exists but could not be
 * read is never written.
 */
#include "PrivateProfile.h"

#include "TextFileCodec.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

using namespace Qt::StringLiterals;

namespace {

// Only space and tab count as blanks; unlike QString::trimmed, a carriage return or other
// whitespace is kept.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// "[name]" with blanks allowed before the bracket; the name is what lies between the brackets.
bool sectionName(const QString &line, QString *name)
{
    const QString trimmed = trimBlanks(line);
    if (!trimmed.startsWith(u'['))
        return false;
    // A header with no closing bracket still counts: "[Mail" gives the name "Mail", and "[A]x"
    // gives "A".
    const qsizetype close = trimmed.indexOf(u']');
    *name = close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1);
    return true;
}

bool keyOfLine(const QString &line, QString *key, QString *value)
{
    // Splits at the first "=", so "a = b=c" gives the key "a" and the raw value " b=c"; readValue
    // trims the value and strips its quotes.
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return false;
    *key = trimBlanks(line.left(equals));
    *value = line.mid(equals + 1);
    return true;
}

// A value is kept on one line: line breaks would split it into keys of their own.
QString oneLine(const QString &value)
{
    QString result = value;
    // CR LF is replaced first so a Windows break becomes one space: "a\r\nb" turns into "a b", not
    // "a  b".
    result.replace(u"\r\n"_s, u" "_s);
    result.replace(u'\r', u' ');
    result.replace(u'\n', u' ');
    return result;
}

// One file's state while batches are open: read says lines and byteOrderMark already hold the
// file, batches counts open Batch objects, and dirty marks writes not yet on disk.
struct CachedProfile
{
    bool read = false;
    QStringList lines;
    QByteArray byteOrderMark;
    int batches = 0;    // open batches of this file
    bool dirty = false; // written in a batch, not yet on disk
};

// Settings are read from the user-interface thread and from jobs; one lock guards every file's lines.
QMutex &cacheLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, CachedProfile> &cache()
{
    static QHash<QString, CachedProfile> files;
    return files;
}

// Writes a batch's lines to the file.
bool saveCached(const QString &fileName, CachedProfile &cached)
{
    if (!TextFileCodec::writeFile(fileName, TextFileCodec::joinLines(cached.lines), cached.byteOrderMark))
        return false;
    cached.dirty = false;
    return true;
}

} // namespace

PrivateProfile::Batch::Batch(QString fileName) : m_fileName(std::move(fileName))
{
    QMutexLocker locker(&cacheLock());
    // operator[] creates the entry for the first batch; nested batches of the same file share it
    // by counting.
    ++cache()[m_fileName].batches;
}

PrivateProfile::Batch::~Batch()
{
    finish();
}

bool PrivateProfile::Batch::finish()
{
    // The destructor calls finish again after an explicit call; m_open makes that second call do
    // nothing.
    if (!m_open)
        return true;
    m_open = false;
    QMutexLocker locker(&cacheLock());
    CachedProfile &cached = cache()[m_fileName];
    // Only the last open batch writes; an earlier one just drops its count and reports success.
    if (--cached.batches > 0)
        return true;
    // Writes only when something was written during the batch; the entry is removed either way, so
    // later calls outside a batch read the file from disk.
    const bool saved = !cached.dirty || saveCached(m_fileName, cached);
    cache().remove(m_fileName);
    return saved;
}

PrivateProfile::Lines PrivateProfile::load() const
{
    QMutexLocker locker(&cacheLock());
    const auto found = cache().find(m_fileName);
    // The cache is used only while a batch is open; an entry with zero batches counts as absent.
    CachedProfile *cached = found == cache().end() || found->batches == 0 ? nullptr : &*found;
    Lines content;
    if (cached && cached->read) {
        content.lines = cached->lines;
        content.byteOrderMark = cached->byteOrderMark;
        return content;
    }
    DecodedText decoded;
    if (!TextFileCodec::readFile(m_fileName, &decoded)) {
        // A missing file reads as empty and writable, so the first write creates it; an existing
        // file that failed to read is marked so that save refuses to replace it.
        content.unreadable = QFileInfo::exists(m_fileName);
        return content;
    }
    content.lines = TextFileCodec::splitLines(decoded.text);
    content.byteOrderMark = decoded.byteOrderMark;
    // Inside a batch the file is read once.
    if (cached) {
        cached->lines = content.lines;
        cached->byteOrderMark = content.byteOrderMark;
        cached->read = true;
    }
    return content;
}

bool PrivateProfile::save(const Lines &content) const
{
    // Keeps a file whose contents could not be read from being replaced by only the new lines.
    if (content.unreadable)
        return false;
    QMutexLocker locker(&cacheLock());
    const auto found = cache().find(m_fileName);
    if (found == cache().end() || found->batches == 0)
        return TextFileCodec::writeFile(m_fileName, TextFileCodec::joinLines(content.lines), content.byteOrderMark);
    found->lines = content.lines;
    found->byteOrderMark = content.byteOrderMark;
    found->read = true;
    // Inside a batch only the cached lines change; Batch::finish writes them.
    found->dirty = true;
    return true;
}

int PrivateProfile::findSection(const QStringList &lines, const QString &section, int *end)
{
    QString name;
    // Only the first header matching without regard to case counts; end is the next header or the
    // list size. Example: ["[A]","x=1","[B]"] with "a" returns 0 and end 2.
    for (int i = 0; i < lines.size(); ++i) {
        if (!sectionName(lines.at(i), &name) || name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        int j = i + 1;
        while (j < lines.size() && !sectionName(lines.at(j), &name))
            ++j;
        *end = j;
        return i;
    }
    *end = -1;
    return -1;
}

QString PrivateProfile::readValue(const QString &section, const QString &key, bool *found) const
{
    if (found)
        *found = false;
    const Lines content = load();
    int end = 0;
    const int start = findSection(content.lines, section, &end);
    if (start < 0)
        return {};
    QString lineKey;
    QString value;
    for (int i = start + 1; i < end; ++i) {
        // The first matching key wins; later duplicates are ignored.
        if (!keyOfLine(content.lines.at(i), &lineKey, &value) || lineKey.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        value = trimBlanks(value);
        // Drops one pair of matching quotes: "'abc'" gives abc, while "\"abc" with no closing
        // quote stays as it is.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (found)
            *found = true;
        return value.left(maxValueLength);
    }
    return {};
}

bool PrivateProfile::writeValue(const QString &section, const QString &key, const QString &value)
{
    Lines content = load();
    const QString line = key + u'=' + oneLine(value);
    int end = 0;
    const int start = findSection(content.lines, section, &end);
    if (start < 0) {
        // An absent section is appended at the end of the file with no blank line before it.
        content.lines << u'[' + section + u']' << line;
        return save(content);
    }
    QString lineKey;
    QString oldValue;
    // Tracks the last non-blank line so a new key goes after the section's content but before its
    // trailing blank lines.
    int lastKeyLine = start;
    for (int i = start + 1; i < end; ++i) {
        if (!keyOfLine(content.lines.at(i), &lineKey, &oldValue)) {
            if (!trimBlanks(content.lines.at(i)).isEmpty())
                lastKeyLine = i;
            continue;
        }
        if (lineKey.compare(key, Qt::CaseInsensitive) == 0) {
            // The same value again leaves the file alone.
            if (content.lines.at(i) == line)
                return true;
            // Also reached when only the case or spacing differs from the stored line, so "X = 1"
            // is rewritten as key=1 with the caller's key.
            content.lines[i] = line;
            return save(content);
        }
        lastKeyLine = i;
    }
    // Example: ["[A]","x=1","","[B]"] with key y and value 2 becomes ["[A]","x=1","y=2","","[B]"].
    content.lines.insert(lastKeyLine + 1, line);
    return save(content);
}

QStringList PrivateProfile::sectionValues(const QString &section) const
{
    const Lines content = load();
    int end = 0;
    const int start = findSection(content.lines, section, &end);
    QStringList values;
    QString key;
    QString value;
    // The start >= 0 test makes an absent section give an empty list; values come back raw,
    // untrimmed and with quotes kept, one for each key line, duplicates included.
    for (int i = start + 1; start >= 0 && i < end; ++i) {
        if (keyOfLine(content.lines.at(i), &key, &value))
            values << value;
    }
    return values;
}

bool PrivateProfile::replaceSection(const QString &section, const QList<std::pair<QString, QString>> &entries)
{
    Lines content = load();
    int end = 0;
    int start = findSection(content.lines, section, &end);
    if (start >= 0) {
        // Removes the header and every line up to the next header, trailing blank lines included;
        // the new section goes back in the same place.
        content.lines.remove(start, end - start);
    } else {
        start = int(content.lines.size());
    }
    QStringList replacement{u'[' + section + u']'};
    // Entries are written as given and in order, with no check for duplicate keys.
    for (const auto &[key, value] : entries)
        replacement << key + u'=' + oneLine(value);
    for (int i = 0; i < replacement.size(); ++i)
        content.lines.insert(start + i, replacement.at(i));
    return save(content);
}
