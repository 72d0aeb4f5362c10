/*
 * The data-drive dialog: the constructor points the settings at the program's INI file, reads the
 * saved data folder into DR, builds the widgets and fills them in FormShow. Every button, and the
 * end of editing in the data folder box, runs its handler inside dialogs->guard. The handlers save
 * settings, start backup or restore jobs through the runner, create network data or reset the open
 * database, and report through showResult. Any close goes through done(), which runs FormClose
 * once and then marks that the program must end.
 */
#include "TZSIYO.h"

#include "Clock.h"
#include "DataBackup.h"
#include "DataReset.h"
#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "JobRunner.h"
#include "LzhArchiver.h"
#include "NetworkData.h"
#include "RegManager.h"
#include "TDataModule1.h"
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
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Auto-default is off so that, inside this dialog, a button does not become the one the Enter key
// presses just because it took the focus.
QPushButton *makeButton(const QString &name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// Returns the edit and, through labelOut (which must not be null), a caption whose buddy is the
// edit, so the caption's mnemonic moves the focus to it; both widgets stay without a parent until
// a layout takes them.
QLineEdit *makeEdit(const QString &name, const QString &label, QLabel **labelOut)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    auto *caption = new QLabel(label);
    caption->setBuddy(edit);
    *labelOut = caption;
    return edit;
}

} // namespace

// The order matters: the INI file name is set before DATDR is read, and buildForm must create the
// widgets before FormShow writes into them.
TZSIYO::TZSIYO(const AppContext &context, QWidget *parent) : QDialog(parent), m_context(context)
{
    setObjectName(u"ZSIYO"_s);
    setWindowTitle(u"トルメア初期設定"_s);
    setModal(true);
    // FormCreate
    UserName = m_context.paths.userName;
    DR1 = m_context.paths.makerFolder();
    m_context.settings->setIniFileName(m_context.paths.settingsFile());
    DR = m_context.paths.dataFolderFor(m_context.settings->readString(u"DATDR"_s));
    buildForm();
    FormShow();
}

// Builds the two group boxes and the tool row, then wires each control; the handlers are connected
// only after the initial texts and states are set here, but FormShow's setText calls come later
// and emit no editingFinished.
void TZSIYO::buildForm()
{
    QLabel *edit3Label = nullptr;
    QLabel *edit5Label = nullptr;
    QLabel *edit7Label = nullptr;
    QLabel *edit4Label = nullptr;
    m_edit3 = makeEdit(u"Edit3"_s, u"データフォルダ（空欄：標準）"_s, &edit3Label);
    m_edit5 = makeEdit(u"Edit5"_s, u"他のメディアのフォルダ"_s, &edit5Label);
    m_edit7 = makeEdit(u"Edit7"_s, u"使用中のデータフォルダ"_s, &edit7Label);
    m_edit7->setReadOnly(true);
    m_edit4 = makeEdit(u"Edit4"_s, u"ネットワークフォルダ"_s, &edit4Label);

    m_radioButton1 = new QRadioButton(u"データドライブ"_s);
    m_radioButton1->setObjectName(u"RadioButton1"_s);
    m_radioButton3 = new QRadioButton(u"他のメディア"_s);
    m_radioButton3->setObjectName(u"RadioButton3"_s);

    QPushButton *edit3Browse = makeButton(u"Edit3Browse"_s, u"参照..."_s);
    QPushButton *edit5Browse = makeButton(u"Edit5Browse"_s, u"参照..."_s);
    QPushButton *backup = makeButton(u"PictureButton3"_s, u"ﾊﾞｯｸｱｯﾌﾟ"_s);
    backup->setToolTip(u"データを保存しておく"_s);
    QPushButton *restore = makeButton(u"RestoreButton"_s, u"復元"_s);
    restore->setToolTip(u"バックアップからデータを戻す"_s);
    QPushButton *close = makeButton(u"AdvGlassButton2"_s, u"閉じる"_s);
    QPushButton *pickNetwork = makeButton(u"AdvGlowButton2"_s, u"LANデータ登録"_s);
    QPushButton *createNetwork = makeButton(u"AdvGlowButton1"_s, u"ネットワークドライブ"_s);
    m_button1 = makeButton(u"Button1"_s, u"ドライブデータ全削除"_s);
    m_checkBox1 = new QCheckBox(u"ロック解除"_s);
    m_checkBox1->setObjectName(u"CheckBox1"_s);

    auto *drives = new QGroupBox(u"ドライブ設定"_s);
    auto *driveGrid = new QGridLayout(drives);
    driveGrid->addWidget(m_radioButton1, 0, 0, 1, 3);
    driveGrid->addWidget(edit3Label, 1, 0);
    driveGrid->addWidget(m_edit3, 1, 1);
    driveGrid->addWidget(edit3Browse, 1, 2);
    driveGrid->addWidget(m_radioButton3, 2, 0, 1, 3);
    driveGrid->addWidget(edit5Label, 3, 0);
    driveGrid->addWidget(m_edit5, 3, 1);
    driveGrid->addWidget(edit5Browse, 3, 2);
    driveGrid->addWidget(edit7Label, 4, 0);
    driveGrid->addWidget(m_edit7, 4, 1, 1, 2);

    auto *network = new QGroupBox(u"ネットワークドライブ登録"_s);
    network->setToolTip(u"※ネットワークドライブのフォルダを選んでください"_s);
    auto *networkGrid = new QGridLayout(network);
    networkGrid->addWidget(edit4Label, 0, 0);
    networkGrid->addWidget(m_edit4, 0, 1);
    networkGrid->addWidget(pickNetwork, 0, 2);
    networkGrid->addWidget(createNetwork, 1, 2);

    auto *tools = new QHBoxLayout;
    tools->addWidget(backup);
    tools->addWidget(restore);
    tools->addStretch();
    tools->addWidget(m_checkBox1);
    tools->addWidget(m_button1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(drives);
    layout->addWidget(network);
    layout->addLayout(tools);
    layout->addLayout(bottom);

    // Each of the three editable boxes gets the Enter key filter; the read-only box showing the
    // data folder in force is left out.
    for (QLineEdit *edit : {m_edit3, m_edit5, m_edit4})
        EnterKeyFilter::attach(edit);

    // The reset stays locked until the box is unticked.
    m_checkBox1->setChecked(true);
    // Ticked means locked: the reset button is enabled only while the box is unticked, as
    // CheckBox1Click keeps it.
    m_button1->setEnabled(false);

    // Turns a handler's member pointer into a slot that runs the handler inside dialogs->guard;
    // the inner lambda captures by reference, which holds only because guard calls it before
    // returning.
    const auto guarded = [this](void (TZSIYO::*handler)()) {
        return [this, handler] { m_context.dialogs->guard([&] { (this->*handler)(); }); };
    };
    connect(m_edit3, &QLineEdit::editingFinished, this, guarded(&TZSIYO::Edit3Exit));
    connect(edit3Browse, &QPushButton::clicked, this, guarded(&TZSIYO::browseDataFolder));
    connect(edit5Browse, &QPushButton::clicked, this, guarded(&TZSIYO::browseMedium));
    connect(pickNetwork, &QPushButton::clicked, this, guarded(&TZSIYO::AdvGlowButton2Click));
    connect(createNetwork, &QPushButton::clicked, this, guarded(&TZSIYO::AdvGlowButton1Click));
    connect(backup, &QPushButton::clicked, this, guarded(&TZSIYO::PictureButton3Click));
    connect(restore, &QPushButton::clicked, this, guarded(&TZSIYO::restoreClick));
    connect(m_button1, &QPushButton::clicked, this, guarded(&TZSIYO::Button1Click));
    // The lock toggle is the only handler not run inside guard.
    connect(m_checkBox1, &QCheckBox::clicked, this, [this](bool checked) { CheckBox1Click(checked); });
    // reject() ends in done(), so the close button also saves the medium folder and ends the
    // program.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// The data drive option starts chosen, so editing the data folder box takes effect at once through
// Edit3Exit.
void TZSIYO::FormShow()
{
    // An empty data folder box means the default folder.
    m_edit3->setText(DR == m_context.paths.userFolder() ? QString() : DR);
    m_edit7->setText(DR);
    // On this platform the medium is a folder; a drive letter kept from Windows names none.
    const QString medium = m_context.settings->readString(u"MEDEA"_s);
    // A relative value, such as a bare drive letter, leaves the box empty.
    m_edit5->setText(QDir::isAbsolutePath(medium) ? medium : QString());
    m_radioButton1->setChecked(true);
}

// m_closing keeps FormClose to one run even when done() is called again, as after a restore that
// calls done(Accepted) and any later close. m_endsProgram is set whether or not FormClose got
// through guard.
void TZSIYO::done(int result)
{
    if (!m_closing) {
        m_closing = true;
        m_context.dialogs->guard([this] { FormClose(); });
        m_endsProgram = true;
    }
    QDialog::done(result);
}

void TZSIYO::FormClose()
{
    // The medium folder is saved as typed, untrimmed, including when it is empty.
    m_context.settings->writeString(u"MEDEA"_s, m_edit5->text());
    m_context.dialogs->inform(u"「一旦終了します。」もう一度立ち上げ直して下さい。"_s);
}

void TZSIYO::Edit3Exit()
{
    // With the other medium chosen, the data folder box changes nothing.
    if (!m_radioButton1->isChecked())
        return;
    // The INI file name is set again before writing, so DATDR goes into the program's settings
    // file whatever file the shared settings object last pointed at.
    m_context.settings->setIniFileName(m_context.paths.settingsFile());
    const QString folder = m_context.paths.dataFolderFor(m_edit3->text().trimmed());
    m_edit7->setText(folder);
    DR = folder;
    // DR is updated along with the setting, so dataFolder() reports the folder that the next start
    // will use.
    m_context.settings->writeString(u"DATDR"_s, folder);
}

// A cancelled folder dialog returns an empty string and changes nothing. A chosen folder is
// applied by calling Edit3Exit directly, because setText does not emit editingFinished.
void TZSIYO::browseDataFolder()
{
    const QString chosen = m_context.dialogs->chooseFolder(u"データフォルダの指定"_s, DR);
    if (chosen.isEmpty())
        return;
    m_edit3->setText(QDir::cleanPath(chosen));
    Edit3Exit();
}

// Only the box changes here; the folder is written to MEDEA when the dialog closes.
void TZSIYO::browseMedium()
{
    const QString chosen = m_context.dialogs->chooseFolder(u"他のメディアの指定"_s, m_edit5->text());
    if (!chosen.isEmpty())
        m_edit5->setText(QDir::cleanPath(chosen));
}

// A cancelled choice warns the user and leaves the network folder box as it was.
void TZSIYO::AdvGlowButton2Click()
{
    const QString chosen = m_context.dialogs->chooseFolder(u"フォルダの指定"_s, QString());
    if (chosen.isEmpty()) {
        m_context.dialogs->inform(u"利用できません！！"_s);
        return;
    }
    m_edit4->setText(QDir::cleanPath(chosen));
}

// The folder is checked after trimming, yet the question shows the box's text as typed; the
// network data is made from the master archive in the user folder.
void TZSIYO::AdvGlowButton1Click()
{
    const QString folder = trimz(m_edit4->text().trimmed());
    if (folder.isEmpty()) {
        m_context.dialogs->inform(u"ネットワークドライブが作成されていません。"_s);
        return;
    }
    if (!m_context.dialogs->confirm(m_edit4->text() + u"にデータを作成します!!\n\r宜しいですが？"_s))
        return;
    const NetworkDataOutcome outcome = createNetworkData(folder, masterArchivePath(m_context.paths.userFolder()));
    if (outcome.ok) {
        // The new folder becomes the data folder only once it holds a database that opens.
        m_context.settings->writeString(u"DATDR"_s, outcome.dataFolder);
        DR = outcome.dataFolder;
        m_edit7->setText(DR);
        m_edit3->setText(DR);
    }
    showResult(outcome.ok, outcome.message);
}

// With the other medium chosen, the backups go to that medium's backup folder; otherwise they go
// to the program's standard backup folder.
QString TZSIYO::backupFolder() const
{
    if (m_radioButton3->isChecked())
        return DataBackup::mediumBackupFolder(m_edit5->text().trimmed());
    return m_context.paths.backupFolder();
}

// The folder tested before the backup is the medium's folder when that option is chosen, else the
// data folder in force; the data that is saved always comes from the data folder in force.
BackupRequest TZSIYO::backupRequest() const
{
    BackupRequest request;
    request.testedFolder = m_radioButton3->isChecked() ? m_edit5->text().trimmed() : m_edit7->text();
    request.backupFolder = backupFolder();
    request.dataFolder = m_edit7->text();
    request.settingsFile = m_context.paths.settingsFile();
    request.date = Clock::now().date();
    return request;
}

// The job runs through the runner under the button's caption, and its message is shown, as a
// warning if it failed.
void TZSIYO::PictureButton3Click()
{
    BackupJob job(backupRequest());
    const JobResult result = m_context.runner->run(job, u"ﾊﾞｯｸｱｯﾌﾟ"_s);
    showResult(result.ok(), result.message);
}

void TZSIYO::restoreClick()
{
    // With the medium chosen but its box empty, the file dialog starts with no folder instead of a
    // backup folder derived from an empty path.
    const QString start =
        m_radioButton3->isChecked() && m_edit5->text().trimmed().isEmpty() ? QString() : backupFolder();
    const QString archive =
        m_context.dialogs->chooseOpenFile(u"復元するバックアップ"_s, start, u"バックアップ (*.LZH *.lzh)"_s);
    if (archive.isEmpty())
        return;
    // The date comes from the archive's name when the name holds one. Otherwise it is the modified
    // time of the database file inside the archive; if several entries match, the last valid one
    // wins.
    const QString name = QFileInfo(archive).fileName();
    QString held;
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
    const QString question =
        held.isEmpty()
            ? u"「%1」の日付は分かりません。\n現在のデータを置き換えて復元します宜しいですか？"_s.arg(name)
            : u"「%1」は%2のデータです。\n現在のデータを置き換えて復元します宜しいですか？"_s.arg(name, held);
    // Default::Safe is passed with the confirm, as for the reset, since restoring replaces the
    // current data.
    if (!m_context.dialogs->confirm(question, Dialogs::Default::Safe))
        return;

    RestoreRequest request;
    request.archivePath = archive;
    // The restore targets the folder of the database now open, not DR, which may already name a
    // different folder for the next start.
    request.dataFolder = openDataFolder();
    request.settingsFile = m_context.paths.settingsFile();
    request.backupFolder = m_context.paths.backupFolder();
    request.date = Clock::now().date();
    RestoreJob job(request);
    const JobResult result = m_context.runner->run(job, u"復元"_s);
    showResult(result.ok(), result.message);
    // The pages still show the replaced data: the program ends like after every change here.
    if (result.ok())
        done(QDialog::Accepted);
}

// checked means locked, so the caption offers "解除" while the box is ticked.
void TZSIYO::CheckBox1Click(bool checked)
{
    // The caption names what the next click does.
    m_checkBox1->setText(checked ? u"ロック解除"_s : u"ロック設定"_s);
    m_button1->setEnabled(!checked);
}

void TZSIYO::Button1Click()
{
    // The question names the folder whose data is deleted: the database opened at start.
    if (!m_context.dialogs->confirm(openDataFolder() + u"フォルダのデータを全て削除します宜しいですか？"_s,
                                    Dialogs::Default::Safe))
        return;
    // Resets the database the program has open, through m_context.data; the result is kept for
    // kakiflag().
    const ResetOutcome outcome = resetData(*m_context.data);
    m_kakiflag = outcome.ok ? 1 : 0;
    showResult(outcome.ok, outcome.message);
}

// When no database is open, this falls back to the data folder in force shown in the dialog.
QString TZSIYO::openDataFolder() const
{
    if (m_context.data && m_context.data->isOpen())
        return QFileInfo(m_context.data->databaseFile()).absolutePath();
    return m_edit7->text();
}

// An empty message shows nothing, so a job that reports nothing stays silent. ok picks an
// information box, otherwise a warning.
void TZSIYO::showResult(bool ok, const QString &message)
{
    if (message.isEmpty())
        return;
    m_context.dialogs->MessageDlg(message, ok ? Dialogs::Type::Information : Dialogs::Type::Warning);
}
