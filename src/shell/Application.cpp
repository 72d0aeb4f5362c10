/*
 * Prepares the Qt application and wires up the services of one run. runEmail first calls
 * prepareApplication, then claims the single-run lock before it fills the AppContext. It then
 * builds the pages and the main window, opens the data and loads the settings, and only then shows
 * the window and enters the event loop. Opening a data folder or server goes through
 * openDataFolder or prepareServerData, which may run the slow first open on a worker behind the
 * JobRunner's progress window.
 */
#include "Application.h"

#include "AccessibleChoiceButton.h"
#include "Database.h"
#include "Dialogs.h"
#include "DriveCheck.h"
#include "JobRunner.h"
#include "KeyboardMenus.h"
#include "MainWindow.h"
#include "SecretStore.h"
#include "ServerChoice.h"
#include "Settings.h"
#include "SmtpTransport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QLockFile>
#include <QProxyStyle>
#include <QTimer>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace {

// A proxy over the current style that changes only the password mask character and passes every
// other hint on.
class EmailStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // The hint is returned as an int, so the character's code point is what is returned.
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void prepareApplication(QApplication &app)
{
    QApplication::setApplicationName(u"Email"_s);
    QApplication::setOrganizationName(u"Tarnwick"_s);
    installAccessibleChoiceButtons();
    installKeyboardMenus();
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // The translator is parented to the app, so it lives as long as the app does. It is installed
    // only when the qtbase_ja file loads; otherwise Qt's own texts stay untranslated.
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Japanese), u"qtbase"_s, u"_"_s,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    QFont font = QApplication::font();
    // The first listed family that is installed is used, and the previous default family is the
    // last fallback.
    font.setFamilies({u"Noto Sans CJK JP"_s, u"Noto Sans JP"_s, font.family()});
    QApplication::setFont(font);
    QApplication::setStyle(new EmailStyle);
}

Database::JournalMode journalModeFor(const QString &dataFolder, const Paths &paths, const QString &mountTable)
{
    // canonicalFilePath is empty for a folder that does not exist, so cleanPath still lets
    // "/x/Email/" and "/x/Email" compare equal.
    const auto canonical = [](const QString &folder) {
        const QString path = QFileInfo(folder).canonicalFilePath();
        return path.isEmpty() ? QDir::cleanPath(folder) : path;
    };
    const bool defaultFolder = canonical(dataFolder) == canonical(paths.userFolder());
    return defaultFolder && !isNetworkFolder(dataFolder, mountTable) ? Database::JournalMode::Wal
                                                                     : Database::JournalMode::Delete;
}

namespace {

// What to do about a damaged file, inserted into its message: the newest dated backup and the way to it.
QString restoreAdvice(const QString &message, const QString &backupFolder)
{
    // The dated backups "M_yyyy-mm-dd.LZH", whose names sort by date.
    const QStringList dated =
        QDir(backupFolder).entryList({u"M_[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9].LZH"_s}, QDir::Files, QDir::Name);
    const QString moveFirst = u"壊れたファイルを別のフォルダへ移してからプログラムを起動し直し、"_s;
    QString advice;
    // Sorting by name puts the latest date last, e.g. M_2023-01-05 after M_2022-12-31.
    if (!dated.isEmpty())
        advice = moveFirst + u"「ﾌｧｲﾙ」の「復元」で最新のバックアップ「%1」を選んでください。"_s.arg(
                                 QDir::toNativeSeparators(QDir(backupFolder).filePath(dated.constLast())));
    else
        advice = u"バックアップ用フォルダ「%1」にバックアップ（M_年-月-日.LZH）がありません。"_s.arg(
                     QDir::toNativeSeparators(backupFolder)) +
                 moveFirst + u"「ﾌｧｲﾙ」の「復元」でほかのメディアのバックアップを選んでください。"_s;
    // Before the engine's detail line, which stays last.
    const qsizetype detail = message.indexOf(u'\n');
    // With no newline the advice goes at the end; with one, "A\nB" becomes "A" + advice + "\nB".
    if (detail < 0)
        return message + advice;
    return message.left(detail) + advice + message.mid(detail);
}

} // namespace

QString openDataFolder(Database &module, const QString &dataFolder, Database::JournalMode mode, JobRunner &runner,
                       const QString &backupFolder)
{
    // Backup advice is added only when the file was found damaged and a backup folder is known.
    const auto refusal = [&](const OpenResult &opened, bool damaged) {
        return damaged && !backupFolder.isEmpty() ? restoreAdvice(opened.message, backupFolder) : opened.message;
    };
    if (Database::upgradeWillTakeAWhile(dataFolder)) {
        const QString title = u"データを新しい形式に変換しています…"_s;
        bool damaged = false;
        // A connection belongs to the thread that opened it: the worker opens the file with one of its own.
        FunctionJob upgrade([&](JobContext &context) {
            context.progress(0, 0, title);
            Database worker;
            const OpenResult opened = worker.open(dataFolder, mode);
            // This is captured by reference, so refusal inside the job sees the worker's own
            // damage state.
            damaged = worker.openFoundDamage();
            return opened.ok ? JobResult::done() : JobResult::failed(refusal(opened, damaged));
        });
        // The steps commit one by one: stopping part-way would leave a file between two versions.
        upgrade.setCancellable(false);
        // On failure the job's message, which already includes any advice, is returned and the
        // module is not opened.
        if (const JobResult upgraded = runner.run(upgrade, title); !upgraded.ok())
            return upgraded.message;
    }
    // The module is always opened on this thread, whether or not a worker upgraded the file first.
    const OpenResult opened = module.open(dataFolder, mode);
    return opened.ok ? QString() : refusal(opened, module.openFoundDamage());
}

QString prepareServerData(const DataServer &server, JobRunner &runner)
{
    const QString title = u"データを新しい形式に変換しています…"_s;
    FunctionJob prepare([&](JobContext &context) {
        context.progress(0, 0, title);
        Database worker;
        const OpenResult opened = worker.openServer(server);
        return opened.ok ? JobResult::done() : JobResult::failed(opened.message);
    });
    // The worker's steps cannot be stopped part-way, for the same reason as the folder upgrade
    // above.
    prepare.setCancellable(false);
    const JobResult prepared = runner.run(prepare, title);
    return prepared.ok() ? QString() : prepared.message;
}

std::unique_ptr<QLockFile> claimSingleRun(const Paths &paths)
{
    // The folder may not exist on the first run, and the lock file cannot be created without it.
    QDir().mkpath(paths.userFolder());
    auto lock = std::make_unique<QLockFile>(paths.userFolder() + u"/Email.lock"_s);
    // Never stale by age: a copy that runs for days still holds it. A lock whose process is
    // gone is stale whatever its age and is taken over by tryLock.
    lock->setStaleLockTime(0);
    // A zero timeout returns at once instead of waiting for the other copy to exit.
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

int runEmail(QApplication &app, const PageFactory &makePages, const std::function<void(MainWindow &)> &whenShown)
{
    // This runs first, so that every dialog below already gets the Japanese texts, font and style.
    prepareApplication(app);

    // The database exists before the main window and outlives it.
    Database data;
    KeychainSecretStore secrets(u"Tarnwick Email"_s);
    Settings settings(&secrets);
    WidgetDialogs dialogs;
    settings.setErrorReporter([&dialogs](const QString &text) { dialogs.errorBox(text); });
    secrets.setBeforePrompt([&dialogs](SecretPrompt kind) { dialogs.inform(secretPromptNotice(kind)); });

    AppContext context;
    context.paths = Paths::fromSystem();
    // A second copy on the same user's data would write its stale settings over the first's.
    const std::unique_ptr<QLockFile> singleRun = claimSingleRun(context.paths);
    // The second copy only informs the user and exits with 0; it never touches the data.
    if (!singleRun) {
        dialogs.inform(u"既に起動しています。"_s);
        return 0;
    }
    context.settings = &settings;
    context.dialogs = &dialogs;
    context.data = &data;
    SmtpTransport mail;
    // Sets TLS on and normal priority before any page sees the mail object.
    mail.clearFields();
    context.mail = &mail;
    JobRunner runner;
    context.runner = &runner;

    const PageSet pages = makePages ? makePages(context) : PageSet{};
    // MainWindow calls this with the chosen folder. ServerChoice decides between a server and the
    // folder, and each path opens its data through the shared runner.
    MainWindow form(context, pages, [&data, &context](const QString &folder) {
        return ServerChoice::openChosen(
            data, *context.settings, *context.dialogs,
            [&](Database &module) {
                return openDataFolder(module, folder, journalModeFor(folder, context.paths), *context.runner,
                                      context.paths.backupFolder());
            },
            [&context](const DataServer &server) { return prepareServerData(server, *context.runner); });
    });
    // The owner can be set only once the form exists, so the dialogs and the progress window are
    // parented to it.
    dialogs.setOwner(&form);
    runner.setOwner(&form);
    // The run ends with 0 without showing the window if either the data or the settings fail to
    // load.
    if (!form.openDataAtStart() || !form.loadSettingsAtStart())
        return 0;
    form.show();
    if (whenShown)
        QTimer::singleShot(0, &form, [&form, &whenShown] { whenShown(form); });
    return app.exec();
}
