// Times the page "送信履歴" on a generated history of 100,000 records (bodies of 300 to 900
// characters over 24 months): entering the page, a month filter, a keyword search (a rare word and
// a common one), the look-up of one message's copies a run makes first, and the delete of one
// month, each until the list is painted. Prints the resident
// memory after each step, and beside the wall time the processor time the step took.
// Usage: email-bench-history [RECORDS] [postgres]
// With "postgres" the history is kept on a PostgreSQL server of the benchmark's own, reached over
// loopback TCP (127.0.0.1).
#include "Clock.h"
#include "Database.h"
#include "Dialogs.h"
#include "HistoryListModel.h"
#include "HistoryPage.h"
#include "HistoryStore.h"
#ifdef EMAIL_BENCH_SERVER
#include "PgServer.h"
#endif

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Answers every question with OK and prints errors; the benchmark shows no boxes.
class SilentDialogs final : public Dialogs
{
public:
    Answer MessageDlg(const QString &, Type, bool, Default) override { return Answer::Ok; }
    void notice(const QString &) override {}
    bool askYesNo(const QString &, Default) override { return true; }
    Answer askYesNoCancel(const QString &) override { return Answer::Yes; }
    int choose(const QString &, const QStringList &, int defaultButton, int) override { return defaultButton; }
    void errorBox(const QString &text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    std::optional<QString> askText(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    QString chooseOpenFile(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseSaveFile(const QString &, const QString &, const QString &) override { return {}; }
};

long residentKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Fills SORIREKI through a connection of its own in one transaction (the program writes one
// record per mail; that speed is not what is measured here).
bool generate(const Database &data, int count)
{
    const QString name = u"fill"_s;
    const bool onServer = data.engine() == Database::Engine::Postgres;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(onServer ? u"QPSQL"_s : u"QSQLITE"_s, name);
        if (onServer) {
            const DataServer server = data.serverSettings();
            db.setHostName(server.host);
            db.setPort(server.port);
            db.setDatabaseName(server.database);
            db.setUserName(server.user);
        } else {
            db.setDatabaseName(data.databaseFile());
        }
        if (!db.open())
            return false;
        QSqlQuery query(db);
        query.exec(u"BEGIN"_s);
        query.prepare(u"INSERT INTO SORIREKI (Daytime,SOday,SOtime,SCODE,SOCom,SOTAN,SONAI,MEMO) "
                      u"VALUES (?,?,?,?,?,?,?,?)"_s);
        const QString phrase =
            u"いつも大変お世話になっております。新製品のご案内と今後の打合せ日程についてご連絡いたします。"_s;
        const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
        const qint64 span = qint64(24) * 30 * 24 * 60; // minutes over about 24 months
        ok = true;
        for (int i = 0; i < count && ok; ++i) {
            const QDateTime when = start.addSecs(60 * (span * i / count));
            QString body;
            const int length = 300 + (i * 7919) % 600;
            while (body.size() < length)
                body += phrase;
            body.truncate(length);
            if (i % 997 == 0)
                body += u"特別割引キャンペーン"_s; // the rare keyword: about 100 bodies
            query.addBindValue(when.toString(u"yyyyMMddHHmm"_s));
            query.addBindValue(when.toString(u"yyyy/MM/dd"_s));
            query.addBindValue(when.toString(u"HH:mm"_s));
            query.addBindValue(QString::number(i % 999999 + 1).rightJustified(6, u'0'));
            query.addBindValue(u"株式会社サンプル%1"_s.arg(i % 5000));
            query.addBindValue(u"担当者%1"_s.arg(i % 50));
            query.addBindValue(u"ご案内%1"_s.arg(i % 300));
            query.addBindValue(body);
            ok = query.exec();
        }
        ok = ok && query.exec(u"COMMIT"_s);
        query.exec(u"ANALYZE SORIREKI"_s);
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

struct Timing
{
    double ms = 0;
    double cpuMs = 0;
    int rows = 0;
};

// User and system time of this process: on a machine shared with other work the wall time
// includes waiting for a core, the processor time does not.
double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

template <typename Action> Timing timed(HistoryPage &page, Action &&action)
{
    QElapsedTimer timer;
    const double cpuStart = cpuMs();
    timer.start();
    action();
    page.repaint(); // the visible rows are read and painted before the time is taken
    QCoreApplication::processEvents();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e6, cpuMs() - cpuStart, page.historyList()->rowCount()};
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const bool onServer = argc > 2 && QByteArray(argv[2]) == "postgres";
    QTextStream out(stdout);

    QTemporaryDir root;
    // EMAIL_BENCH_KEEP=1 leaves the generated database for a look with other tools.
    root.setAutoRemove(!qEnvironmentVariableIsSet("EMAIL_BENCH_KEEP"));
    Database data;
#ifdef EMAIL_BENCH_SERVER
    PgServer server;
    if (onServer && !server.start(20000 + int(QCoreApplication::applicationPid() % 20000))) {
        out << "cannot start the server: " << server.error() << Qt::endl;
        return 1;
    }
#else
    if (onServer) {
        out << "built without the server engine's test support" << Qt::endl;
        return 1;
    }
#endif
    const OpenResult opened =
#ifdef EMAIL_BENCH_SERVER
        onServer ? data.openServer(server.newDatabase()) :
#endif
                 data.open(root.path(), Database::JournalMode::Wal);
    if (!opened) {
        out << "cannot open the database: " << opened.message << Qt::endl;
        return 1;
    }
    QElapsedTimer filling;
    filling.start();
    if (!generate(data, count)) {
        out << "cannot fill the database" << Qt::endl;
        return 1;
    }
#ifdef EMAIL_BENCH_SERVER
    // As the server's autovacuum would soon after: the visibility map, so that lists read the index alone.
    if (onServer && !server.admin(data.serverSettings().database, u"VACUUM ANALYZE SORIREKI"_s)) {
        out << "cannot vacuum: " << server.error() << Qt::endl;
        return 1;
    }
#endif
    if (onServer) {
        out << "server engine (PostgreSQL over 127.0.0.1)" << Qt::endl;
        out << "records: " << count << " (generated in " << filling.elapsed() << " ms)" << Qt::endl;
    } else {
        out << "database: " << data.databaseFile() << Qt::endl;
        out << "records: " << count << " (generated in " << filling.elapsed() << " ms, database "
            << QFileInfo(data.databaseFile()).size() / (1024 * 1024) << " MB)" << Qt::endl;
    }
    Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));

    SilentDialogs dialogs;
    AppContext context;
    context.dialogs = &dialogs;
    context.data = &data;
    HistoryPage page(context);
    page.resize(1000, 600);
    page.show();
    QCoreApplication::processEvents();
    out << "memory before:           " << residentKb() / 1024 << " MB" << Qt::endl;

    auto *month = page.findChild<QRadioButton *>(u"RadioButton9"_s);
    auto *date = page.findChild<QDateEdit *>(u"plDateEdit1"_s);
    auto *search = page.findChild<QPushButton *>(u"ShineSpeedButton9"_s);
    auto *remove = page.findChild<QPushButton *>(u"ShineSpeedButton10"_s);
    auto *keyword = page.findChild<QLineEdit *>(u"Edit23"_s);
    const auto leaveKeyword = [keyword](const QString &text) {
        keyword->setText(text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(keyword, &out);
    };
    const auto report = [&](const char *label, const Timing &timing) {
        out << label << QString::number(timing.ms, 'f', 1).rightJustified(7) << " ms (processor "
            << QString::number(timing.cpuMs, 'f', 0).rightJustified(4) << " ms), " << timing.rows
            << " rows, memory " << residentKb() / 1024 << " MB" << Qt::endl;
    };

    for (int run = 1; run <= 3; ++run)
        report(qPrintable(u"entering the page (%1):   "_s.arg(run)), timed(page, [&] { page.enter(); }));
    month->click();
    const QList<QDate> months{QDate(2025, 6, 1), QDate(2026, 3, 1), QDate(2025, 11, 1)};
    for (const QDate &chosen : months) {
        date->setDate(chosen);
        report(qPrintable(u"month filter %1:     "_s.arg(chosen.toString(u"yyyy/MM"_s))),
               timed(page, [&] { search->click(); }));
    }
    report("keyword, rare word:        ", timed(page, [&] { leaveKeyword(u"特別割引キャンペーン"_s); }));
    report("keyword, no match:         ", timed(page, [&] { leaveKeyword(u"該当なし"_s); }));
    report("keyword, every body:       ", timed(page, [&] { leaveKeyword(u"お世話"_s); }));
    report("keyword, rare word again:  ", timed(page, [&] { leaveKeyword(u"特別割引キャンペーン"_s); }));
    {
        // Before a run: the copies of one message sent in the last 30 days, found by subject and day.
        QElapsedTimer timer;
        const double cpuStart = cpuMs();
        timer.start();
        const auto copies = HistoryStore(data).latestCopies(u"ご案内7"_s, QString(), u"20261113"_s);
        report("copies of one message:     ", {static_cast<double>(timer.nsecsElapsed()) / 1e6, cpuMs() - cpuStart,
                                               copies ? int(copies->size()) : -1});
    }
    for (const QDate &chosen : months) {
        date->setDate(chosen);
        report(qPrintable(u"delete month %1:     "_s.arg(chosen.toString(u"yyyy/MM"_s))),
               timed(page, [&] { remove->click(); }));
    }
    report("entering the page again:   ", timed(page, [&] { page.enter(); }));
    return 0;
}
