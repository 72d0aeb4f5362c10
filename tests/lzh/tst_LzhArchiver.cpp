// The archiver against readers and writers written by others, its file selection, and hostile archives.
#include "LzhArchiver.h"
#include "LzhCrc16.h"
#include "LzhReader.h"
#include "LzhTestUtil.h"
#include "LzhWriter.h"

#include <QDirIterator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Qt::StringLiterals;
using namespace LzhTestUtil;

namespace {

// Used both as a packed file and to check how each outside reader writes the Shift_JIS name back
// to disk.
const QString japaneseName = u"日本語ソ表.txt"_s; // ソ ends in byte 0x5C in Shift_JIS

// Returns the Shift_JIS bytes of the text, the form in which stored names are compared.
QByteArray sjis(const QString &text)
{
    QStringEncoder encoder("Shift_JIS");
    return encoder(text);
}

// A level-2 entry stored as -lh0-; crcDelta spoils the stored CRC.
QByteArray level2Entry(const QByteArray &folder, const QByteArray &name, const QByteArray &content, int crcDelta = 0)
{
    // The CRC is taken over the content and shifted by crcDelta in 16 bits, so a delta of 1 gives
    // a stored value one off the real one.
    const quint16 crc = quint16(LzhCrc16::update(0, content.constData(), content.size()) + crcDelta);
    // A fixed time makes entries built this way identical byte for byte in every run.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1700000000);
    // The entry is stored unpacked, so the packed and original sizes both equal the content's size
    // and the content follows the header directly.
    return LzhWriter::level2Header("-lh0-"_ba, content.size(), content.size(), time, crc, folder, name) + content;
}

// A level-0 entry; unixMode adds the Unix extension area.
QByteArray level0Entry(const QByteArray &method, const QByteArray &name, const QByteArray &content, int unixMode = -1)
{
    // The body runs from the method through the CRC and the optional extension. Its length and
    // checksum are put in front of it at the end.
    QByteArray body;
    body += method;
    // Appends v little-endian, lowest byte first.
    auto put32 = [&body](quint32 v) {
        for (int i = 0; i < 4; ++i)
            body += char(v >> (8 * i));
    };
    put32(quint32(content.size()));
    put32(quint32(content.size()));
    put32(0x58210000); // 2024-01-01 00:00
    // An attribute byte of 0x20, then header level 0, then the name's length and the name itself.
    body += char(0x20);
    body += char(0);
    body += char(name.size());
    body += name;
    const quint16 crc = LzhCrc16::update(0, content.constData(), content.size());
    body += char(crc & 0xFF);
    body += char(crc >> 8);
    // The extension holds 'U', a zero byte, a 32-bit time, the 16-bit mode with its low byte
    // first, and four zero bytes.
    if (unixMode >= 0) {
        body += 'U';
        body += char(0);
        put32(1700000000);
        body += char(unixMode & 0xFF);
        body += char(unixMode >> 8);
        body += QByteArray(4, '\0');
    }
    // The checksum is the sum of all body bytes modulo 256. The size byte in front counts the body
    // but not the two lead bytes.
    quint8 sum = 0;
    for (char c : body)
        sum = quint8(sum + quint8(c));
    return char(body.size()) + QByteArray(1, char(sum)) + body + content;
}

// Returns the paths of all files under root, hidden ones included, relative to root and sorted.
// Folders themselves are not listed, so an empty folder leaves no trace.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Returns names in the order list reports them. The list result is not checked, so a failed
// listing shows only through missing names.
QStringList storedNames(const QString &archive)
{
    QList<LzhEntry> entries;
    LzhArchiver().list(archive, &entries);
    QStringList names;
    for (const LzhEntry &entry : entries)
        names.append(entry.name);
    return names;
}

} // namespace

class TestLzhArchiver : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_base;    // files packed for the third-party readers
    QString m_archive; // their archive
    // Maps each file packed into m_archive to its bytes, keyed by its name under m_base.
    // sub/inner.txt is written but left out.
    QMap<QString, QByteArray> m_contents;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Every update and extract call below assumes the archiver is usable.
        QVERIFY(LzhArchiver::isAvailable());
        m_base = m_root.filePath(u"base"_s);
        QString text;
        for (int i = 0; i < 8000; ++i)
            text += u"%1,株式会社サンプル%2,東京都港区%3\r\n"_s.arg(QString::number(i).rightJustified(6, u'0'))
                        .arg(i % 97)
                        .arg(i % 31);
        // About 6 MiB of random bytes limited to 20 values, then the CSV text six times, resized
        // to exactly 10 MiB. This mix is one of the two files expected to be packed with -lh5-.
        QByteArray big = randomBytes(6 * 1024 * 1024, 11, 20) + text.toUtf8().repeated(6);
        big.resize(10 * 1024 * 1024);
        m_contents = {{u"empty.txt"_s, {}},
                      {u"text.csv"_s, text.toUtf8()},
                      {u"noise.bin"_s, randomBytes(150000, 12)},
                      {u"big.bin"_s, big},
                      {japaneseName, u"ソースコード表\n"_s.toUtf8()},
                      {u".hidden"_s, "secret-free dot file\n"_ba}};
        for (auto it = m_contents.cbegin(); it != m_contents.cend(); ++it)
            QVERIFY(writeFile(m_base + u'/' + it.key(), it.value()));
        // This file sits in a subfolder, which an update with no names does not pack, so processed
        // counts only m_contents.
        QVERIFY(writeFile(m_base + u"/sub/inner.txt"_s, "not packed"_ba));
        m_archive = m_root.filePath(u"ours.lzh"_s);
        // With no names and hidden files included, .hidden is packed and processed must equal the
        // six entries.
        const LzhResult result = LzhArchiver().update(m_archive, m_base, {}, true);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.processed, int(m_contents.size()));
    }

    void unavailableTextIsTheCallersText()
    {
        // The text is compared in full, blanks included.
        QCOMPARE(LzhArchiver::unavailableMessage(), u"LHA 形式書庫 を扱うには UNLHA32.DLL が 必要です。"_s);
    }

    void ourArchiveHasExpectedMethods()
    {
        QList<LzhEntry> entries;
        QVERIFY(LzhArchiver().list(m_archive, &entries).ok);
        QCOMPARE(entries.size(), m_contents.size());
        for (const LzhEntry &entry : std::as_const(entries)) {
            QCOMPARE(entry.headerLevel, 2);
            // Only the CSV and the big mixed file must shrink and get -lh5-. The empty, random and
            // short files are expected stored as -lh0-, and no entry may grow.
            const bool shouldShrink = entry.name == u"text.csv" || entry.name == u"big.bin";
            QCOMPARE(entry.method, shouldShrink ? "-lh5-"_ba : "-lh0-"_ba);
            QVERIFY(entry.packedSize <= entry.originalSize);
        }
    }

    void othersReadOurArchive_data()
    {
        QTest::addColumn<QString>("reader");
        // Each reader by its own name: Debian's lhasa and jlha-utils both offer /usr/bin/lha.
        QTest::newRow("lhasa") << u"lhasa"_s;
        QTest::newRow("jlha") << u"jlha"_s;
        QTest::newRow("bsdtar") << u"bsdtar"_s;
    }

    void othersReadOurArchive()
    {
        QFETCH(QString, reader);
        QVERIFY2(haveProgram(reader), qPrintable(reader + u" is not installed (make deps)"_s));
        // Each reader gets its own output folder, so results from different rows do not mix.
        const QString out = m_root.filePath(u"out-"_s + reader);
        QVERIFY(QDir().mkpath(out));
        Run result;
        if (reader != u"bsdtar") {
            // lhasa and jlha first list the archive with t, then extract with xq, using the output
            // folder as the working directory.
            result = run(reader, {u"t"_s, m_archive});
            QCOMPARE(result.exitCode, 0);
            result = run(reader, {u"xq"_s, m_archive}, out);
        } else {
            // bsdtar reads the header names as CP932, and its extracted Japanese name is looked up
            // as UTF-8 below.
            result = run(reader, {u"--options"_s, u"hdrcharset=CP932"_s, u"-xf"_s, m_archive, u"-C"_s, out});
        }
        QVERIFY2(result.exitCode == 0, result.err.constData());
        // The subfolder file was not packed, so no reader may create sub.
        QVERIFY(!QFileInfo::exists(out + u"/sub"_s));
        for (auto it = m_contents.cbegin(); it != m_contents.cend(); ++it) {
            // jlha takes each stored name byte for a Latin-1 character and lhasa writes the stored bytes as they
            // are; either way they must be our Shift_JIS.
            std::string path = QFile::encodeName(out).toStdString() + '/';
            // Every other name, and bsdtar's Japanese one, is looked up as UTF-8.
            if (it.key() != japaneseName || reader == u"bsdtar")
                path += it.key().toUtf8().toStdString();
            else if (reader == u"jlha")
                path += QString::fromLatin1(sjis(it.key())).toUtf8().toStdString();
            else
                path += sjis(it.key()).toStdString();
            // std::ifstream opens the byte path as given, so a raw Shift_JIS file name can be
            // opened without going through a QString.
            std::ifstream file(path, std::ios::binary);
            QVERIFY2(file.good(), path.c_str());
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            QVERIFY2(QByteArray::fromStdString(bytes) == it.value(), qPrintable(it.key()));
        }
    }

    void weReadJlhaArchives_data()
    {
        QTest::addColumn<QString>("switches");
        QTest::addColumn<QByteArray>("method");
        // Nine rows: methods lh5, lh6 and lh7, each at header levels 0, 1 and 2, passed to jlha as
        // one switch word.
        for (const char *m : {"5", "6", "7"}) {
            for (const char *h : {"0", "1", "2"}) {
                QTest::addRow("lh%s level %s", m, h) << u"co%1y%2"_s.arg(QLatin1StringView(m), QLatin1StringView(h))
                                                     << ("-lh"_ba + m + "-");
            }
        }
    }

    void weReadJlhaArchives()
    {
        QFETCH(QString, switches);
        QFETCH(QByteArray, method);
        QVERIFY2(haveProgram(u"jlha"_s), "jlha is not installed (make deps)");
        QTemporaryDir dir;
        const QString source = dir.filePath(u"source"_s);
        QString text;
        for (int i = 0; i < 5000; ++i)
            text += u"第%1行 お問い合わせありがとうございます。\n"_s.arg(i);
        // A nested folder, a name that again holds ソ, an empty file two levels down, and random
        // data beside the text.
        const QMap<QString, QByteArray> files{{u"本文.txt"_s, text.toUtf8()},
                                              {u"サブ/表ソ.csv"_s, QByteArray("1,2,3\r\n").repeated(3000)},
                                              {u"サブ/深い/empty.dat"_s, {}},
                                              {u"noise.bin"_s, randomBytes(40000, 21)}};
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(writeFile(source + u'/' + it.key(), it.value()));
        const QString archive = dir.filePath(u"jlha.lzh"_s);
        // jlha runs in the source folder, so stored names are relative to it and the whole サブ tree
        // goes in under its folder name.
        const Run made = run(u"jlha"_s, {switches, archive, u"本文.txt"_s, u"サブ"_s, u"noise.bin"_s}, source);
        QVERIFY2(made.exitCode == 0, made.err.constData());

        QList<LzhEntry> entries;
        QVERIFY(LzhArchiver().list(archive, &entries).ok);
        bool sawMethod = false;
        // At least one entry must use the row's method. Others, such as the empty file, may be
        // stored another way.
        for (const LzhEntry &entry : std::as_const(entries))
            sawMethod = sawMethod || entry.method == method;
        QVERIFY(sawMethod);

        const QString dest = dir.filePath(u"dest"_s);
        const LzhResult result = LzhArchiver().extract(archive, dest);
        QVERIFY2(result.ok, qPrintable(result.message));
        // Both trees must hold the same relative file paths, which checks the nested folders and
        // the Japanese names, and then each file's bytes are compared.
        QCOMPARE(filesUnder(dest), filesUnder(source));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY2(readFile(dest + u'/' + it.key()) == it.value(), qPrintable(it.key()));
    }

    void updateSelectsFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("includeHidden");
        QTest::addColumn<QStringList>("expected");
        // The files directly in the packed folder. sub/inner.txt is also written but sits in a
        // subfolder.
        const QStringList all{u".dot"_s, u"a.txt"_s, u"ab.dat"_s, u"b.txt"_s, u"c.dat"_s, u"日本.txt"_s};
        QTest::newRow("no names, hidden too") << QStringList() << true << all;
        // Without hidden files, .dot, the first name in the list, drops out.
        QTest::newRow("no names, no hidden") << QStringList() << false << all.mid(1);
        QTest::newRow("star") << QStringList{u"*.txt"_s} << true << QStringList{u"a.txt"_s, u"b.txt"_s, u"日本.txt"_s};
        QTest::newRow("question mark") << QStringList{u"?.dat"_s} << true << QStringList{u"c.dat"_s};
        // Patterns match without regard to case.
        QTest::newRow("wildcard in capitals") << QStringList{u"*.TXT"_s} << true
                                              << QStringList{u"a.txt"_s, u"b.txt"_s, u"日本.txt"_s};
        // A name with no file is skipped, and the update still succeeds.
        QTest::newRow("missing name skipped") << QStringList{u"none.txt"_s, u"a.txt"_s} << true
                                              << QStringList{u"a.txt"_s};
        QTest::newRow("hidden named, a 1") << QStringList{u".dot"_s} << true << QStringList{u".dot"_s};
        // Naming a hidden file does not override includeHidden being false.
        QTest::newRow("hidden named, a 0") << QStringList{u".dot"_s} << false << QStringList();
        // A folder given by name stores nothing, not even its files.
        QTest::newRow("folder named") << QStringList{u"sub"_s} << true << QStringList();
        QTest::newRow("nothing matches") << QStringList{u"*.xls"_s} << true << QStringList();
    }

    void updateSelectsFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, includeHidden);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString base = dir.filePath(u"base"_s);
        for (const QString &name : {u".dot"_s, u"a.txt"_s, u"ab.dat"_s, u"b.txt"_s, u"c.dat"_s, u"日本.txt"_s,
                                    u"sub/inner.txt"_s})
            QVERIFY(writeFile(base + u'/' + name, name.toUtf8()));
        const QString archive = dir.filePath(u"out.lzh"_s);
        const LzhResult result = LzhArchiver().update(archive, base, names, includeHidden);
        QVERIFY2(result.ok, qPrintable(result.message));
        // When nothing is selected, no archive file is created at all.
        QCOMPARE(QFileInfo::exists(archive), !expected.isEmpty());
        QStringList stored = storedNames(archive);
        // Both sides are sorted, so this checks only which names are stored, not their order.
        stored.sort();
        expected.sort();
        QCOMPARE(stored, expected);
    }

    void updateReplacesEntries()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(u"base"_s);
        const QString archive = dir.filePath(u"out.lzh"_s);
        QVERIFY(writeFile(base + u"/a.txt"_s, "old a"_ba));
        QVERIFY(writeFile(base + u"/b.txt"_s, "b stays"_ba));
        QVERIFY(LzhArchiver().update(archive, base, {}, true).ok);
        QVERIFY(writeFile(base + u"/a.txt"_s, QByteArray("new a ").repeated(1000)));
        QVERIFY(writeFile(base + u"/c.txt"_s, "c added"_ba));
        QVERIFY(writeFile(base + u"/b.txt"_s, "b changed but not named"_ba));
        // Only a.txt and c.txt are named: a is replaced and c is added, while b keeps its old
        // stored bytes although its file changed.
        const LzhResult result = LzhArchiver().update(archive, base, {u"a.txt"_s, u"c.txt"_s}, true);
        QVERIFY2(result.ok, qPrintable(result.message));
        // Compared unsorted, so the entries must come out in the order a, b, c.
        QCOMPARE(storedNames(archive), (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
        const QString dest = dir.filePath(u"dest"_s);
        QVERIFY(LzhArchiver().extract(archive, dest).ok);
        QCOMPARE(readFile(dest + u"/a.txt"_s), QByteArray("new a ").repeated(1000));
        QCOMPARE(readFile(dest + u"/b.txt"_s), "b stays"_ba);
        QCOMPARE(readFile(dest + u"/c.txt"_s), "c added"_ba);
    }

    void archiveInsideThePackedFolderLeavesItselfOut()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(u"base"_s);
        const QString archive = base + u"/out.lzh"_s;
        QVERIFY(writeFile(base + u"/a.txt"_s, "a"_ba));
        QVERIFY(LzhArchiver().update(archive, base, {}, true).ok);
        // The second run finds out.lzh inside base but must not pack it into itself.
        const LzhResult again = LzhArchiver().update(archive, base, {}, true);
        QVERIFY2(again.ok, qPrintable(again.message));
        QCOMPARE(storedNames(archive), QStringList{u"a.txt"_s});
    }

    void headerOfSize256IsPadded()
    {
        // 217 name bytes give a 256-byte header, whose low size byte would read as the end mark.
        const QByteArray name(217, 'n');
        const QByteArray header = LzhWriter::level2Header("-lh0-"_ba, 0, 0, QDateTime::currentDateTime(), 0, {}, name);
        // The header grows to 257 bytes, so its first byte reads 1.
        QCOMPARE(header.size(), 257);
        QCOMPARE(quint8(header.at(0)), quint8(1));

        QTemporaryDir dir;
        const QString base = dir.filePath(u"base"_s);
        QVERIFY(writeFile(base + u'/' + QString::fromLatin1(name), "first"_ba));
        QVERIFY(writeFile(base + u"/zz.txt"_s, "second"_ba));
        const QString archive = dir.filePath(u"out.lzh"_s);
        // The archive holds the long name first and zz.txt after it, and both entries must be
        // listed.
        QVERIFY(LzhArchiver().update(archive, base, {}, true).ok);
        QCOMPARE(storedNames(archive).size(), 2);
        QVERIFY2(haveProgram(u"lhasa"_s), "lhasa is not installed (make deps)");
        const Run listed = run(u"lhasa"_s, {u"l"_s, archive});
        // lhasa must reach the second entry, which shows it read past the 257-byte header.
        QVERIFY(listed.out.contains("zz.txt"));
    }

    void hostileArchive_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QStringList>("forbidden"); // relative to the row's folder
        QTest::addColumn<bool>("damaged");          // as opposed to sound data under unsafe names
        QTest::addColumn<QStringList>("extracted");
        // Every row except the bad header CRC expects only ok.txt to be written.
        const QStringList onlySafe{u"ok.txt"_s};

        // Each archive below ends with a zero byte after its entries, the end mark.
        const QByteArray safe = level2Entry({}, "ok.txt"_ba, "safe"_ba);
        // Puts .. in the level-2 folder field. evil.txt must not appear in the row's folder, one
        // level above dest.
        QTest::newRow("dot-dot folder") << level2Entry("..\xFF"_ba, "evil.txt"_ba, "x"_ba) + safe + '\0'
                                        << u"evil.txt"_s << QStringList{u"evil.txt"_s} << false << onlySafe;
        // Uses backslashes in a level-0 name. evil.txt must appear neither one nor two levels
        // above dest.
        QTest::newRow("dot-dot level 0") << level0Entry("-lh0-"_ba, "..\\..\\evil.txt"_ba, "x"_ba) + safe + '\0'
                                         << u"evil.txt"_s << QStringList{u"evil.txt"_s, u"../evil.txt"_s} << false << onlySafe;
        // An absolute name, checked at its own path.
        QTest::newRow("absolute") << level2Entry({}, "/tmp/lzh-test-evil.txt"_ba, "x"_ba) + safe + '\0'
                                  << u"lzh-test-evil.txt"_s << QStringList{u"/tmp/lzh-test-evil.txt"_s} << false << onlySafe;
        // A drive prefix must not become a folder named C: inside dest.
        QTest::newRow("drive prefix") << level0Entry("-lh0-"_ba, "C:\\evil.txt"_ba, "x"_ba) + safe + '\0'
                                      << u"evil.txt"_s << QStringList{u"dest/C:/evil.txt"_s} << false << onlySafe;
        // A -lhd- entry named link|.. with mode value 0120777. dest/link must not exist, not even
        // as a dangling link.
        QTest::newRow("link") << level0Entry("-lhd-"_ba, "link|.."_ba, {}, 0120777) + safe + '\0' << u"link"_s
                              << QStringList{u"dest/link"_s} << false << onlySafe;
        // Content under an ordinary name, but with its stored CRC one off. ok.txt comes first and
        // is extracted before the bad entry.
        QTest::newRow("bad data CRC") << safe + level2Entry({}, "bad.txt"_ba, "content"_ba, 1) + '\0'
                                      << u"bad.txt"_s << QStringList{u"dest/bad.txt"_s} << true << onlySafe;

        QTemporaryDir dir;
        const QString base = dir.filePath(u"base"_s);
        // These archive-building steps run in the data function, and their results are not
        // checked, so a failure here shows up only in the rows.
        writeFile(base + u"/ok.txt"_s, "safe"_ba);
        QString text;
        for (int i = 0; i < 3000; ++i)
            text += QString::number(i) + u';';
        writeFile(base + u"/packed.txt"_s, text.toLatin1());
        const QString packedArchive = dir.filePath(u"p.lzh"_s);
        LzhArchiver().update(packedArchive, base, {}, true);
        const QByteArray good = readFile(packedArchive);
        QByteArray flipped = good;
        // Changes one byte 200 bytes before the end, inside packed.txt's data, as the row's needle
        // expects.
        flipped[flipped.size() - 200] = char(flipped[flipped.size() - 200] ^ 0x21);
        QTest::newRow("damaged packed data") << flipped << u"packed.txt"_s << QStringList{u"dest/packed.txt"_s} << true << onlySafe;
        // Cutting the last 100 bytes leaves packed.txt incomplete.
        QTest::newRow("truncated") << good.left(good.size() - 100) << u"packed.txt"_s
                                   << QStringList{u"dest/packed.txt"_s} << true << onlySafe;
        QByteArray badHeader = good;
        badHeader[15] = char(badHeader[15] ^ 1); // time of the first entry: the header CRC no longer fits
        // The first entry's header fails, so nothing is extracted, ok.txt included.
        QTest::newRow("bad header CRC") << badHeader << u"ok.txt"_s << QStringList{u"dest/ok.txt"_s} << true << QStringList();
    }

    void hostileArchive()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, needle);
        QFETCH(QStringList, forbidden);
        QFETCH(bool, damaged);
        QFETCH(QStringList, extracted);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"hostile.lzh"_s);
        QVERIFY(writeFile(path, archive));
        const QString dest = dir.filePath(u"dest"_s);
        const LzhResult result = LzhArchiver().extract(path, dest);
        // Every row must make extraction fail and name the offending entry in its message.
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(needle), qPrintable(result.message));
        for (const QString &name : forbidden) {
            // Names starting with / are checked as they stand, and others under the row's
            // temporary folder, where dest also lives.
            const QString full = name.startsWith(u'/') ? name : dir.filePath(name);
            // QFileInfo::exists follows links and is false for a dangling one, so isSymLink
            // catches that case.
            QVERIFY2(!QFileInfo::exists(full) && !QFileInfo(full).isSymLink(), qPrintable(full));
        }
        // Whatever was sound is still extracted, and no temporary file is left behind.
        QCOMPARE(filesUnder(dest), extracted);
        // Testing looks at the data only: unsafe names in a sound archive are a matter for extraction.
        QCOMPARE(LzhArchiver().test(path).ok, !damaged);
    }

    void progressAndCancel()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(u"base"_s);
        for (int i = 0; i < 5; ++i)
            QVERIFY(writeFile(base + u"/f%1.txt"_s.arg(i), QByteArray::number(i)));
        const QString archive = dir.filePath(u"out.lzh"_s);

        // Given to the archiver by address, and set by the progress callback while update runs.
        std::atomic_bool cancel = false;
        QList<int> seen;
        LzhArchiver archiver;
        archiver.setCancelFlag(&cancel);
        // Called with the file index and the file count. A failing QCOMPARE here only returns from
        // the callback.
        archiver.setProgress([&](int index, int count) {
            QCOMPARE(count, 5);
            seen.append(index);
            // Cancels once file 2 is reported. After that, no later index may be reported, the
            // result must say it stopped, and no archive file may remain.
            if (index == 2)
                cancel = true;
        });
        LzhResult result = archiver.update(archive, base, {}, true);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, u"中止しました。"_s);
        QCOMPARE(seen, (QList<int>{0, 1, 2}));
        QVERIFY(!QFileInfo::exists(archive));

        cancel = false;
        seen.clear();
        archiver.setProgress([&](int index, int) { seen.append(index); });
        result = archiver.update(archive, base, {}, true);
        QVERIFY(result.ok);
        // Six calls for five files: indices 0 to 4, then 5, which equals the count.
        QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 4, 5}));
    }
    // Text of a few words in random order: every 3-byte prefix recurs hundreds of times in the window, and
    // the match search must still reach the longest match to keep up with jlha.
    void fewWordsInRandomOrderPackAsSmallAsJlha()
    {
        QVERIFY2(haveProgram(u"jlha"_s), "jlha is not installed (make deps)");
        QTemporaryDir dir;
        const QList<QByteArray> words{"the", "of", "and", "to", "in", "is", "that", "for"};
        QRandomGenerator generator(8);
        QByteArray text;
        // About 8 words in 100 end a line and the rest a space, until the text reaches 300000
        // bytes.
        while (text.size() < 300000)
            text += words[generator.bounded(int(words.size()))] + (generator.bounded(100) < 8 ? "\n" : " ");
        QVERIFY(writeFile(dir.filePath(u"src/words.txt"_s), text));
        const QString ours = dir.filePath(u"ours.lzh"_s);
        QVERIFY(LzhArchiver().update(ours, dir.filePath(u"src"_s), {}).ok);
        const Run made = run(u"jlha"_s, {u"c"_s, dir.filePath(u"jlha.lzh"_s), u"words.txt"_s}, dir.filePath(u"src"_s));
        QVERIFY2(made.exitCode == 0, made.err.constData());
        const qint64 oursSize = QFileInfo(ours).size();
        const qint64 jlhaSize = QFileInfo(dir.filePath(u"jlha.lzh"_s)).size();
        // Ours may be at most 1% larger in integer arithmetic: if the jlha archive is 100000
        // bytes, 101000 still passes.
        QVERIFY2(oursSize <= jlhaSize * 101 / 100, qPrintable(u"ours %1, jlha %2"_s.arg(oursSize).arg(jlhaSize)));
    }
};

// No widgets are used, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestLzhArchiver)
#include "tst_LzhArchiver.moc"
