/*
 * Builds the transfer sub-page: a remote list driven by FtpActions on the left, and the
 * work-folder list with the upload button on the right, plus a progress bar and a status label.
 * Every user action goes through run, which attaches the main window and drops clicks while the
 * job runner is busy. It then runs the action under the dialogs' guard and carries out any session
 * close or upload-connection end put off while a job ran. Long work goes to FtpActions, which
 * calls back into runJob, so the page's bar can follow TransferProgress while the runner shows its
 * dialog. Button states are set by hand after each step.
 */
#include "TransferPage.h"

#include "Desktop.h"
#include "Dialogs.h"
#include "JobRunner.h"
#include "MainWindow.h"
#include "RemoteListModel.h"
#include "RemoteListWidget.h"
#include "Settings.h"
#include "SettingsPage.h"
#include "WorkFolderModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileIconProvider>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString connectCaption = u"クラウド接続"_s;
const QString disconnectCaption = u"クラウド切断"_s;
const QString connectFailed = u"接続に失敗しました"_s;

QPushButton *makeButton(const QString &name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    return button;
}

} // namespace

TransferPage::TransferPage(const AppContext &context, QWidget *parent)
    : Page(parent), m_context(context), m_iconProvider(std::make_unique<QFileIconProvider>())
{
    // FtpActions runs its jobs through runJob, so every transfer passes through the runner and the
    // page's progress polling.
    m_actions = std::make_unique<FtpActions>(*m_context.settings,
                                             [this](const QString &title, Job &job) { return runJob(title, job); });
    setObjectName(u"AdvOfficePage2"_s);
    buildLayout();
    // The frame is made right after the pages: attach once it holds this page.
    QTimer::singleShot(0, this, [this] { attachFrame(); });
}

TransferPage::~TransferPage() = default;

QColor TransferPage::disconnectedColour()
{
    return QColor(255, 208, 255);
}

QColor TransferPage::connectedColour()
{
    return QColor(227, 227, 227);
}

void TransferPage::buildLayout()
{
    m_remote = new RemoteListModel(this);
    m_remote->setIconProvider(m_iconProvider.get());
    m_workFolder = new WorkFolderModel(this);
    m_workFolder->setFolder(m_context.paths.workFolder());

    m_connectButton = makeButton(u"CuteButton1"_s, connectCaption);
    m_connectButton->setAutoFillBackground(true);
    m_parentFolderButton = makeButton(u"ShineSpeedButton5"_s, u"戻る"_s);
    m_singleSelection = new QCheckBox(u"単一選択"_s);
    m_singleSelection->setObjectName(u"CheckBox9"_s);

    m_remoteView = new RemoteListWidget(m_remote);

    m_progressBar = new QProgressBar;
    m_progressBar->setObjectName(u"ProgressBar1"_s);
    m_progressBar->setAccessibleName(u"転送の進み具合"_s);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_statusLabel = new QLabel;
    m_statusLabel->setObjectName(u"Label112"_s);

    m_fileNameEdit = new QLineEdit;
    m_fileNameEdit->setObjectName(u"LabelEdit"_s);
    m_fileNameEdit->setReadOnly(true);
    auto *fileNameLabel = new QLabel(u"ファイル名"_s);
    fileNameLabel->setBuddy(m_fileNameEdit);
    m_fileNameEdit->setAccessibleName(u"ファイル名"_s);

    m_downloadButton = makeButton(u"Button6"_s, u"ダウンロード"_s);
    m_makeFolderButton = makeButton(u"Button2"_s, u"ディレクトリ作成"_s);
    m_renameButton = makeButton(u"Button3"_s, u"名前変更"_s);
    m_remoteDeleteButton = makeButton(u"BitBtn1"_s, u"クラウド削 除"_s);
    m_uploadButton = makeButton(u"CuteButton2"_s, u"アップロード"_s);

    m_workFolderView = new QListView;
    m_workFolderView->setObjectName(u"ListBox2"_s);
    m_workFolderView->setModel(m_workFolder);
    m_workFolderView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_workFolderView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *workLabel = new QLabel(u"作業フォルダ"_s);
    workLabel->setBuddy(m_workFolderView);
    m_workFolderView->setAccessibleName(u"作業フォルダ"_s);
    // The filter on the viewport lets eventFilter open m_workFolderMenu on a right-button release
    // and on the keyboard context-menu key.
    m_workFolderView->viewport()->installEventFilter(this);
    m_workFolderMenu = new QMenu(this);
    m_workFolderMenu->setObjectName(u"WorkFolderMenu"_s);

    // An empty holder whose layout receives the panel given to setLocalFilesPanel.
    m_localFilesPlace = new QWidget;
    m_localFilesPlace->setObjectName(u"LocalFilesPlace"_s);
    auto *localLayout = new QVBoxLayout(m_localFilesPlace);
    localLayout->setContentsMargins(0, 0, 0, 0);

    // Left: the server side. Right: the work folder and the local tools.
    auto *topRow = new QHBoxLayout;
    topRow->addWidget(m_connectButton);
    topRow->addWidget(m_parentFolderButton);
    topRow->addWidget(m_singleSelection);
    topRow->addStretch();
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(fileNameLabel);
    nameRow->addWidget(m_fileNameEdit);
    auto *remoteButtons = new QHBoxLayout;
    for (QPushButton *button : {m_downloadButton, m_makeFolderButton, m_renameButton, m_remoteDeleteButton})
        remoteButtons->addWidget(button);
    auto *left = new QVBoxLayout;
    left->addLayout(topRow);
    left->addWidget(m_remoteView, 1);
    left->addWidget(m_progressBar);
    left->addWidget(m_statusLabel);
    left->addLayout(nameRow);
    left->addLayout(remoteButtons);

    auto *right = new QVBoxLayout;
    right->addWidget(workLabel);
    right->addWidget(m_workFolderView, 1);
    right->addWidget(m_uploadButton);
    right->addWidget(m_localFilesPlace);

    auto *layout = new QHBoxLayout(this);
    // Stretch factors split the width 3:2 between the server side and the work-folder side.
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);

    // Starts with the disconnected look and every remote button off; the connect and upload
    // buttons are left enabled.
    setConnectedLook(false);
    for (QPushButton *button :
         {m_downloadButton, m_makeFolderButton, m_renameButton, m_remoteDeleteButton, m_parentFolderButton})
        button->setEnabled(false);

    // Each handler is wrapped in run, so it is dropped while the runner is busy, and any
    // ActionError it throws is raised inside the dialogs' guard.
    connect(m_connectButton, &QPushButton::clicked, this, [this] { run([this] { toggleConnection(); }); });
    connect(m_remoteView, &QAbstractItemView::clicked, this, [this] { run([this] { chooseRemoteEntry(); }); });
    connect(m_remoteView, &QAbstractItemView::doubleClicked, this, [this] { run([this] { openChosenFolder(); }); });
    connect(m_remoteView->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { run([this, column] { sortRemoteList(column); }); });
    connect(m_parentFolderButton, &QPushButton::clicked, this, [this] { run([this] { openParentFolder(); }); });
    connect(m_singleSelection, &QCheckBox::toggled, this, [this] { run([this] { resetSelectionAndSort(); }); });
    connect(m_uploadButton, &QPushButton::clicked, this, [this] { run([this] { uploadChosenFile(); }); });
    connect(m_downloadButton, &QPushButton::clicked, this, [this] { run([this] { downloadChosenFile(); }); });
    connect(m_makeFolderButton, &QPushButton::clicked, this, [this] { run([this] { makeRemoteFolder(); }); });
    connect(m_renameButton, &QPushButton::clicked, this, [this] { run([this] { renameRemoteEntry(); }); });
    connect(m_remoteDeleteButton, &QPushButton::clicked, this, [this] { run([this] { deleteRemoteEntry(); }); });
    connect(m_workFolderView, &QAbstractItemView::clicked, this, [this] { run([this] { chooseWorkFile(); }); });
}

void TransferPage::setLocalFilesPanel(QWidget *panel)
{
    // deleteLater defers deleting the old panel to the event loop; adding the new one to the
    // holder's layout reparents it.
    if (m_localFilesPanel)
        m_localFilesPanel->deleteLater();
    m_localFilesPanel = panel;
    if (panel)
        m_localFilesPlace->layout()->addWidget(panel);
}

void TransferPage::setConnectionOverrides(int port, const QString &caCertificatesFile)
{
    m_actions->setConnectionOverrides(port, caCertificatesFile);
}

void TransferPage::attachFrame()
{
    // Before the page sits in a MainWindow the cast gives null and nothing is attached; a repeat
    // call for the same frame returns early, so the signals are connected only once.
    auto *frame = qobject_cast<MainWindow *>(window());
    if (!frame || frame == m_frame)
        return;
    m_frame = frame;
    // A close request from the frame ends both the browsing session and the reused upload
    // connection, each put off if a job is running.
    connect(frame, &MainWindow::ftpSessionCloseRequested, this, [this] {
        closeFtpSession();
        endUploadConnection();
    });
    QComboBox *target = frame->uploadHistory();
    // NoInsert, because Enter in the combo's line edit is caught by eventFilter and the text is
    // filed by recordUploadTarget instead.
    target->setInsertPolicy(QComboBox::NoInsert);
    target->lineEdit()->installEventFilter(this);
    connect(target, &QComboBox::activated, this, [this] { run([this] { showForUploadTarget(); }); });
    if (SettingsPage *settings = frame->settingsPage()) {
        connect(settings, &SettingsPage::ftpTestRequested, this,
                [this](const QString &host, const QString &user, const QString &password) {
                    run([&] { testConnection(host, user, password); });
                });
    }
}

QComboBox *TransferPage::uploadTarget() const
{
    if (m_frame)
        return m_frame->uploadHistory();
    // Every caller uses the combo box, so without a frame the action ends with ActionError rather
    // than a null pointer.
    throw ActionError(u"アップロード先の欄がありません。"_s);
}

void TransferPage::run(const std::function<void()> &action)
{
    // Attaching here as well covers clicks that arrive before the constructor's zero-time timer
    // fires.
    attachFrame();
    // One action at a time: clicks that reach the page before the progress dialog shows are dropped.
    if (m_context.runner && m_context.runner->isBusy())
        return;
    if (m_context.dialogs)
        m_context.dialogs->guard(action);
    // Deferred cleanup follows the action: a close asked for while a job was busy is carried out
    // now.
    if (m_closePending) {
        m_closePending = false;
        closeFtpSession();
    }
    // endUploadConnection clears m_uploadEndPending itself, or leaves it set if the runner is
    // still busy.
    if (m_uploadEndPending)
        endUploadConnection();
    // A session whose connection was lost (time limit, server gone) shows as disconnected.
    if (m_actions->hasSession() && !m_actions->isConnected()) {
        disconnectAndClear();
        setConnectedLook(false);
    }
}

// A password the secret store failed to give is said so; an empty one is never tried in its place.
bool TransferPage::passwordUnreadable() const
{
    // Pass1 is read on every call, and only its unreadable flag is used here, never the value.
    if (!m_context.settings->readPassword(u"Pass1"_s).unreadable)
        return false;
    m_context.dialogs->errorBox(passwordUnreadableMessage());
    return true;
}

JobResult TransferPage::runJob(const QString &title, Job &job)
{
    // Reset before polling starts, so the bar never shows the last transfer's totals.
    m_progress.done = 0;
    m_progress.total = 0;
    // The page's own bar follows the bytes while the runner's dialog is up.
    QTimer poll;
    // A stack-local timer: it and its connection die when runJob returns, so no tick touches the
    // bar after the job.
    poll.setInterval(100);
    connect(&poll, &QTimer::timeout, this, [this] {
        const qint64 total = m_progress.total.load();
        const qint64 done = m_progress.done.load();
        // Until the job reports a total, the bar keeps its old range and value.
        if (total <= 0)
            return;
        // QProgressBar takes int, so totals above INT_MAX are shown in KiB. A 3221225472-byte file
        // gives the range 0 to 3145728, and done is capped at total so the value never passes the
        // maximum.
        const qint64 scale = total > std::numeric_limits<int>::max() ? 1024 : 1;
        m_progressBar->setRange(0, int(total / scale));
        m_progressBar->setValue(int(std::min(done, total) / scale));
        m_statusLabel->repaint();
    });
    poll.start();
    JobResult result;
    if (m_context.runner)
        result = m_context.runner->run(job, title);
    else
        result = runJobHere(job);
    poll.stop();
    return result;
}

void TransferPage::showFailure(const JobResult &result)
{
    if (!result.message.isEmpty())
        m_context.dialogs->inform(result.message);
}

void TransferPage::setConnectedLook(bool connected)
{
    m_connectButton->setText(connected ? disconnectCaption : connectCaption);
    QPalette palette = m_connectButton->palette();
    // Only the Button role changes; the autoFillBackground set in buildLayout lets the colour
    // show.
    palette.setColor(QPalette::Button, connected ? connectedColour() : disconnectedColour());
    m_connectButton->setPalette(palette);
}

void TransferPage::disconnectAndClear()
{
    // The remote list is emptied along with the session, so no row refers to the old connection.
    m_actions->disconnect();
    m_remote->clear();
}

void TransferPage::closeFtpSession()
{
    // A job may be using the session: close once it has ended.
    if (m_context.runner && m_context.runner->isBusy()) {
        m_closePending = true;
        return;
    }
    // When not connected there is nothing to close, and the status label keeps its text.
    if (!isConnected())
        return;
    disconnectAndClear();
    setConnectedLook(false);
    m_statusLabel->clear();
}

void TransferPage::endUploadConnection()
{
    // An upload may be using it: end it once that has ended.
    if (m_context.runner && m_context.runner->isBusy()) {
        m_uploadEndPending = true;
        return;
    }
    m_uploadEndPending = false;
    m_actions->endUploadConnection();
}

void TransferPage::listWorkFolder()
{
    // The folder path is read again each time, so a changed work-folder setting applies when the
    // page is entered.
    m_workFolder->setFolder(m_context.paths.workFolder());
    m_workFolder->refresh();
}

void TransferPage::enter()
{
    attachFrame();
    // Entering the page always starts with no remote button usable. Upload is switched off only
    // when the FTP settings are incomplete, and never switched on here.
    for (QPushButton *button :
         {m_downloadButton, m_renameButton, m_makeFolderButton, m_remoteDeleteButton, m_parentFolderButton})
        button->setEnabled(false);
    if (!ftpSettingsComplete())
        m_uploadButton->setEnabled(false);
    listWorkFolder();
}

void TransferPage::fillRemoteList(const QList<RemoteEntry> &entries)
{
    m_remoteView->showEntries(entries);
    // With no session, m_remoteFolder keeps its previous value.
    if (m_actions->hasSession())
        m_remoteFolder = m_actions->currentFolder();
}

void TransferPage::updateRemoteButtons(bool enable)
{
    // false turns off the four folder buttons while a step runs; download is left as it was.
    if (!enable) {
        for (QPushButton *button : {m_parentFolderButton, m_renameButton, m_makeFolderButton, m_remoteDeleteButton})
            button->setEnabled(false);
        return;
    }
    m_connectButton->setEnabled(true);
    if (!isConnected()) {
        for (QPushButton *button : {m_parentFolderButton, m_renameButton, m_makeFolderButton, m_remoteDeleteButton})
            button->setEnabled(false);
        return;
    }
    // The folder the server reported with the last listing; nothing changes at the root.
    const bool root = m_actions->currentFolder() == u"/"_s;
    const bool selected = m_remoteView->selectedRow() >= 0;
    m_parentFolderButton->setEnabled(!root);
    // Rename and delete also need a chosen row; parent and make-folder need only a non-root
    // folder.
    m_renameButton->setEnabled(selected && !root);
    m_makeFolderButton->setEnabled(!root);
    m_remoteDeleteButton->setEnabled(selected && !root);
}

void TransferPage::toggleConnection()
{
    // The caption tells the two states apart, and the password check applies only when connecting.
    if (m_connectButton->text() == connectCaption && passwordUnreadable())
        return;
    if (!ftpSettingsComplete()) {
        m_context.dialogs->inform(notSetText(connectCaption));
        return;
    }
    // Disconnect branch. Unchecking emits toggled only when the box was checked, and its handler
    // then resets the selection mode and sort.
    if (m_connectButton->text() != connectCaption) {
        m_singleSelection->setChecked(false);
        disconnectAndClear();
        setConnectedLook(false);
        m_statusLabel->clear();
        return;
    }
    m_remoteFolder = m_actions->startFolder();
    // The caption says connect but a session is still connected: that session is closed instead,
    // and the look is left as it is.
    if (isConnected()) {
        disconnectAndClear();
        return;
    }
    QList<RemoteEntry> entries;
    const JobResult result = m_actions->connect(m_remoteFolder, entries);
    // Busy means another job holds the runner, so its own message is shown instead of the
    // connect-failed text.
    if (result.status == JobResult::Status::Busy) {
        showFailure(result);
        return;
    }
    if (!result.ok()) {
        // The page stays disconnected; the program goes on.
        m_context.dialogs->inform(connectFailed + u'\n' + result.message);
        return;
    }
    fillRemoteList(entries);
    for (QPushButton *button :
         {m_downloadButton, m_renameButton, m_makeFolderButton, m_remoteDeleteButton, m_parentFolderButton})
        button->setEnabled(true);
    setConnectedLook(true);
    // The start folder becomes the upload target text, and focus goes to the combo so that Enter
    // records it.
    m_uploadUrl = m_remoteFolder;
    uploadTarget()->setEditText(m_uploadUrl);
    uploadTarget()->setFocus();
    // Delete and download stay off until a file row is chosen; the loop above had switched them on
    // with the rest.
    m_remoteDeleteButton->setEnabled(false);
    m_downloadButton->setEnabled(false);
    // Empty when encrypted; otherwise a warning that the connection is not encrypted.
    m_statusLabel->setText(m_actions->isEncrypted() ? QString() : u"暗号化されていない接続です"_s);
}

void TransferPage::chooseRemoteEntry()
{
    const QModelIndex current = m_remoteView->currentIndex();
    // A click on empty space, or on an empty list, leaves every button as it is.
    if (!current.isValid() || m_remote->rowCount() == 0)
        return;
    updateRemoteButtons(true);
    const RemoteEntry &entry = m_remote->entryAt(current.row());
    // A folder clears the upload target and leaves the file name, size and download button as they
    // were.
    if (entry.isDirectory()) {
        uploadTarget()->setEditText(QString());
        return;
    }
    m_fileNameEdit->setText(entry.name);
    // The size from the listing; the download asks the server again.
    m_fileSize = entry.size;
    m_downloadButton->setEnabled(true);
    // Choosing a remote file turns upload off; choosing a work-folder file turns it back on.
    m_uploadButton->setEnabled(false);
    m_remoteDeleteButton->setEnabled(true);
}

void TransferPage::openChosenFolder()
{
    const int row = m_remoteView->selectedRow();
    if (!isConnected() || row < 0)
        return;
    // The folder buttons are off during the listing, and every exit switches them back on, the
    // throw path included.
    updateRemoteButtons(false);
    const RemoteEntry entry = m_remote->entryAt(row);
    // A link goes through openLink, which says in opened whether the server entered it; a plain
    // folder is opened by name.
    if (entry.isDirectory() || entry.link) {
        QList<RemoteEntry> entries;
        bool opened = true;
        const JobResult result =
            entry.link ? m_actions->openLink(entry, entries, opened) : m_actions->openFolder(entry.name, entries);
        if (!result.ok()) {
            updateRemoteButtons(true);
            throw ActionError(result.message);
        }
        if (!opened) {
            // A link the server would not enter leads to a file: it is chosen as one.
            updateRemoteButtons(true);
            chooseRemoteEntry();
            return;
        }
        fillRemoteList(entries);
        // The upload target is the new folder with a trailing slash, so "/pub/docs" becomes
        // "/pub/docs/".
        m_uploadUrl = m_remoteFolder + u'/';
        uploadTarget()->setEditText(m_uploadUrl);
        uploadTarget()->setFocus();
        m_downloadButton->setEnabled(false);
        m_uploadButton->setEnabled(true);
        m_remoteDeleteButton->setEnabled(false);
    }
    updateRemoteButtons(true);
}

void TransferPage::sortRemoteList(int column)
{
    updateRemoteButtons(false);
    // columnClicked reverses that column's direction and re-sorts; the choice is cleared because
    // the row numbers now point at other entries.
    m_remote->columnClicked(column);
    m_remoteView->clearChoice();
    updateRemoteButtons(true);
}

void TransferPage::openParentFolder()
{
    if (!isConnected())
        return;
    const QString start = m_actions->startFolder();
    // An empty start folder skips both the floor test and the single-selection reset.
    if (!start.isEmpty()) {
        m_singleSelection->setChecked(false);
        // A case-insensitive suffix test against the start folder: with start "/home" and current
        // "/home" the tail matches, and the button goes off instead of going up. Only the last
        // start.size() characters are compared, so any folder ending in that text counts as the
        // floor.
        const QString tail = m_remoteFolder.right(start.size());
        if (tail.trimmed().toUpper() == start.trimmed().toUpper()) {
            // At the start folder: it is the floor.
            m_parentFolderButton->setEnabled(false);
            return;
        }
    }
    uploadTarget()->setEditText(QString());
    QList<RemoteEntry> entries;
    const JobResult result = m_actions->openParent(entries);
    if (!result.ok())
        throw ActionError(result.message);
    fillRemoteList(entries);
    updateRemoteButtons(true);
    // Nothing is chosen in the new listing, so delete and download go off after
    // updateRemoteButtons.
    m_remoteDeleteButton->setEnabled(false);
    m_downloadButton->setEnabled(false);
}

void TransferPage::resetSelectionAndSort()
{
    m_singleSelection->setText(u"単一選択"_s);
    // Back to single selection and the default sort; delete, make-folder and rename are switched
    // on whether or not the page is connected.
    m_remoteView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_remoteDeleteButton->setEnabled(true);
    m_makeFolderButton->setEnabled(true);
    m_renameButton->setEnabled(true);
    m_remote->resetSort();
    m_remote->resort();
}

void TransferPage::testConnection(const QString &host, const QString &user, const QString &password)
{
    m_remoteFolder = m_actions->startFolder();
    // Testing while connected disconnects instead of testing, through closeFtpSession, which may
    // put the close off while a job runs.
    if (isConnected()) {
        closeFtpSession();
        m_remote->clear();
        return;
    }
    bool encrypted = false;
    // The test reports encryption through encrypted, and the list is cleared whether it succeeds
    // or not.
    const JobResult result = m_actions->testConnection(host, user, password, m_remoteFolder, encrypted);
    m_remote->clear();
    if (result.status == JobResult::Status::Busy) {
        showFailure(result);
        return;
    }
    if (!result.ok()) {
        m_context.dialogs->inform(connectFailed + u'\n' + result.message);
        return;
    }
    m_context.dialogs->inform(encrypted ? u"接続可能です。"_s : u"接続可能です。\n（暗号化されていない接続です）"_s);
}

void TransferPage::uploadChosenFile()
{
    if (passwordUnreadable())
        return;
    if (!ftpSettingsComplete()) {
        m_context.dialogs->inform(notSetText(m_uploadButton->text()));
        return;
    }
    const QString target = uploadTarget()->currentText();
    const QModelIndex current = m_workFolderView->currentIndex();
    // Nothing happens without a target text and a chosen, selected work-folder file.
    if (target.isEmpty() || m_workFolder->rowCount() == 0 || !current.isValid() ||
        !m_workFolderView->selectionModel()->isSelected(current))
        return;
    const QString name = current.data().toString();
    // The browsing session is closed first, or marked to close if a job is running.
    closeFtpSession();
    m_progressBar->setValue(0);
    const JobResult result = m_actions->upload(m_context.paths.workFolder(), name, target, &m_progress);
    m_progressBar->setValue(0);
    if (result.ok()) {
        m_statusLabel->setText(u"アップロード終了"_s);
        return;
    }
    // Busy clears the label; any other failure shows the stopped text.
    m_statusLabel->setText(result.status == JobResult::Status::Busy ? QString() : u"アップロード中止"_s);
    showFailure(result);
}

void TransferPage::downloadChosenFile()
{
    const QString folder = m_context.paths.downloadFolder();
    // The download folder and its desktop shortcut are made on every click, even when no row is
    // chosen.
    QDir().mkpath(folder);
    Desktop::createShortcut(folder, m_context.paths.desktop, u"DownDr"_s);
    const int row = m_remoteView->selectedRow();
    // completed starts true, so a click with no row or no connection still shows the finished
    // text.
    bool completed = true;
    if (row >= 0 && isConnected()) {
        m_progressBar->setValue(0);
        m_statusLabel->clear();
        // m_fileSize is the listing's size that chooseRemoteEntry saved.
        const JobResult result = m_actions->download(m_remote->entryAt(row), folder, &m_progress, m_fileSize);
        completed = result.ok();
        showFailure(result);
    }
    m_progressBar->setValue(0);
    m_singleSelection->setChecked(false);
    m_statusLabel->setText(completed ? u"ダウンロード終了"_s : u"ダウンロード中止"_s);
}

void TransferPage::makeRemoteFolder()
{
    if (!isConnected())
        return;
    const std::optional<QString> typed =
        m_context.dialogs->askText(u"ディレクトリ作成"_s, u"ディレクトリ名"_s, QString());
    // A cancelled or blank name does nothing; a name with outer spaces is sent untrimmed, as
    // typed.
    if (!typed || typed->trimmed().isEmpty())
        return;
    const QString name = *typed;
    QList<RemoteEntry> entries;
    const JobResult result = m_actions->makeFolder(name, entries);
    if (!result.ok())
        throw ActionError(result.message);
    fillRemoteList(entries);
    // The first row whose name starts with the typed text is chosen, and that may be another entry
    // sharing the prefix.
    const int row = m_remote->findPrefix(name);
    if (row >= 0)
        m_remoteView->choose(row);
}

void TransferPage::renameRemoteEntry()
{
    const int row = m_remoteView->selectedRow();
    if (!isConnected() || row < 0)
        return;
    const RemoteEntry entry = m_remote->entryAt(row);
    const std::optional<QString> typed = m_context.dialogs->askText(u"名前の変更"_s, u"変更後の名前"_s, entry.name);
    // A cancelled, blank or unchanged name sends nothing.
    if (!typed || typed->trimmed().isEmpty() || *typed == entry.name)
        return;
    const QString name = *typed;
    QList<RemoteEntry> entries;
    bool taken = false;
    // taken reports a name already in use; the list is refreshed before the user is told.
    const JobResult result = m_actions->rename(entry, name, entries, taken);
    if (!result.ok())
        throw ActionError(result.message);
    refreshAfterChange(entries);
    if (taken)
        m_context.dialogs->inform(u"変更出来ませんでした！\n%1 は既にあります。"_s.arg(name));
}

void TransferPage::deleteRemoteEntry()
{
    if (m_remote->rowCount() == 0)
        return;
    if (!m_context.dialogs->confirm(u"選択されたデータを削除します。宜しいですか？"_s, Dialogs::Default::Safe))
        return;
    // Back to single selection before the row is read, so only one entry is removed.
    m_remoteView->setSelectionMode(QAbstractItemView::SingleSelection);
    const int row = m_remoteView->selectedRow();
    if (!isConnected() || row < 0)
        return;
    const RemoteEntry entry = m_remote->entryAt(row);
    QList<RemoteEntry> entries;
    bool removed = false;
    const JobResult result = m_actions->remove(entry, entries, removed);
    // Failed and nothing removed: a folder is reported as not empty and a file raises the server's
    // message, with a fresh listing shown first when one came back.
    if (!result.ok() && !removed) {
        if (!entries.isEmpty())
            refreshAfterChange(entries);
        if (entry.isDirectory())
            m_context.dialogs->inform(u"ディレクトリが空ではありません．"_s);
        else
            throw ActionError(result.message);
        return;
    }
    // Removed but with an error: the error is raised and the list is not refreshed.
    if (!result.ok())
        throw ActionError(result.message);
    refreshAfterChange(entries);
}

// The list as read after a change: no row chosen, so nothing acts on a row that moved.
void TransferPage::refreshAfterChange(const QList<RemoteEntry> &entries)
{
    fillRemoteList(entries);
    updateRemoteButtons(true);
    m_downloadButton->setEnabled(false);
}

void TransferPage::chooseWorkFile()
{
    // Choosing a local file ends the browsing session and switches upload on.
    if (isConnected()) {
        // The status label keeps its text.
        disconnectAndClear();
        setConnectedLook(false);
    }
    m_uploadButton->setEnabled(true);
}

void TransferPage::recordUploadTarget()
{
    QComboBox *box = uploadTarget();
    const QString text = box->currentText();
    // The text goes to the top and an older exact copy is removed; the insert shifts that copy
    // down one, hence found + 1. With items [a, b] and text b, found is 1, the insert gives [b, a,
    // b], and removing index 2 leaves [b, a].
    const int found = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->insertItem(0, text);
    if (found >= 0)
        box->removeItem(found + 1);
    box->setCurrentIndex(0);
    box->setEditText(box->itemText(0));
    box->nextInFocusChain()->setFocus(Qt::TabFocusReason);
}

void TransferPage::showForUploadTarget()
{
    // Activating an upload target in the frame brings this page to the front of the sub-pager.
    if (m_frame && m_frame->subPager()->currentWidget() != this)
        m_frame->subPager()->setCurrentWidget(this);
}

bool TransferPage::eventFilter(QObject *watched, QEvent *event)
{
    if (m_frame && watched == m_frame->uploadHistory()->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            run([this] { recordUploadTarget(); });
            // Enter is consumed, so the combo does not act on it as well.
            return true;
        }
    }
    // The Menu key and Shift+F10 open the same menu on the chosen file.
    if (watched == m_workFolderView->viewport() && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = m_workFolderView->currentIndex();
        if (!m_workFolderMenu->actions().isEmpty() && current.isValid() &&
            m_workFolderView->selectionModel()->isSelected(current)) {
            m_workFolderMenu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
            // The first entry is active, so that Enter chooses it and a screen reader says it at once.
            m_workFolderMenu->setActiveAction(m_workFolderMenu->actions().constFirst());
        }
        // Every keyboard context-menu event on the viewport is consumed, even when no menu opens.
        return true;
    }
    if (watched == m_workFolderView->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a right-button release with no modifiers opens the menu; otherwise, or with an
        // empty menu, the event goes on to the base filter.
        if (mouse->button() == Qt::RightButton && mouse->modifiers() == Qt::NoModifier &&
            !m_workFolderMenu->actions().isEmpty()) {
            m_workFolderMenu->popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}
