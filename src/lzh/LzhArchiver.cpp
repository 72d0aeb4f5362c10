/*
 * Packs, extracts, lists and tests LHA archives through LzhReader and LzhWriter, and reports each
 * outcome as an LzhResult. Archives and files are read through FileBytes as one byte view. update
 * matches names under baseDir and writes a new archive through QSaveFile. That archive keeps
 * untouched old entries byte for byte and rewrites replaced ones. extract writes an entry only
 * where safeRelativePath and a canonical-path check keep it under the destination. run maps
 * command letters onto these operations.
 */
#include "LzhArchiver.h"

#include "LzhReader.h"
#include "LzhWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringEncoder>

#include <memory>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The bytes of a file, mapped when the system allows it and read otherwise.
class FileBytes
{
public:
    // The view points into the mapping or into m_copy, so it is valid only while this object
    // lives. An empty file gives an empty view and true without mapping.
    bool open(const QString &path)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        const qint64 size = m_file.size();
        if (size == 0)
            return true;
        if (uchar *mapped = m_file.map(0, size)) {
            m_view = QByteArrayView(reinterpret_cast<const char *>(mapped), size);
            return true;
        }
        m_copy = m_file.readAll();
        m_view = m_copy;
        // A short read counts as failure, so the view is never shorter than the size the file
        // reported.
        return m_copy.size() == size;
    }
    QByteArrayView view() const { return m_view; }
    QString errorString() const { return m_file.errorString(); }

private:
    QFile m_file;
    QByteArray m_copy;
    QByteArrayView m_view;
};

// Only * and ? are wildcards and every other character is escaped. The match is anchored and
// case-insensitive, so "a*.TXT" matches "ab.txt" but not "xa.txt".
QRegularExpression wildcardPattern(const QString &name)
{
    QString pattern;
    for (const QChar c : name) {
        if (c == u'*')
            pattern += u".*"_s;
        else if (c == u'?')
            pattern += u'.';
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::CaseInsensitiveOption);
}

const QString cancelledMessage = u"中止しました。"_s;

// The archive's bytes for reading, or the reason they cannot be had.
LzhResult openArchive(const QString &archivePath, FileBytes &bytes)
{
    // The checks run in order, and the first failure gives its message. A default LzhResult goes
    // back when all of them pass.
    if (!LzhArchiver::isAvailable())
        return LzhResult::failure(LzhArchiver::unavailableMessage());
    if (!QFileInfo::exists(archivePath))
        return LzhResult::failure(u"書庫 %1 が見つかりません。"_s.arg(QDir::toNativeSeparators(archivePath)));
    if (!bytes.open(archivePath))
        return LzhResult::failure(u"書庫 %1 を開けません。"_s.arg(QDir::toNativeSeparators(archivePath)));
    return LzhResult{};
}

// A reading pass's result: every problem met, the archive's own fault last, under one heading.
LzhResult concluded(LzhResult result, const LzhReader &reader, bool wholeHeaders, const QString &heading)
{
    // A header fault is added after the per-entry problems. Any problem at all turns the result
    // into a failure: the heading comes first, then one problem per line.
    if (!wholeHeaders)
        result.problems.append(reader.errorString());
    if (!result.problems.isEmpty()) {
        result.ok = false;
        result.message = heading + u'\n' + result.problems.join(u'\n');
    }
    return result;
}

} // namespace

QString LzhArchiver::unavailableMessage()
{
    return u"LHA 形式書庫 を扱うには UNLHA32.DLL が 必要です。"_s;
}

bool LzhArchiver::isAvailable()
{
    return QStringEncoder("Shift_JIS").isValid();
}

// Returns absolute file paths. With no names it returns every file directly in baseDir, in name
// order. When skipped is not null, it receives a reason for each name that was refused or matched
// nothing.
QStringList LzhArchiver::matchFiles(const QString &baseDir, const QStringList &names, bool includeHidden,
                                    QStringList *skipped)
{
    auto filesIn = [&](const QString &folder) {
        QFileInfoList infos = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                         QDir::Name);
        // QDir::Hidden lists dot files too, so they are dropped here unless includeHidden is set.
        infos.removeIf([&](const QFileInfo &info) { return !includeHidden && info.fileName().startsWith(u'.'); });
        return infos;
    };
    auto skip = [&](const QString &name, const QString &reason) {
        if (skipped)
            skipped->append(u"%1: %2"_s.arg(name, reason));
    };
    // Why a name packed nothing: the file is a folder, a hidden file left out, or missing.
    auto reasonFor = [&](const QString &path) {
        const QFileInfo info(path);
        if (info.isDir())
            return u"フォルダのため入れませんでした"_s;
        // The reason comes from the name as given, so a wildcard name that matched nothing is
        // reported as missing, and a plain folder name as a folder.
        if (info.exists() && !includeHidden && info.fileName().startsWith(u'.'))
            return u"隠しファイルのため入れませんでした"_s;
        return u"該当するファイルがありません"_s;
    };

    QStringList files;
    if (names.isEmpty()) {
        for (const QFileInfo &info : filesIn(baseDir))
            files.append(info.absoluteFilePath());
        return files;
    }

    // Plain names match the files directly in baseDir, packed in name order; names with folder parts
    // follow in the order given, each packed under its path.
    struct Pattern
    {
        QString given;
        QString folder; // relative to baseDir, empty for baseDir itself
        QRegularExpression expression;
        bool matched = false;
    };
    QList<Pattern> direct;
    QList<Pattern> nested;
    for (const QString &given : names) {
        if (given.isEmpty())
            continue;
        const QString name = QDir::fromNativeSeparators(given);
        const qsizetype slash = name.lastIndexOf(u'/');
        const QString last = name.mid(slash + 1);
        if (last.isEmpty()) {
            skip(given, u"ファイル名がありません"_s);
            continue;
        }
        if (slash < 0) {
            direct.append({given, {}, wildcardPattern(last)});
            continue;
        }
        const QString folderPart = name.left(slash);
        QStringList parts = folderPart.split(u'/', Qt::SkipEmptyParts);
        parts.removeAll(u"."_s);
        // A name is refused when it is absolute, has a drive letter or climbs with "..". So
        // "./a.txt" goes to folder "" and is matched directly, and "sub//b.txt" goes to folder
        // "sub".
        const bool leavesBase = name.startsWith(u'/') || parts.contains(u".."_s)
                                || (name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter());
        if (leavesBase || folderPart.contains(u'*') || folderPart.contains(u'?')) {
            skip(given, u"基準フォルダの外を指すか、フォルダ名にワイルドカードがあります"_s);
            continue;
        }
        const QString folder = parts.join(u'/');
        (folder.isEmpty() ? direct : nested).append({given, folder, wildcardPattern(last)});
    }

    // A file matched by several names is packed once, at its first match.
    QSet<QString> taken;
    auto take = [&](const QFileInfo &info) {
        const QString path = info.absoluteFilePath();
        if (!taken.contains(path)) {
            taken.insert(path);
            files.append(path);
        }
    };
    if (!direct.isEmpty()) {
        for (const QFileInfo &info : filesIn(baseDir)) {
            bool wanted = false;
            // Every direct pattern is tried even after one has matched, so no pattern that matches
            // something is reported as unmatched.
            for (Pattern &pattern : direct) {
                if (pattern.expression.match(info.fileName()).hasMatch()) {
                    pattern.matched = true;
                    wanted = true;
                }
            }
            if (wanted)
                take(info);
        }
    }
    for (Pattern &pattern : nested) {
        for (const QFileInfo &info : filesIn(baseDir + u'/' + pattern.folder)) {
            if (pattern.expression.match(info.fileName()).hasMatch()) {
                pattern.matched = true;
                take(info);
            }
        }
    }
    // Unmatched names are reported direct ones first, then nested ones.
    for (const QList<Pattern> *group : {&direct, &nested}) {
        for (const Pattern &pattern : *group) {
            if (!pattern.matched)
                skip(pattern.given, reasonFor(baseDir + u'/' + QDir::fromNativeSeparators(pattern.given)));
        }
    }
    return files;
}

// Returns a relative path with / separators and the "." parts dropped: "a\.\b.txt" gives
// "a/b.txt". It returns empty for a name that is empty, absolute, has a drive letter or contains a
// ".." part, and also for a name of only "." parts.
QString LzhArchiver::safeRelativePath(const QString &storedName)
{
    QString name = storedName;
    name.replace(u'\\', u'/');
    if (name.isEmpty() || name.startsWith(u'/'))
        return {};
    if (name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter())
        return {};
    QStringList kept;
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return {};
        if (part != u".")
            kept.append(part);
    }
    return kept.join(u'/');
}

// The whole archive is rebuilt in a QSaveFile, so the old file is replaced only when commit()
// succeeds.
LzhResult LzhArchiver::update(const QString &archivePath, const QString &baseDir, const QStringList &names,
                              bool includeHidden)
{
    if (!isAvailable())
        return LzhResult::failure(unavailableMessage());
    if (!QFileInfo(baseDir).isDir())
        return LzhResult::failure(u"フォルダ %1 が見つかりません。"_s.arg(QDir::toNativeSeparators(baseDir)));

    // The path is empty while the archive does not exist, and then no file is taken for the
    // archive.
    const QString archiveCanonical = QFileInfo(archivePath).canonicalFilePath();
    QStringList skipped;
    QStringList files = matchFiles(baseDir, names, includeHidden, &skipped);
    // The archive is never packed into itself. It is reported only when names were given.
    files.removeIf([&](const QString &file) {
        const bool isArchive = !archiveCanonical.isEmpty() && QFileInfo(file).canonicalFilePath() == archiveCanonical;
        if (isArchive && !names.isEmpty())
            skipped.append(u"%1: 書庫自身のため入れませんでした"_s.arg(QFileInfo(file).fileName()));
        return isArchive;
    });
    // Each file is stored under its path below baseDir ("a.txt", "sub/b.txt").
    const QDir base(baseDir);
    QStringList storedNames;
    for (const QString &file : std::as_const(files)) {
        const QString relative = base.relativeFilePath(file);
        // A relative path that climbs with "../" is replaced by the bare file name, so no stored
        // name leaves the archive's root.
        storedNames.append(relative.startsWith(u"../"_s) ? QFileInfo(file).fileName() : relative);
    }
    // This returns before any archive is opened, so an existing archive stays unchanged.
    if (files.isEmpty()) {
        LzhResult result;
        result.message = u"書庫に入れるファイルがありません。"_s;
        result.skipped = skipped;
        return result;
    }

    // Entries already in the archive stay in place unless a new file of the same name replaces them.
    FileBytes existing;
    LzhReader reader;
    // An existing archive must open with all its headers readable, or the update stops before the
    // output is opened.
    if (QFileInfo::exists(archivePath)) {
        if (!existing.open(archivePath))
            return LzhResult::failure(u"書庫 %1 を開けません。"_s.arg(QDir::toNativeSeparators(archivePath)));
        if (!reader.open(existing.view()))
            return LzhResult::failure(reader.errorString() + u"。"_s);
    }

    QSaveFile output(archivePath);
    if (!output.open(QIODevice::WriteOnly))
        return LzhResult::failure(u"書庫 %1 を作れません（%2）。"_s.arg(QDir::toNativeSeparators(archivePath),
                                                                     output.errorString()));
    LzhWriter writer(&output);
    LzhResult result;
    result.skipped = skipped;
    QString error;
    const int count = int(files.size());
    // These are indexes into files already packed. They keep a file from being packed both in
    // place of an old entry and again at the end.
    QSet<int> written;

    auto packFile = [&](int index) {
        const QFileInfo info(files[index]);
        FileBytes bytes;
        if (!bytes.open(info.absoluteFilePath())) {
            error = u"%1 を読めません（%2）"_s.arg(storedNames[index], bytes.errorString());
            return false;
        }
        if (!writer.addFile(storedNames[index], bytes.view(), info.lastModified(), &error))
            return false;
        written.insert(index);
        ++result.processed;
        return true;
    };
    // An exact, case-sensitive search over all files for each old entry.
    auto fileIndexFor = [&](const QString &storedName) {
        for (int i = 0; i < count; ++i) {
            if (storedNames[i] == storedName)
                return i;
        }
        return -1;
    };

    int step = 0;
    // Packs one file between the cancel check and the progress report; a failure drops the output.
    auto packNext = [&](int index) -> std::optional<LzhResult> {
        if (cancelled()) {
            output.cancelWriting();
            return LzhResult::failure(cancelledMessage);
        }
        report(step++, count);
        if (!packFile(index)) {
            output.cancelWriting();
            return LzhResult::failure(error + u"。"_s);
        }
        return std::nullopt;
    };
    // Old entries keep their order. An entry with no new file of its name is copied unchanged. The
    // first entry of a replaced name is rewritten from the new file in its place, and later
    // entries of that name are dropped.
    for (const LzhEntry &entry : reader.entries()) {
        const int replacing = fileIndexFor(entry.name);
        if (replacing < 0 || written.contains(replacing)) {
            if (replacing >= 0)
                continue; // a second old entry of a replaced name
            // The slice runs from the entry's header to its end, so the copy needs no decoding.
            if (!writer.addRaw(existing.view().sliced(entry.headerOffset, entry.endOffset() - entry.headerOffset),
                               &error)) {
                output.cancelWriting();
                return LzhResult::failure(error + u"。"_s);
            }
            continue;
        }
        if (auto failed = packNext(replacing))
            return *failed;
    }
    for (int i = 0; i < count; ++i) {
        if (written.contains(i))
            continue;
        if (auto failed = packNext(i))
            return *failed;
    }
    // The writer's error is used first; the save file's error is used only when the writer set
    // none.
    if (!writer.finish(&error) || !output.commit())
        return LzhResult::failure(error.isEmpty() ? u"書庫 %1 を書き込めません（%2）。"_s.arg(
                                                        QDir::toNativeSeparators(archivePath), output.errorString())
                                                  : error + u"。"_s);
    report(count, count);
    return result;
}

LzhResult LzhArchiver::extract(const QString &archivePath, const QString &destDir)
{
    FileBytes bytes;
    if (LzhResult opened = openArchive(archivePath, bytes); !opened.ok)
        return opened;
    LzhReader reader;
    // A header fault keeps the entries read before it. Those entries are still extracted, and the
    // fault is reported last by concluded.
    const bool wholeHeaders = reader.open(bytes.view());
    if (!QDir().mkpath(destDir))
        return LzhResult::failure(u"フォルダ %1 を作れません。"_s.arg(QDir::toNativeSeparators(destDir)));
    const QString root = QFileInfo(destDir).canonicalFilePath();
    // The comparison uses canonical paths, so a folder reached through a symbolic link that points
    // outside the root fails even when its name looks inside.
    auto insideRoot = [&](const QString &folder) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        return canonical == root || canonical.startsWith(root + u'/');
    };

    LzhResult result;
    const QList<LzhEntry> &entries = reader.entries();
    const int count = int(entries.size());
    for (int i = 0; i < count; ++i) {
        if (cancelled()) {
            result.ok = false;
            result.message = cancelledMessage;
            return result;
        }
        report(i, count);
        const LzhEntry &entry = entries[i];
        const QString relative = safeRelativePath(entry.name);
        // An unsafe entry is reported and skipped, and the loop goes on, so one bad entry never
        // stops the rest.
        if (relative.isEmpty()) {
            result.problems.append(u"%1: 展開先の外を指す名前のため展開しませんでした"_s.arg(entry.name));
            continue;
        }
        if (entry.isLink) {
            result.problems.append(u"%1: リンクのため展開しませんでした"_s.arg(entry.name));
            continue;
        }
        const QString target = root + u'/' + relative;
        const QString folder = entry.isDirectory ? target : QFileInfo(target).path();
        if (!QDir().mkpath(folder) || !insideRoot(folder)) {
            result.problems.append(u"%1: フォルダを作れないため展開しませんでした"_s.arg(entry.name));
            continue;
        }
        if (entry.isDirectory) {
            ++result.processed;
            continue;
        }
        // An existing link or folder at the target is left as it is and is not written through.
        if (QFileInfo(target).isSymLink() || QFileInfo(target).isDir()) {
            result.problems.append(u"%1: 同じ名前のリンクかフォルダがあるため展開しませんでした"_s.arg(entry.name));
            continue;
        }
        // Written beside the target and renamed only after size and CRC are right.
        QSaveFile output(target);
        if (!output.open(QIODevice::WriteOnly)) {
            result.problems.append(u"%1: 書き込めません（%2）"_s.arg(entry.name, output.errorString()));
            continue;
        }
        QString error;
        bool writeFailed = false;
        // A short write returns false to stop decoding. writeFailed tells that case apart from a
        // decoding error, and a cancelled save file leaves any existing file in place.
        const bool decoded = reader.extract(
            entry,
            [&](QByteArrayView chunk) {
                writeFailed = output.write(chunk.data(), chunk.size()) != chunk.size();
                return !writeFailed;
            },
            &error);
        if (!decoded || writeFailed) {
            output.cancelWriting();
            result.problems.append(writeFailed ? u"%1: 書き込めません（%2）"_s.arg(entry.name, output.errorString())
                                               : error);
            continue;
        }
        if (!output.commit()) {
            result.problems.append(u"%1: 書き込めません（%2）"_s.arg(entry.name, output.errorString()));
            continue;
        }
        QFile written(target);
        // The time is set after commit, on the file reopened in Append mode, which changes no
        // bytes. A file that cannot be reopened keeps its current time without a problem being
        // recorded.
        if (entry.modified.isValid() && written.open(QIODevice::Append))
            written.setFileTime(entry.modified, QFileDevice::FileModificationTime);
        ++result.processed;
    }
    report(count, count);
    return concluded(result, reader, wholeHeaders, u"展開できなかった項目があります。"_s);
}

LzhResult LzhArchiver::list(const QString &archivePath, QList<LzhEntry> *entries)
{
    FileBytes bytes;
    if (LzhResult opened = openArchive(archivePath, bytes); !opened.ok)
        return opened;
    LzhReader reader;
    const bool whole = reader.open(bytes.view());
    // Entries read before a header fault are still returned and counted in processed, while ok is
    // false with the reader's error.
    if (entries)
        *entries = reader.entries();
    LzhResult result;
    result.processed = int(reader.entries().size());
    if (!whole) {
        result.ok = false;
        result.message = reader.errorString() + u"。"_s;
    }
    return result;
}

LzhResult LzhArchiver::test(const QString &archivePath)
{
    FileBytes bytes;
    if (LzhResult opened = openArchive(archivePath, bytes); !opened.ok)
        return opened;
    LzhReader reader;
    const bool whole = reader.open(bytes.view());
    LzhResult result;
    const int count = int(reader.entries().size());
    for (int i = 0; i < count; ++i) {
        if (cancelled()) {
            result.ok = false;
            result.message = cancelledMessage;
            return result;
        }
        report(i, count);
        QString error;
        // Each entry is decoded and its data thrown away. A failure is recorded and testing goes
        // on with the next entry.
        if (reader.extract(reader.entries()[i], [](QByteArrayView) { return true; }, &error))
            ++result.processed;
        else
            result.problems.append(error);
    }
    report(count, count);
    return concluded(result, reader, whole, u"書庫に誤りがあります。"_s);
}

LzhResult LzhArchiver::run(const QString &command, const QString &archivePath, const QString &folder,
                           const QStringList &names, const QMap<QString, QString> &options)
{
    // u updates, and option a set to "1" takes hidden files. x and e both extract into folder, and
    // t tests. Any other command fails and names the command.
    if (command == u"u")
        return update(archivePath, folder, names, options.value(u"a"_s) == u"1");
    if (command == u"x" || command == u"e")
        return extract(archivePath, folder);
    if (command == u"t")
        return test(archivePath);
    return LzhResult::failure(u"書庫のコマンド %1 には対応していません。"_s.arg(command));
}
