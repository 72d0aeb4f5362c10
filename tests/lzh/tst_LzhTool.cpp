// The lzh command: switches, exit statuses and messages.
#include "LzhTestUtil.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace LzhTestUtil;

class TestLzhTool : public QObject
{
    Q_OBJECT

private:
    // Holds every file the tests make; the paths below all point into it and are set once in
    // initTestCase.
    QTemporaryDir m_dir;
    QString m_base;
    QString m_archive;
    QString m_truncated;

    // Runs the built command, whose path is fixed at compile time through LZH_TOOL_PATH.
    Run tool(const QStringList &args) { return run(QStringLiteral(LZH_TOOL_PATH), args); }

private slots:
    void initTestCase()
    {
        m_base = m_dir.filePath(u"base"_s);
        // The tree mixes non-ASCII text, a dot-file and a non-ASCII file name, so listing and
        // extracting cover all three.
        QVERIFY(writeFile(m_base + u"/letter.txt"_s, QByteArray("拝啓 ご案内申し上げます。\n").repeated(400)));
        QVERIFY(writeFile(m_base + u"/.profile"_s, "hidden"_ba));
        QVERIFY(writeFile(m_base + u"/名簿.csv"_s, QByteArray("1,2,3\n").repeated(50)));
        m_archive = m_dir.filePath(u"a.lzh"_s);
        // The dot-file enters this archive only because of -a1, which withoutA1DotFilesStayOut
        // confirms by leaving it out.
        const Run packed = tool({u"u"_s, u"-+"_s, u"-a1"_s, u"-n0"_s, u"-x1"_s, u"-jso0"_s, m_archive, m_base});
        QVERIFY2(packed.exitCode == 0, packed.err.constData());
        m_truncated = m_dir.filePath(u"cut.lzh"_s);
        // Dropping the last 40 bytes gives a damaged archive that the t, l and x rows must reject.
        QVERIFY(writeFile(m_truncated, readFile(m_archive).chopped(40)));
    }

    void listShowsOneLinePerEntry()
    {
        const Run listed = tool({u"l"_s, m_archive});
        QCOMPARE(listed.exitCode, 0);
        const QStringList lines = QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts);
        // Three lines, one for each file, dot-file included.
        QCOMPARE(lines.size(), 3);
        // Each line has five tab-separated fields: name, original size, packed size, method, and
        // time stamp.
        const QStringList letter = lines.filter(u"letter.txt"_s).value(0).split(u'\t');
        QCOMPARE(letter.size(), 5);
        // The original size is the UTF-8 byte length of the line times 400, not its character
        // count.
        QCOMPARE(letter[1], QString::number(QByteArray("拝啓 ご案内申し上げます。\n").size() * 400));
        QVERIFY(letter[2].toInt() < letter[1].toInt());
        QCOMPARE(letter[3], u"-lh5-"_s);
        QVERIFY(QDateTime::fromString(letter[4], u"yyyy-MM-dd HH:mm:ss"_s).isValid());
        QVERIFY(!lines.filter(u"名簿.csv"_s).isEmpty());
    }

    void exitStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("test sound") << QStringList{u"t"_s, u"{a}"_s} << true;
        QTest::newRow("test truncated") << QStringList{u"t"_s, u"{cut}"_s} << false;
        QTest::newRow("list truncated") << QStringList{u"l"_s, u"{cut}"_s} << false;
        QTest::newRow("extract with caller switches")
            << QStringList{u"x"_s, u"-n0"_s, u"-x1"_s, u"-jse1"_s, u"-jso1"_s, u"-jyo1"_s, u"{a}"_s, u"{out}"_s}
            << true;
        QTest::newRow("extract truncated") << QStringList{u"x"_s, u"{cut}"_s, u"{out}"_s} << false;
        QTest::newRow("missing archive") << QStringList{u"x"_s, u"{dir}/none.lzh"_s, u"{out}"_s} << false;
        // An unknown switch must fail before anything is packed.
        QTest::newRow("unknown switch") << QStringList{u"u"_s, u"-q9"_s, u"{dir}/n.lzh"_s, u"{base}"_s} << false;
        QTest::newRow("unknown command") << QStringList{u"z"_s, u"{a}"_s} << false;
        QTest::newRow("missing operands") << QStringList{u"u"_s, u"{dir}/n.lzh"_s} << false;
        QTest::newRow("no base folder") << QStringList{u"u"_s, u"{dir}/n.lzh"_s, u"{dir}/nowhere"_s} << false;
    }

    void exitStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, succeeds);
        QTemporaryDir out;
        for (QString &arg : args) {
            // Placeholders are literal text swapped in every argument, e.g. "{dir}/none.lzh"
            // becomes the temporary folder's path followed by "/none.lzh".
            arg.replace(u"{a}"_s, m_archive).replace(u"{cut}"_s, m_truncated).replace(u"{out}"_s, out.path());
            arg.replace(u"{base}"_s, m_base).replace(u"{dir}"_s, m_dir.path());
        }
        const Run result = tool(args);
        // Success means both a zero exit status and an empty standard error, while failure needs a
        // non-zero status and some message.
        QCOMPARE(result.exitCode == 0, succeeds);
        QCOMPARE(result.err.isEmpty(), succeeds);
        // Only extract rows check the output, confirming that the non-ASCII name and the dot-file
        // come back byte for byte.
        if (succeeds && args.first() == u"x") {
            QCOMPARE(readFile(out.filePath(u"名簿.csv"_s)), readFile(m_base + u"/名簿.csv"_s));
            QCOMPARE(readFile(out.filePath(u".profile"_s)), "hidden"_ba);
        }
    }

    void withoutA1DotFilesStayOut()
    {
        const QString archive = m_dir.filePath(u"nohidden.lzh"_s);
        // Packs with the pattern "*" and without -a1.
        QCOMPARE(tool({u"u"_s, archive, m_base, u"*"_s}).exitCode, 0);
        const Run listed = tool({u"l"_s, archive});
        QVERIFY(!listed.out.contains(".profile"));
        QVERIFY(listed.out.contains("letter.txt"));
    }

    // A name with folder parts packs that file under its path; lha reads it back there.
    void subPathNameIsPackedUnderItsPath()
    {
        QTemporaryDir work;
        const QString base = work.filePath(u"base"_s);
        QVERIFY(writeFile(base + u"/sub/file.txt"_s, "nested text\n"_ba));
        QVERIFY(writeFile(base + u"/top.txt"_s, "top\n"_ba));
        const QString archive = work.filePath(u"s.lzh"_s);
        // Names given after the base folder are taken relative to it.
        const Run packed = tool({u"u"_s, u"-x1"_s, archive, base, u"sub/file.txt"_s, u"top.txt"_s});
        QVERIFY2(packed.exitCode == 0, packed.err.constData());
        QVERIFY(packed.err.isEmpty());
        // Removes everything from the first tab onward, leaving only the stored name of each
        // entry.
        const QStringList names = QString::fromUtf8(tool({u"l"_s, archive}).out).split(u'\n', Qt::SkipEmptyParts)
                                      .replaceInStrings(QRegularExpression(u"\t.*"_s), QString());
        // The stored order is expected to be top.txt first, not the order the names were given.
        QCOMPARE(names, (QStringList{u"top.txt"_s, u"sub/file.txt"_s}));
        // Fails rather than skips when the external reader is absent.
        QVERIFY2(haveProgram(u"lhasa"_s), "lhasa is not installed (make deps)");
        QTemporaryDir out;
        // Extracts into a fresh folder so the nested path must be recreated there.
        QCOMPARE(run(u"lhasa"_s, {u"xq"_s, archive}, out.path()).exitCode, 0);
        QCOMPARE(readFile(out.filePath(u"sub/file.txt"_s)), "nested text\n"_ba);
    }

    // Names that pack nothing are named on standard error and the exit status is 2; the rest is packed.
    void skippedNamesAreReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << u"none.txt"_s << u"該当するファイルがありません"_s;
        QTest::newRow("missing in subfolder") << u"sub/none.txt"_s << u"該当するファイルがありません"_s;
        QTest::newRow("folder") << u"sub"_s << u"フォルダのため入れませんでした"_s;
        QTest::newRow("outside") << u"../base/top.txt"_s << u"基準フォルダの外"_s;
    }

    void skippedNamesAreReported()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir work;
        const QString base = work.filePath(u"base"_s);
        QVERIFY(writeFile(base + u"/sub/file.txt"_s, "nested\n"_ba));
        QVERIFY(writeFile(base + u"/top.txt"_s, "top\n"_ba));
        const QString archive = work.filePath(u"m.lzh"_s);
        const Run packed = tool({u"u"_s, archive, base, u"top.txt"_s, name});
        // Packing only part of the names yields status 2 rather than 0 or a plain failure.
        QCOMPARE(packed.exitCode, 2);
        const QString err = QString::fromUtf8(packed.err);
        // Each skipped name is reported as the name, a colon and space, then the reason text.
        QVERIFY2(err.contains(name + u": "_s) && err.contains(reason), qPrintable(err));
        QVERIFY(tool({u"l"_s, archive}).out.contains("top.txt"));

        // Nothing packed at all: no archive, and still status 2.
        const QString empty = work.filePath(u"e.lzh"_s);
        QCOMPARE(tool({u"u"_s, empty, base, name}).exitCode, 2);
        // With nothing to pack, no archive file may be left behind.
        QVERIFY(!QFile::exists(empty));
    }
};

QTEST_GUILESS_MAIN(TestLzhTool)
#include "tst_LzhTool.moc"
