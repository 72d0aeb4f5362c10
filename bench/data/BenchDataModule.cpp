// Times the data module's contact listings on a generated address book of 100,000 contacts.
// Usage: email-bench-data [CONTACTS]
#include "TDataModule1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Fills ADRESS in one transaction through SQLite directly; only the reads are measured.
bool generate(const QString &file, int count)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_stmt *insert = nullptr;
    bool ok =
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "INSERT INTO ADRESS (Tcode, Com1, Com2, Yomi, UBI, ADR, TEL, TAN1, Mail, \"Group\", ST03) "
                           "VALUES (?, ?, '', ?, '1000001', ?, '03-0000-0000', ?, ?, ?, ?)",
                           -1, &insert, nullptr) == SQLITE_OK;
    static const char *const kinds[] = {"株式会社", "有限会社", "合同会社", "商事", "物産"};
    static const char *const readings[] = {"ｶﾌﾞｼｷｶﾞｲｼｬ", "ﾕｳｹﾞﾝｶﾞｲｼｬ", "ｺﾞｳﾄﾞｳｶﾞｲｼｬ", "ｼｮｳｼﾞ", "ﾌﾞｯｻﾝ"};
    for (int i = 1; ok && i <= count; ++i) {
        const QByteArray code = QByteArray::number(i).rightJustified(6, '0');
        const QByteArray company = QByteArray(kinds[i % 5]) + "サンプル" + QByteArray::number(i);
        const QByteArray reading = QByteArray(readings[i % 5]) + "ｻﾝﾌﾟﾙ" + QByteArray::number(i);
        const QByteArray address = "東京都千代田区千代田" + QByteArray::number(i % 100) + "番地";
        const QByteArray person = "担当者" + QByteArray::number(i);
        const QByteArray mail = "user" + QByteArray::number(i) + "@example.jp";
        const QByteArray group = QByteArray::number(i % 15 + 1).rightJustified(2, '0');
        sqlite3_bind_text(insert, 1, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, company.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, reading.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, address.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, person.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, mail.constData(), -1, SQLITE_TRANSIENT);
        if (i % 16 == 0)
            sqlite3_bind_null(insert, 7);
        else
            sqlite3_bind_text(insert, 7, group.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 8, i % 7 == 0 ? 1 : 0);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Median of several runs, so one slow run on a shared machine does not decide the figure.
double medianMs(const std::function<size_t()> &action, size_t &rows)
{
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        rows = action();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100000;

    QTemporaryDir dir;
    TDataModule1 module;
    if (!dir.isValid() || !module.open(dir.path(), TDataModule1::JournalMode::Wal).ok) {
        QTextStream(stderr) << "cannot create the database" << Qt::endl;
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    if (!generate(module.databaseFile(), count)) {
        QTextStream(stderr) << "cannot fill the address book" << Qt::endl;
        return 1;
    }
    out << "address book: " << count << " contacts generated in " << timer.elapsed() << " ms" << Qt::endl;

    const int gapStart = std::max(1, count / 2);
    module.deleteContact(QString::number(count - 10).rightJustified(6, u'0'));

    struct Case
    {
        const char *name;
        std::function<size_t()> action;
    };
    const std::vector<Case> cases{
        {"contactLines()", [&] { return module.contactLines().size(); }},
        {"searchContacts(\"商事\") (1 in 5 match)", [&] { return module.searchContacts(u"商事"_s).size(); }},
        {"searchContacts(\"ｻﾝﾌﾟﾙ4242\") (few match)", [&] { return module.searchContacts(u"ｻﾝﾌﾟﾙ4242"_s).size(); }},
        {"contactsInGroup(\"07\")", [&] { return module.contactsInGroup(u"07"_s).size(); }},
        {"contactsWithoutGroup()", [&] { return module.contactsWithoutGroup().size(); }},
        {"contactsInTeam(3)", [&] { return module.contactsInTeam(3).size(); }},
        {"nextFreeContactCode(1) (all taken up to a late gap)",
         [&] { return size_t(module.nextFreeContactCode(1).toInt()); }},
        {"nextFreeContactCode(mid-book)", [&] { return size_t(module.nextFreeContactCode(gapStart).toInt()); }},
    };
    bool allFast = true;
    for (const Case &c : cases) {
        size_t rows = 0;
        const double ms = medianMs(c.action, rows);
        allFast = allFast && ms < 100.0;
        out << QString::fromUtf8(c.name).leftJustified(52) << QString::number(ms, 'f', 1).rightJustified(8) << " ms  ("
            << rows << ")" << Qt::endl;
    }
    out << (allFast ? "all under 100 ms" : "SLOWER THAN 100 ms") << Qt::endl;
    return allFast ? 0 : 1;
}
