// email-postal CSV [DATA_FOLDER]: installs Japan Post's postal-code file into the data folder's database.
#include "Database.h"
#include "PostalCodeStore.h"
#include "PostalCsvImporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

using namespace Qt::StringLiterals;

// Takes a CSV path and an optional data folder, parses the whole CSV into rows, opens the folder's
// database and replaces its postal data with those rows, then prints the row count and the
// database file path. Exit code 2 means bad arguments, 1 means any later failure and 0 means
// success.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    // One or two arguments are accepted, and a help flag is recognized only as the first one, so
    // "a.csv -h" treats -h as the folder.
    if (args.isEmpty() || args.size() > 2 || args.first() == u"-h"_s || args.first() == u"--help"_s) {
        err << u"使い方: email-postal KEN_ALL.CSV [データフォルダ]"_s << Qt::endl;
        return 2;
    }
    const QString csv = args.at(0);
    // Without a folder argument, the Tarnwick/Email subfolder of the generic writable data
    // location is used.
    const QString folder =
        args.size() > 1 ? args.at(1)
                        : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Tarnwick/Email"_s;
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        err << u"データフォルダ「%1」を作れません！"_s.arg(QDir::toNativeSeparators(folder)) << Qt::endl;
        return 1;
    }

    // Parse first so that a bad file never touches the database.
    const PostalCsvImporter::ParseResult parsed = PostalCsvImporter::parseFile(csv);
    if (!parsed.ok) {
        err << parsed.message << Qt::endl;
        return 1;
    }
    Database module;
    // The rollback journal works in any folder, network shares included.
    const OpenResult opened = module.open(folder, Database::JournalMode::Delete);
    if (!opened.ok) {
        err << opened.message << Qt::endl;
        return 1;
    }
    const DataResult installed = PostalCodeStore(module).replacePostalData(parsed.rows);
    if (!installed.ok) {
        err << installed.message << Qt::endl;
        return 1;
    }
    // The count printed is the one returned by the store, not the number of parsed rows.
    out << u"郵便番号 %1 件を登録しました（%2）。"_s.arg(installed.rows)
               .arg(QDir::toNativeSeparators(module.databaseFile()))
        << Qt::endl;
    return 0;
}
