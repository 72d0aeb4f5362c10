// The whole bulk run on the send page: N contacts in one group, from pressing "送信　" to the last
// history record written, no pace, STARTTLS + AUTH against the loopback peer. Prints the time,
// the process memory and the longest stall of the user-interface thread during the run.
#include "AddressBookStore.h"
#include "AppContext.h"
#include "ContactListModel.h"
#include "Database.h"
#include "HistoryStore.h"
#include "JobRunner.h"
#include "MessageStore.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "SendPage.h"
#include "Settings.h"
#include "SmtpTransport.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const char *name)
{
    // Reads the whole status file at once; -1 means the file could not be opened or no line starts
    // with name.
    QFile file(u"/proc/self/status"_s);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // name must include its colon, as both callers pass it. mid skips the name plus one character,
    // and the first space-separated token is the number. For example "VmRSS:\t  12345 kB" gives
    // 12345.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qstrlen(name) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform is chosen before QApplication is built, so the page is shown with no display
    // present.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption portOption(u"port"_s, u"server port"_s, u"port"_s);
    const QCommandLineOption caOption(u"ca"_s, u"certificate file to trust"_s, u"file"_s);
    const QCommandLineOption countOption(u"count"_s, u"contacts"_s, u"n"_s, u"1000"_s);
    parser.addOptions({portOption, caOption, countOption});
    parser.process(app);
    // Text that is not a number gives 0 from toInt, and then no contacts are inserted.
    const int count = parser.value(countOption).toInt();

    QTemporaryDir dir;
    AppContext context;
    context.paths.userName = dir.path() + u"/appdata"_s;
    context.paths.documents = dir.path() + u"/documents"_s;
    context.paths.desktop = dir.path() + u"/desktop"_s;
    context.paths.programDir = dir.path() + u"/program/"_s;
    // The user and work folders must exist before the settings file and the database are opened in
    // them.
    QDir().mkpath(context.paths.userFolder());
    QDir().mkpath(context.paths.workFolder());
    MemorySecretStore secrets;
    Settings settings(&secrets);
    settings.setIniFileName(context.paths.settingsFile());
    settings.writeString(u"SMTP"_s, u"localhost"_s);
    settings.writeString(u"PORT"_s, parser.value(portOption));
    settings.writeString(u"FromN"_s, u"taro@example.jp"_s);
    settings.writeString(u"MID"_s, u"bench"_s);
    settings.writeString(u"PASS"_s, qEnvironmentVariable("SMTP_BENCH_PASSWORD"));
    settings.writeString(u"REPLE"_s, u"山田 太郎"_s);
    settings.writeString(u"GR01"_s, u"得意先"_s);
    settings.writeInteger(u"SendPerConnection"_s, 0); // one session for the run, as the transport benchmark

    Database data;
    // The book is opened with write-ahead logging; if opening fails, the message goes to stderr
    // and the bench ends with 1.
    if (const OpenResult opened = data.open(context.paths.userFolder(), Database::JournalMode::Wal); !opened.ok) {
        QTextStream(stderr) << opened.message << '\n';
        return 1;
    }
    // The codes run 000001, 000002 and so on, and every contact is put in group "01", the group
    // named 得意先 above.
    for (int i = 1; i <= count; ++i) {
        ContactRecord contact;
        contact.tcode = QString::number(i).rightJustified(6, u'0');
        contact.com1 = u"株式会社サンプル商事%1"_s.arg(i);
        contact.tan1 = u"営業部 佐藤 花子"_s;
        contact.mail = u"hanako%1@example.com"_s.arg(i);
        contact.group = u"01"_s;
        AddressBookStore(data).insertContact(contact);
    }
    // The transport benchmark's message: a 2 KB Japanese body in lines of 38 characters.
    const QString paragraph =
        u"いつも大変お世話になっております。このたび弊社では新製品の発表会を開催する運びとなりました。"_s;
    QString text;
    // The paragraph is repeated until the UTF-8 form reaches 2048 bytes, so the body ends on the
    // first whole paragraph past that size.
    while (text.toUtf8().size() < 2048)
        text += paragraph;
    QStringList lines{u"ご担当者様"_s};
    // The text is cut into 38-character lines after the greeting line; the last line may be
    // shorter.
    for (qsizetype i = 0; i < text.size(); i += 38)
        lines << text.mid(i, 38);
    MessageStore(data).insertContent({u"001"_s, u"【ご案内】新製品発表会のお知らせ～ご来場お待ちしております"_s,
                                      u"01"_s, QString(), lines.join(u'\n')});

    ScriptedDialogs dialogs;
    SmtpTransport mail;
    // clearFields runs first, so the trust file set next is not wiped.
    mail.clearFields();
    mail.caCertificatesFile = parser.value(caOption);
    JobRunner runner;
    context.settings = &settings;
    context.dialogs = &dialogs;
    context.data = &data;
    context.mail = &mail;
    context.runner = &runner;

    // The page is built only after every context pointer has been set, and the runner is owned by
    // the page.
    SendPage page(context);
    runner.setOwner(&page);
    page.refreshGroupLists();
    page.loadSettings(settings);
    page.enter();
    page.resize(900, 600);
    page.show();
    // Pending events are processed once, so the shown page has settled before the buttons are
    // clicked.
    QCoreApplication::processEvents();

    // activated is emitted by hand because setCurrentIndex from code emits only
    // currentIndexChanged; the page reacts to activated.
    page.findChild<QRadioButton *>(u"MButton2"_s)->click();
    auto *titles = page.findChild<QComboBox *>(u"ComboBox1"_s);
    titles->setCurrentIndex(0);
    emit titles->activated(0);
    // An empty recipient list means the group's contacts never reached the list, so the run would
    // send nothing.
    if (page.recipientList()->rowCount() == 0) {
        QTextStream(stderr) << "group not listed\n";
        return 1;
    }

    // The user-interface thread's heartbeat: the longest gap between two ticks is the longest stall.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QElapsedTimer run;
    QList<std::pair<qint64, qint64>> stalls; // (ms into the run, length) of stalls over 30 ms
    // Each tick restarts sinceTick and gets the gap since the previous tick. A gap over 30 ms is
    // stored with its start: a tick at 500 ms after a 40 ms gap records a 40 ms stall at 460 ms.
    QObject::connect(&heartbeat, &QTimer::timeout, &page, [&] {
        const qint64 gap = sinceTick.restart();
        longestStall = std::max(longestStall, gap);
        if (gap > 30)
            stalls.append({run.elapsed() - gap, gap});
    });

    // Resident memory is taken before the run, to set against the peak afterwards.
    const long rssBefore = statusKb("VmRSS:");
    // The run starts from the event loop so app.exec is already running. The elapsed time assumes
    // the click returns only once the run is over, and any heartbeat ticks can come only from
    // events the click itself processes.
    QTimer::singleShot(0, &page, [&] {
        // sinceTick starts together with the heartbeat, so the first gap is measured from the
        // start of the run.
        sinceTick.start();
        heartbeat.start();
        run.start();
        page.findChild<QPushButton *>(u"Button5"_s)->click();
        const qint64 elapsed = run.nsecsElapsed();
        heartbeat.stop();
        const double seconds = double(elapsed) / 1e9;
        // VmHWM is the peak over the whole process life, so peak minus rssBefore is how far the
        // run grew above the starting memory.
        const long peak = statusKb("VmHWM:");
        // One history record is expected per contact; the exit code below compares the two counts.
        const size_t records = HistoryStore(data).historyNewestFirst().size();
        QTextStream out(stdout);
        out << QString::asprintf("%-28s %5d messages in %6.2f s = %7.1f messages/s\n", "send page, whole run", count,
                                 seconds, count / seconds);
        out << QString::asprintf("  records written %zu; memory: RSS before %ld kB, peak %ld kB (+%ld kB)\n", records,
                                 rssBefore, peak, peak - rssBefore);
        out << QString::asprintf("  longest stall of the user-interface thread: %lld ms\n", longestStall);
        for (const auto &[at, length] : stalls)
            out << QString::asprintf("  stall of %lld ms at %lld ms\n", length, at);
        // Each dialog text is printed on a single line, with its line breaks turned into spaces.
        for (const QString &shown : dialogs.texts())
            out << "  dialog: " << QString(shown).replace(u'\n', u' ') << '\n';
        // The bench succeeds only when the number of history records equals the number of
        // contacts.
        QCoreApplication::exit(records == size_t(count) ? 0 : 1);
    });
    return app.exec();
}
