/*
 * A modal dialog where the user picks the data folder, backs up and restores data, and deletes all
 * data behind a lock. It also prepares a network data folder and chooses between the data folder
 * and a server for the next start. Each button handler runs inside dialogs->guard, and long work
 * such as backup, restore, connection test and migration runs as a Job through the runner. At
 * construction the dialog records a location key built from the data folder or the server fields.
 * On close, saveOnClose compares the saved location with that key and, together with
 * m_dataReplaced (set by a restore or reset), decides whether the program must end.
 * m_runningServer is the server the program started on and is used for backup and restore, while
 * the form's server fields take effect only from the next start.
 */
#include "DataDriveDialog.h"

#include "Clock.h"
#include "DataBackup.h"
#include "DataReset.h"
#include "Database.h"
#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "JobRunner.h"
#include "LzhArchiver.h"
#include "NetworkData.h"
#include "ServerChoice.h"
#include "ServerCopy.h"
#include "Settings.h"
#include "TextHelpers.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QPushButton *makeButton(const QString &name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    // With autoDefault off, a focused button never becomes the default, so Enter in an edit does
    // not press it.
    button->setAutoDefault(false);
    return button;
}

QLineEdit *makeEdit(const QString &name, const QString &label, QLabel **labelOut)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    auto *caption = new QLabel(label);
    // The caption is handed back through labelOut for the caller to place in its grid. setBuddy
    // ties it to the edit.
    caption->setBuddy(edit);
    *labelOut = caption;
    return edit;
}

} // namespace

DataDriveDialog::DataDriveDialog(const AppContext &context, QWidget *parent) : QDialog(parent), m_context(context)
{
    setObjectName(u"ZSIYO"_s);
    setWindowTitle(u"データの保存先とバックアップ"_s);
    setModal(true);
    // The folders and the data folder the settings name.
    m_userName = m_context.paths.userName;
    m_makerFolder = m_context.paths.makerFolder();
    // The ini file is set before DATDR is read, so the folder comes from this user's settings
    // file.
    m_context.settings->setIniFileName(m_context.paths.settingsFile());
    m_dataFolder = m_context.paths.dataFolderFor(m_context.settings->readString(u"DATDR"_s));
    // The settings as the program started with them: a server the program runs on is backed up and
    // restored there.
    if (m_context.data && m_context.data->isOpen() && m_context.data->engine() == Database::Engine::Postgres)
        m_runningServer = ServerChoice::read(*m_context.settings, &m_runningPasswordUnreadable);
    // Order matters. buildForm creates the widgets that showFolders and loadServerChoice fill.
    // m_startLocation is taken only after the engine radio and server fields are loaded, or the
    // first comparison would already differ. The signals are connected last, so loading does not
    // call updateRestartNotice early.
    buildForm();
    showFolders();
    loadServerChoice();
    m_startLocation = pendingLocationKey();
    updateRestartNotice();
    // The password edit is not connected and is not part of the key, so changing only the password
    // never asks for a restart.
    connect(m_engineServer, &QRadioButton::toggled, this, &DataDriveDialog::updateRestartNotice);
    for (QLineEdit *edit : {m_serverHost, m_serverDatabase, m_serverUser, m_serverCaFile})
        connect(edit, &QLineEdit::textChanged, this, &DataDriveDialog::updateRestartNotice);
    connect(m_serverPort, &QSpinBox::valueChanged, this, &DataDriveDialog::updateRestartNotice);
}

QString DataDriveDialog::locationKey(const QString &dataFolder, bool server) const
{
    // A server key is built from the current form fields, and dataFolder is ignored. With host
    // "db", port 5432, database "mail", user "u" and no CA file the key is
    // "server:db:5432/mail@u#".
    if (!server)
        return u"folder:"_s + QDir::cleanPath(dataFolder);
    const DataServer fields = serverFields();
    return u"server:%1:%2/%3@%4#%5"_s.arg(fields.host)
        .arg(fields.port)
        .arg(fields.database, fields.user, fields.caFile);
}

QString DataDriveDialog::pendingLocationKey() const
{
    return locationKey(m_dataFolder, m_engineServer->isChecked());
}

bool DataDriveDialog::restartNeeded() const
{
    // A restore or reset always needs a restart; otherwise a restart is needed only when the
    // folder or the server fields differ from those at start.
    return m_dataReplaced || pendingLocationKey() != m_startLocation;
}

void DataDriveDialog::updateRestartNotice()
{
    const bool needed = restartNeeded();
    // One of three texts: data replaced, location changed, or nothing to restart for. Red bold
    // marks the first two.
    m_restartNotice->setText(m_dataReplaced ? u"データを置き換えたので、閉じるとプログラムを一旦終了します。"
                                              u"もう一度起動すると新しいデータで使えます。"_s
                             : needed ? u"閉じるとプログラムを一旦終了します。変更は次回の起動から使われます。"_s
                                      : u"閉じてもプログラムはそのまま使えます。"_s);
    m_restartNotice->setStyleSheet(needed ? u"color: #b00000; font-weight: bold;"_s : QString());
}

void DataDriveDialog::buildForm()
{
    QLabel *dataFolderLabel = nullptr;
    QLabel *mediumLabel = nullptr;
    QLabel *folderInForceLabel = nullptr;
    QLabel *networkFolderLabel = nullptr;
    m_dataFolderEdit = makeEdit(u"Edit3"_s, u"データフォルダ（空欄：標準）"_s, &dataFolderLabel);
    m_mediumEdit = makeEdit(u"Edit5"_s, u"他のメディアのフォルダ"_s, &mediumLabel);
    m_folderInForceEdit = makeEdit(u"Edit7"_s, u"使用中のデータフォルダ"_s, &folderInForceLabel);
    m_folderInForceEdit->setReadOnly(true);
    m_networkFolderEdit = makeEdit(u"Edit4"_s, u"ネットワークフォルダ"_s, &networkFolderLabel);

    m_dataDriveChoice = new QRadioButton(u"データドライブ"_s);
    m_dataDriveChoice->setObjectName(u"RadioButton1"_s);
    m_mediumChoice = new QRadioButton(u"他のメディア"_s);
    m_mediumChoice->setObjectName(u"RadioButton3"_s);
    // Named with their group: a screen reader tells the two pairs of choices apart.
    m_dataDriveChoice->setAccessibleName(u"ドライブ: データドライブ"_s);
    m_mediumChoice->setAccessibleName(u"ドライブ: 他のメディア"_s);

    QPushButton *browseDataFolderButton = makeButton(u"Edit3Browse"_s, u"参照..."_s);
    QPushButton *browseMediumButton = makeButton(u"Edit5Browse"_s, u"参照..."_s);
    // Three "参照..." buttons: a screen reader says which folder or file each one picks.
    browseDataFolderButton->setAccessibleName(u"データフォルダの参照"_s);
    browseMediumButton->setAccessibleName(u"他のメディアのフォルダの参照"_s);
    QPushButton *backup = makeButton(u"PictureButton3"_s, u"ﾊﾞｯｸｱｯﾌﾟ"_s);
    backup->setToolTip(u"データを保存しておく"_s);
    QPushButton *restore = makeButton(u"RestoreButton"_s, u"復元"_s);
    restore->setToolTip(u"バックアップからデータを戻す"_s);
    QPushButton *close = makeButton(u"AdvGlassButton2"_s, u"閉じる"_s);
    QPushButton *pickNetwork = makeButton(u"AdvGlowButton2"_s, u"LANデータ登録"_s);
    QPushButton *createNetwork = makeButton(u"AdvGlowButton1"_s, u"ネットワークドライブ"_s);
    m_deleteAllButton = makeButton(u"Button1"_s, u"ドライブデータ全削除"_s);
    m_resetLock = new QCheckBox(u"ロック解除"_s);
    m_resetLock->setObjectName(u"CheckBox1"_s);

    auto *drives = new QGroupBox(u"ドライブ設定"_s);
    auto *driveGrid = new QGridLayout(drives);
    driveGrid->addWidget(m_dataDriveChoice, 0, 0, 1, 3);
    driveGrid->addWidget(dataFolderLabel, 1, 0);
    driveGrid->addWidget(m_dataFolderEdit, 1, 1);
    driveGrid->addWidget(browseDataFolderButton, 1, 2);
    driveGrid->addWidget(m_mediumChoice, 2, 0, 1, 3);
    driveGrid->addWidget(mediumLabel, 3, 0);
    driveGrid->addWidget(m_mediumEdit, 3, 1);
    driveGrid->addWidget(browseMediumButton, 3, 2);
    driveGrid->addWidget(folderInForceLabel, 4, 0);
    driveGrid->addWidget(m_folderInForceEdit, 4, 1, 1, 2);

    auto *network = new QGroupBox(u"ネットワークドライブ登録"_s);
    network->setToolTip(u"※ネットワークドライブのフォルダを選んでください"_s);
    auto *networkGrid = new QGridLayout(network);
    networkGrid->addWidget(networkFolderLabel, 0, 0);
    networkGrid->addWidget(m_networkFolderEdit, 0, 1);
    networkGrid->addWidget(pickNetwork, 0, 2);
    networkGrid->addWidget(createNetwork, 1, 2);

    auto *tools = new QHBoxLayout;
    tools->addWidget(backup);
    tools->addWidget(restore);
    tools->addStretch();
    tools->addWidget(m_resetLock);
    tools->addWidget(m_deleteAllButton);

    m_restartNotice = new QLabel;
    m_restartNotice->setObjectName(u"RestartNotice"_s);
    m_restartNotice->setWordWrap(true);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_restartNotice, 1);
    bottom->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(drives);
    layout->addWidget(network);
    layout->addWidget(buildServerBox());
    layout->addLayout(tools);
    layout->addLayout(bottom);

    for (QLineEdit *edit : {m_dataFolderEdit, m_mediumEdit, m_networkFolderEdit})
        EnterKeyFilter::attach(edit);

    // The reset stays locked until the box is unticked.
    m_resetLock->setChecked(true);
    m_deleteAllButton->setEnabled(false);

    // Wraps a member handler so that it runs inside dialogs->guard. The handler pointer is copied
    // into the returned lambda, so each connection keeps its own handler.
    const auto guarded = [this](void (DataDriveDialog::*handler)()) {
        return [this, handler] { m_context.dialogs->guard([&] { (this->*handler)(); }); };
    };
    connect(m_dataFolderEdit, &QLineEdit::editingFinished, this, guarded(&DataDriveDialog::applyDataFolder));
    connect(browseDataFolderButton, &QPushButton::clicked, this, guarded(&DataDriveDialog::browseDataFolder));
    connect(browseMediumButton, &QPushButton::clicked, this, guarded(&DataDriveDialog::browseMedium));
    connect(pickNetwork, &QPushButton::clicked, this, guarded(&DataDriveDialog::chooseNetworkFolder));
    connect(createNetwork, &QPushButton::clicked, this, guarded(&DataDriveDialog::createDataInNetworkFolder));
    connect(backup, &QPushButton::clicked, this, guarded(&DataDriveDialog::backUp));
    connect(restore, &QPushButton::clicked, this, guarded(&DataDriveDialog::restoreBackup));
    connect(m_deleteAllButton, &QPushButton::clicked, this, guarded(&DataDriveDialog::deleteAllData));
    // Connected to clicked, not toggled, so the setChecked call above does not run setResetLocked;
    // the caption set at creation already matches the locked state.
    connect(m_resetLock, &QCheckBox::clicked, this, [this](bool checked) { setResetLocked(checked); });
    // Closing goes through reject, which reaches done and so saveOnClose.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void DataDriveDialog::showFolders()
{
    // An empty data folder box means the default folder.
    m_dataFolderEdit->setText(m_dataFolder == m_context.paths.userFolder() ? QString() : m_dataFolder);
    m_folderInForceEdit->setText(m_dataFolder);
    // On this platform the medium is a folder; a drive letter kept from Windows names none.
    const QString medium = m_context.settings->readString(u"MEDEA"_s);
    m_mediumEdit->setText(QDir::isAbsolutePath(medium) ? medium : QString());
    // The dialog always opens with the data drive chosen, so backups go to the local backup folder
    // until 他のメディア is picked.
    m_dataDriveChoice->setChecked(true);
}

void DataDriveDialog::done(int result)
{
    // m_closing keeps saveOnClose to one run, even though restoreBackup calls done itself and
    // QDialog may call done again.
    if (!m_closing) {
        m_closing = true;
        m_context.dialogs->guard([this] { saveOnClose(); });
    }
    QDialog::done(result);
}

void DataDriveDialog::saveOnClose()
{
    // MEDEA is written even when empty. DATDR is not written here, because applyDataFolder and
    // createDataInNetworkFolder have already written it.
    m_context.settings->writeString(u"MEDEA"_s, m_mediumEdit->text());
    saveServerChoice();
    // What was saved decides: a server choice without its fields stays on the data folder.
    const QString saved = locationKey(m_context.paths.dataFolderFor(m_context.settings->readString(u"DATDR"_s)),
                                      ServerChoice::serverChosen(*m_context.settings));
    // m_endsProgram is compared against the settings as saved, so server fields that
    // saveServerChoice rejected produce the folder key and no restart.
    m_endsProgram = m_dataReplaced || saved != m_startLocation;
    if (m_endsProgram)
        m_context.dialogs->inform(u"「一旦終了します。」もう一度立ち上げ直して下さい。"_s);
}

void DataDriveDialog::applyDataFolder()
{
    // With 他のメディア chosen, edits of the data folder box are ignored and nothing is written.
    if (!m_dataDriveChoice->isChecked())
        return;
    m_context.settings->setIniFileName(m_context.paths.settingsFile());
    const QString folder = m_context.paths.dataFolderFor(m_dataFolderEdit->text().trimmed());
    m_folderInForceEdit->setText(folder);
    m_dataFolder = folder;
    // DATDR is written at once, not at close. An empty box becomes the folder dataFolderFor gives
    // for empty text, which showFolders shows as blank.
    m_context.settings->writeString(u"DATDR"_s, folder);
    updateRestartNotice();
}

void DataDriveDialog::browseDataFolder()
{
    const QString chosen = m_context.dialogs->chooseFolder(u"データフォルダの指定"_s, m_dataFolder);
    if (chosen.isEmpty())
        return;
    m_dataFolderEdit->setText(QDir::cleanPath(chosen));
    // applyDataFolder returns early when 他のメディア is chosen, so a chosen path then only appears in
    // the box.
    applyDataFolder();
}

void DataDriveDialog::browseMedium()
{
    const QString chosen = m_context.dialogs->chooseFolder(u"他のメディアの指定"_s, m_mediumEdit->text());
    if (!chosen.isEmpty())
        m_mediumEdit->setText(QDir::cleanPath(chosen));
}

void DataDriveDialog::chooseNetworkFolder()
{
    const QString chosen = m_context.dialogs->chooseFolder(u"フォルダの指定"_s, QString());
    if (chosen.isEmpty()) {
        m_context.dialogs->inform(u"利用できません！！"_s);
        return;
    }
    m_networkFolderEdit->setText(QDir::cleanPath(chosen));
}

void DataDriveDialog::createDataInNetworkFolder()
{
    // Blanks, including full-width ones, are trimmed for the check and the call. The confirmation
    // shows the text as typed.
    const QString folder = trimFullWidthBlanks(m_networkFolderEdit->text().trimmed());
    if (folder.isEmpty()) {
        m_context.dialogs->inform(u"ネットワークドライブが作成されていません。"_s);
        return;
    }
    if (!m_context.dialogs->confirm(m_networkFolderEdit->text() + u"にデータを作成します!!\n\r宜しいですが？"_s))
        return;
    // The new data is created from the master archive in the user folder. Settings change only
    // when the outcome is ok, and the message is shown either way.
    const NetworkDataOutcome outcome = createNetworkData(folder, masterArchivePath(m_context.paths.userFolder()));
    if (outcome.ok) {
        // The new folder becomes the data folder only once it holds a database that opens.
        m_context.settings->writeString(u"DATDR"_s, outcome.dataFolder);
        m_dataFolder = outcome.dataFolder;
        m_folderInForceEdit->setText(m_dataFolder);
        m_dataFolderEdit->setText(m_dataFolder);
        updateRestartNotice();
    }
    showResult(outcome.ok, outcome.message);
}

QString DataDriveDialog::backupFolder() const
{
    if (m_mediumChoice->isChecked())
        return DataBackup::mediumBackupFolder(m_mediumEdit->text().trimmed());
    return m_context.paths.backupFolder();
}

BackupRequest DataDriveDialog::backupRequest() const
{
    BackupRequest request;
    // With a medium chosen, the medium is tested; otherwise the data folder shown as in force is
    // tested. The data folder itself is always the one in force.
    request.testedFolder = m_mediumChoice->isChecked() ? m_mediumEdit->text().trimmed() : m_folderInForceEdit->text();
    request.backupFolder = backupFolder();
    request.dataFolder = m_folderInForceEdit->text();
    request.settingsFile = m_context.paths.settingsFile();
    request.date = Clock::now().date();
    // A backup uses the server the program runs on, never the form's server fields.
    request.server = m_runningServer;
    return request;
}

void DataDriveDialog::backUp()
{
    // Refuses before anything runs when the running server's password could not be read.
    if (runningPasswordMissing())
        return;
    BackupJob job(backupRequest());
    const JobResult result = m_context.runner->run(job, u"ﾊﾞｯｸｱｯﾌﾟ"_s);
    showResult(result.ok(), result.message);
}

void DataDriveDialog::restoreBackup()
{
    if (runningPasswordMissing())
        return;
    // With 他のメディア chosen but no medium typed, the file dialog opens at its own default rather than
    // at a relative folder.
    const QString start =
        m_mediumChoice->isChecked() && m_mediumEdit->text().trimmed().isEmpty() ? QString() : backupFolder();
    const QString archive =
        m_context.dialogs->chooseOpenFile(u"復元するバックアップ"_s, start, u"バックアップ (*.LZH *.lzh)"_s);
    if (archive.isEmpty())
        return;
    const QString name = QFileInfo(archive).fileName();
    QString held;
    // The date comes from the name first. Otherwise the archive is listed and the database entry's
    // time is used; if several entries match, the last one wins.
    if (const auto date = DataBackup::dateInName(name)) {
        held = date->toString(u"yyyy年M月d日"_s);
    } else {
        QList<LzhEntry> entries;
        LzhArchiver().list(archive, &entries);
        for (const LzhEntry &entry : std::as_const(entries)) {
            if (entry.name == databaseFileName() && entry.modified.isValid())
                held = entry.modified.toString(u"yyyy年M月d日 HH:mm"_s);
        }
    }
    // A server is restored only into an empty database: nothing there is replaced.
    const QString action = m_runningServer ? u"サーバーの空のデータベースに復元します宜しいですか？"_s
                                           : u"現在のデータを置き換えて復元します宜しいですか？"_s;
    // With no date found, the question says the date is unknown but still offers the restore.
    const QString question = (held.isEmpty() ? u"「%1」の日付は分かりません。\n"_s.arg(name) + action
                                             : u"「%1」は%2のデータです。\n"_s.arg(name, held) + action) +
                             u"\n復元の後、プログラムは一旦終了します。"_s;
    if (!m_context.dialogs->confirm(question, Dialogs::Default::Safe))
        return;

    RestoreRequest request;
    request.archivePath = archive;
    // The database actually open is replaced, not the folder typed in the box. The pre-restore
    // copy always goes to the local backup folder, even when 他のメディア is chosen.
    request.dataFolder = openDataFolder();
    request.settingsFile = m_context.paths.settingsFile();
    request.backupFolder = m_context.paths.backupFolder();
    request.date = Clock::now().date();
    request.server = m_runningServer;
    RestoreJob job(request);
    const JobResult result = m_context.runner->run(job, u"復元"_s);
    // The pages still show the replaced data: the program ends, and the notice says so while the
    // result is read.
    if (result.ok()) {
        m_dataReplaced = true;
        updateRestartNotice();
    }
    showResult(result.ok(), result.message);
    if (result.ok())
        done(QDialog::Accepted);
}

void DataDriveDialog::setResetLocked(bool checked)
{
    // The caption names what the next click does.
    m_resetLock->setText(checked ? u"ロック解除"_s : u"ロック設定"_s);
    m_deleteAllButton->setEnabled(!checked);
}

void DataDriveDialog::deleteAllData()
{
    // The question names the folder whose data is deleted: the database opened at start.
    if (!m_context.dialogs->confirm(openDataFolder() + u"フォルダのデータを全て削除します宜しいですか？"_s +
                                        u"\n削除の後、このダイアログを閉じるとプログラムは一旦終了します。"_s,
                                    Dialogs::Default::Safe))
        return;
    // Runs on the database opened at start, not on a database in the folder typed in the box.
    const ResetOutcome outcome = resetData(*m_context.data);
    m_lastReset = outcome.ok ? 1 : 0;
    // The pages still show the deleted data.
    if (outcome.ok) {
        m_dataReplaced = true;
        updateRestartNotice();
    }
    showResult(outcome.ok, outcome.message);
}

QString DataDriveDialog::openDataFolder() const
{
    // The folder of the open database file. When nothing is open, the folder in force is used.
    if (m_context.data && m_context.data->isOpen())
        return QFileInfo(m_context.data->databaseFile()).absolutePath();
    return m_folderInForceEdit->text();
}

void DataDriveDialog::showResult(bool ok, const QString &message)
{
    // An empty message is not shown, for example from a job that finished without text.
    if (message.isEmpty())
        return;
    m_context.dialogs->MessageDlg(message, ok ? Dialogs::Type::Information : Dialogs::Type::Warning);
}

// --- the server engine

QWidget *DataDriveDialog::buildServerBox()
{
    auto *box = new QGroupBox(u"データの保存先（次回の起動から）"_s);
    m_engineFile = new QRadioButton(u"データフォルダ"_s);
    m_engineFile->setObjectName(u"EngineFile"_s);
    m_engineServer = new QRadioButton(u"サーバー"_s);
    m_engineServer->setObjectName(u"EngineServer"_s);
    m_engineFile->setAccessibleName(u"データの保存先: データフォルダ"_s);
    m_engineServer->setAccessibleName(u"データの保存先: サーバー"_s);

    QLabel *hostLabel = nullptr;
    QLabel *databaseLabel = nullptr;
    QLabel *userLabel = nullptr;
    QLabel *passwordLabel = nullptr;
    QLabel *caLabel = nullptr;
    m_serverHost = makeEdit(u"ServerHost"_s, u"ホスト"_s, &hostLabel);
    m_serverDatabase = makeEdit(u"ServerDatabase"_s, u"データベース"_s, &databaseLabel);
    m_serverUser = makeEdit(u"ServerUser"_s, u"ユーザー"_s, &userLabel);
    m_serverPassword = makeEdit(u"ServerPassword"_s, u"パスワード"_s, &passwordLabel);
    m_serverPassword->setEchoMode(QLineEdit::Password);
    m_serverCaFile = makeEdit(u"ServerCaFile"_s, u"証明書ファイル（任意）"_s, &caLabel);
    m_serverCaFile->setToolTip(u"サーバーの証明書を保証する CA 証明書（PEM）。空欄ならシステムの証明書を使います"_s);
    m_serverPort = new QSpinBox;
    m_serverPort->setObjectName(u"ServerPort"_s);
    m_serverPort->setRange(1, 65535);
    // The port defaults to 5432, PostgreSQL's usual port, until loadServerChoice sets the saved
    // value.
    m_serverPort->setValue(5432);
    m_serverPort->setAccessibleName(u"ポート"_s);
    auto *portLabel = new QLabel(u"ポート"_s);
    portLabel->setBuddy(m_serverPort);

    QPushButton *caBrowse = makeButton(u"ServerCaBrowse"_s, u"参照..."_s);
    caBrowse->setAccessibleName(u"証明書ファイルの参照"_s);
    QPushButton *test = makeButton(u"ServerTest"_s, u"接続テスト"_s);
    QPushButton *migrate = makeButton(u"ServerMigrate"_s, u"サーバーへ移行"_s);
    migrate->setToolTip(u"データフォルダのデータを空のサーバーのデータベースへ写します"_s);

    auto *grid = new QGridLayout(box);
    auto *choice = new QHBoxLayout;
    choice->addWidget(m_engineFile);
    choice->addWidget(m_engineServer);
    choice->addStretch();
    grid->addLayout(choice, 0, 0, 1, 4);
    grid->addWidget(hostLabel, 1, 0);
    grid->addWidget(m_serverHost, 1, 1);
    grid->addWidget(portLabel, 1, 2);
    grid->addWidget(m_serverPort, 1, 3);
    grid->addWidget(databaseLabel, 2, 0);
    grid->addWidget(m_serverDatabase, 2, 1);
    grid->addWidget(userLabel, 2, 2);
    grid->addWidget(m_serverUser, 2, 3);
    grid->addWidget(passwordLabel, 3, 0);
    grid->addWidget(m_serverPassword, 3, 1);
    grid->addWidget(caLabel, 4, 0);
    grid->addWidget(m_serverCaFile, 4, 1, 1, 2);
    grid->addWidget(caBrowse, 4, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(test);
    buttons->addWidget(migrate);
    grid->addLayout(buttons, 5, 0, 1, 4);

    for (QLineEdit *edit : {m_serverHost, m_serverDatabase, m_serverUser, m_serverPassword, m_serverCaFile})
        EnterKeyFilter::attach(edit);
    // A password typed over an unreadable one is the user's own.
    connect(m_serverPassword, &QLineEdit::textEdited, this, [this] {
        m_passwordUnreadable = false;
        m_serverPassword->setPlaceholderText(QString());
    });
    connect(caBrowse, &QPushButton::clicked, this, [this] {
        m_context.dialogs->guard([this] {
            const QString chosen = m_context.dialogs->chooseOpenFile(u"CA 証明書"_s, m_serverCaFile->text(),
                                                                     u"証明書 (*.pem *.crt);;すべて (*)"_s);
            if (!chosen.isEmpty())
                m_serverCaFile->setText(QDir::toNativeSeparators(chosen));
        });
    });
    connect(test, &QPushButton::clicked, this,
            [this] { m_context.dialogs->guard([this] { testServerConnection(); }); });
    connect(migrate, &QPushButton::clicked, this, [this] { m_context.dialogs->guard([this] { migrateToServer(); }); });
    return box;
}

bool DataDriveDialog::runningPasswordMissing()
{
    // The server's password could not be read: never try it as an empty one.
    if (!m_runningServer || !m_runningPasswordUnreadable)
        return false;
    m_context.dialogs->MessageDlg(passwordUnreadableMessage(), Dialogs::Type::Warning);
    return true;
}

void DataDriveDialog::loadServerChoice()
{
    const DataServer server = ServerChoice::read(*m_context.settings, &m_passwordUnreadable);
    m_serverHost->setText(server.host);
    m_serverPort->setValue(server.port);
    m_serverDatabase->setText(server.database);
    m_serverUser->setText(server.user);
    m_serverPassword->setText(server.password);
    // The placeholder tells the user why the password box is empty, and it is cleared once they
    // type.
    m_serverPassword->setPlaceholderText(m_passwordUnreadable ? u"（読み出せませんでした）"_s : QString());
    m_serverCaFile->setText(server.caFile);
    (ServerChoice::serverChosen(*m_context.settings) ? m_engineServer : m_engineFile)->setChecked(true);
}

DataServer DataDriveDialog::serverFields() const
{
    DataServer server;
    server.host = m_serverHost->text().trimmed();
    server.port = m_serverPort->value();
    server.database = m_serverDatabase->text().trimmed();
    server.user = m_serverUser->text().trimmed();
    // Every field but the password is trimmed, so spaces in a password are kept.
    server.password = m_serverPassword->text();
    server.caFile = m_serverCaFile->text().trimmed();
    return server;
}

namespace {

bool hasRequiredFields(const DataServer &server)
{
    return !server.host.isEmpty() && !server.database.isEmpty() && !server.user.isEmpty();
}

} // namespace

bool DataDriveDialog::serverFieldsUsable()
{
    if (!hasRequiredFields(serverFields())) {
        m_context.dialogs->inform(u"ホスト、データベース、ユーザーを入力してください。"_s);
        return false;
    }
    // The placeholder password must not be sent as an empty one; the user has to type the password
    // again first.
    if (m_passwordUnreadable) {
        m_context.dialogs->MessageDlg(passwordUnreadableMessage(), Dialogs::Type::Warning);
        return false;
    }
    return true;
}

void DataDriveDialog::saveServerChoice()
{
    bool server = m_engineServer->isChecked();
    const DataServer fields = serverFields();
    if (server && !hasRequiredFields(fields)) {
        // The fields are still written when the server choice falls back to the folder, so the
        // user does not have to type them again.
        server = false;
        m_context.dialogs->inform(u"サーバーの設定が足りないため、データフォルダのデータを使い続けます。"_s);
    }
    // The last argument is false while the password box still stands for a password that could not
    // be read.
    ServerChoice::write(*m_context.settings, server, fields, !m_passwordUnreadable);
    if (!fields.password.isEmpty() && m_context.settings->passwordsStoredInClear())
        m_context.dialogs->notice(
            u"パスワードを安全に保管する場所が見つからないため、サーバーのパスワードは暗号化されずに"
            "設定ファイルに保存されています（このユーザーだけが読めるようにしています）。"_s);
}

void DataDriveDialog::testServerConnection()
{
    if (!serverFieldsUsable())
        return;
    const DataServer server = serverFields();
    // server is captured by value, so the job never reads widgets while the runner runs it.
    FunctionJob job([server](JobContext &context) {
        context.progress(0, 0, u"サーバーに接続しています"_s);
        const DataResult tested = Database::testServer(server);
        return tested.ok ? JobResult::done(tested.message) : JobResult::failed(tested.message);
    });
    const JobResult result = m_context.runner->run(job, u"接続テスト"_s);
    // A cancelled test shows nothing.
    if (result.wasCancelled())
        return;
    // The engine's message says what was reached, or what failed and why.
    if (result.ok())
        m_context.dialogs->MessageDlg(result.message.isEmpty() ? u"接続できました！！"_s : result.message + u"！！"_s,
                                      Dialogs::Type::Information);
    else
        m_context.dialogs->MessageDlg(result.message.isEmpty() ? u"接続できません！"_s : result.message,
                                      Dialogs::Type::Warning);
}

void DataDriveDialog::migrateToServer()
{
    // Migration copies from the open data folder, so it is refused when the program runs on a
    // server or no database is open.
    if (m_runningServer || !m_context.data || !m_context.data->isOpen()) {
        m_context.dialogs->inform(u"データフォルダのデータを使っているときだけ移行できます。"_s);
        return;
    }
    if (!serverFieldsUsable())
        return;
    const DataServer server = serverFields();
    if (!m_context.dialogs->confirm(
            u"データフォルダのデータを、サーバー「%1」のデータベース「%2」へ写します。\n"
            "書き込めるのは空のデータベースだけです。宜しいですか？"_s.arg(server.host, server.database)))
        return;
    // The job takes the folder of the open database and its place mode, not the folder typed in
    // the box.
    MigrateJob job(openDataFolder(), m_context.data->place().mode, server);
    const JobResult result = m_context.runner->run(job, u"サーバーへ移行"_s);
    if (result.wasCancelled()) {
        // A cancel is shown as a warning with the job's message, and no choice is asked.
        showResult(false, result.message);
        return;
    }
    showResult(result.ok(), result.message);
    if (!result.ok())
        return;
    // The answer is the choice: いいえ keeps the data folder, also when サーバー was ticked before the move.
    const bool useServer = m_context.dialogs->askYesNo(u"次回の起動からサーバーのデータを使いますか？"_s);
    (useServer ? m_engineServer : m_engineFile)->setChecked(true);
    // The choice is saved at once, not only when the dialog closes.
    saveServerChoice();
}
