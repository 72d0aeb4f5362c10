// lzh: packs, unpacks, lists and tests LZH archives from the command line.
#include "LzhArchiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// This usage text is printed after each argument error, whether it stands alone or follows a
// specific complaint.
const QString usage = u"使い方:\n"
                      u"  lzh u [-a1] [-n0] [-x1] [-jso0] 書庫 基準フォルダ [名前...]\n"
                      u"  lzh x [-n0] [-x1] [-jse1] [-jso1] [-jyo1] 書庫 展開先フォルダ\n"
                      u"  lzh l 書庫\n"
                      u"  lzh t 書庫\n"_s;

// Writes the text to stderr and returns 1, so each caller can write return fail(...) and the
// program exits with status 1.
int fail(const QString &text)
{
    QTextStream err(stderr);
    err << text << Qt::endl;
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The program's own name is dropped, so the first remaining argument is the command.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return fail(usage);
    const QString command = args.takeFirst();

    // Switches: a letter group followed by a value ("-a1", "-jso0"); "-+" is the caller's fixed switch.
    static const QStringList accepted{u"a"_s, u"n"_s, u"x"_s, u"jso"_s, u"jse"_s, u"jyo"_s};
    QMap<QString, QString> options;
    QStringList operands;
    for (const QString &arg : std::as_const(args)) {
        // An argument is read as a switch only before the first operand; after that, anything
        // starting with "-" is an operand, and so is a lone "-". The leading letters form the key
        // and the rest is the value: "-jso0" gives key "jso" and value "0", while "-a" gives "a"
        // with an empty value. A repeated key keeps only its last value, and an unknown key such
        // as "-z1" fails with the usage text.
        if (arg.startsWith(u'-') && arg.size() > 1 && operands.isEmpty()) {
            if (arg == u"-+")
                continue;
            const QString body = arg.mid(1);
            qsizetype split = 0;
            while (split < body.size() && body.at(split).isLetter())
                ++split;
            const QString key = body.left(split);
            if (!accepted.contains(key))
                return fail(u"知らないスイッチです: %1\n"_s.arg(arg) + usage);
            options.insert(key, body.mid(split));
            continue;
        }
        operands.append(arg);
    }

    QTextStream out(stdout);
    LzhArchiver archiver;
    if (command == u"l" || command == u"t") {
        if (operands.size() != 1)
            return fail(usage);
        // t tests the archive and prints only how many entries it processed.
        if (command == u"t") {
            const LzhResult result = archiver.test(operands[0]);
            if (!result.ok)
                return fail(result.message);
            out << u"%1 件の項目に誤りはありません。"_s.arg(result.processed) << Qt::endl;
            return 0;
        }
        // l prints one tab-separated line per entry: name, original size, packed size, method and
        // local modification time. The entries are printed even when the result then reports
        // failure.
        QList<LzhEntry> entries;
        const LzhResult result = archiver.list(operands[0], &entries);
        for (const LzhEntry &entry : std::as_const(entries)) {
            out << entry.name << u'\t' << entry.originalSize << u'\t' << entry.packedSize << u'\t'
                << QString::fromLatin1(entry.method) << u'\t'
                << entry.modified.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) << Qt::endl;
        }
        return result.ok ? 0 : fail(result.message);
    }
    if (command == u"u") {
        // u needs an archive and a base folder; the names after them are optional and are passed
        // on as a list.
        if (operands.size() < 2)
            return fail(usage);
        const LzhResult result = archiver.run(command, operands[0], operands[1], operands.mid(2), options);
        QTextStream err(stderr);
        // Skipped names go to stderr before the overall result is checked, so they are reported
        // even when the run fails.
        for (const QString &line : result.skipped)
            err << line << Qt::endl;
        if (!result.ok)
            return fail(result.message);
        if (!result.message.isEmpty())
            out << result.message << Qt::endl;
        // 2: the archive was written (or left as it was) but some names packed nothing.
        return result.skipped.isEmpty() ? 0 : 2;
    }
    if (command == u"x") {
        if (operands.size() != 2)
            return fail(usage);
        // x takes exactly an archive and a destination folder, and passes an empty name list.
        const LzhResult result = archiver.run(command, operands[0], operands[1], {}, options);
        return result.ok ? 0 : fail(result.message);
    }
    // Any other command word ends here with status 1.
    return fail(u"知らないコマンドです: %1\n"_s.arg(command) + usage);
}
