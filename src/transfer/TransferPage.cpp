#include "TransferPage.h"

#include "Desktop.h"
#include "Dialogs.h"
#include "FtpAddress.h"
#include "JobRunner.h"
#include "Settings.h"
#include "RemoteListModel.h"
#include "SettingsPage.h"
#include "MainWindow.h"
#include "WireName.h"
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
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString connectCaption = u"クラウド接続"_s;
const QString disconnectCaption = u"クラウド切断"_s;
const QString notSet = u"設定されていません！！"_s;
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

    m_cuteButton1 = makeButton(u"CuteButton1"_s, connectCaption);
    m_cuteButton1->setAutoFillBackground(true);
    m_shineSpeedButton5 = makeButton(u"ShineSpeedButton5"_s, u"戻る"_s);
    m_checkBox9 = new QCheckBox(u"単一選択"_s);
    m_checkBox9->setObjectName(u"CheckBox9"_s);

    m_listView1 = new QTreeView;
    m_listView1->setObjectName(u"ListView1"_s);
    m_listView1->setAccessibleName(u"クラウドのファイル"_s);
    m_listView1->setModel(m_remote);
    m_listView1->setRootIsDecorated(false);
    m_listView1->setItemsExpandable(false);
    m_listView1->setUniformRowHeights(true);
    m_listView1->setIconSize(QSize(16, 16));
    m_listView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView1->header()->setSectionsClickable(true);
    m_listView1->header()->setSortIndicatorShown(false);
    m_listView1->header()->setStretchLastSection(false);
    m_listView1->setColumnWidth(0, 190);
    m_listView1->setColumnWidth(1, 100);
    m_listView1->setColumnWidth(2, 120);

    m_progressBar1 = new QProgressBar;
    m_progressBar1->setObjectName(u"ProgressBar1"_s);
    m_progressBar1->setAccessibleName(u"転送の進み具合"_s);
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_label112 = new QLabel;
    m_label112->setObjectName(u"Label112"_s);

    m_labelEdit = new QLineEdit;
    m_labelEdit->setObjectName(u"LabelEdit"_s);
    m_labelEdit->setReadOnly(true);
    auto *fileNameLabel = new QLabel(u"ファイル名"_s);
    fileNameLabel->setBuddy(m_labelEdit);
    m_labelEdit->setAccessibleName(u"ファイル名"_s);

    m_button6 = makeButton(u"Button6"_s, u"ダウンロード"_s);
    m_button2 = makeButton(u"Button2"_s, u"ディレクトリ作成"_s);
    m_button3 = makeButton(u"Button3"_s, u"名前変更"_s);
    m_bitBtn1 = makeButton(u"BitBtn1"_s, u"クラウド削 除"_s);
    m_cuteButton2 = makeButton(u"CuteButton2"_s, u"アップロード"_s);

    m_listBox2 = new QListView;
    m_listBox2->setObjectName(u"ListBox2"_s);
    m_listBox2->setModel(m_workFolder);
    m_listBox2->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listBox2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *workLabel = new QLabel(u"作業フォルダ"_s);
    workLabel->setBuddy(m_listBox2);
    m_listBox2->setAccessibleName(u"作業フォルダ"_s);
    m_listBox2->viewport()->installEventFilter(this);
    m_workFolderMenu = new QMenu(this);
    m_workFolderMenu->setObjectName(u"WorkFolderMenu"_s);

    m_localFilesPlace = new QWidget;
    m_localFilesPlace->setObjectName(u"LocalFilesPlace"_s);
    auto *localLayout = new QVBoxLayout(m_localFilesPlace);
    localLayout->setContentsMargins(0, 0, 0, 0);

    // Left: the server side. Right: the work folder and the local tools.
    auto *topRow = new QHBoxLayout;
    topRow->addWidget(m_cuteButton1);
    topRow->addWidget(m_shineSpeedButton5);
    topRow->addWidget(m_checkBox9);
    topRow->addStretch();
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(fileNameLabel);
    nameRow->addWidget(m_labelEdit);
    auto *remoteButtons = new QHBoxLayout;
    for (QPushButton *button : {m_button6, m_button2, m_button3, m_bitBtn1})
        remoteButtons->addWidget(button);
    auto *left = new QVBoxLayout;
    left->addLayout(topRow);
    left->addWidget(m_listView1, 1);
    left->addWidget(m_progressBar1);
    left->addWidget(m_label112);
    left->addLayout(nameRow);
    left->addLayout(remoteButtons);

    auto *right = new QVBoxLayout;
    right->addWidget(workLabel);
    right->addWidget(m_listBox2, 1);
    right->addWidget(m_cuteButton2);
    right->addWidget(m_localFilesPlace);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);

    setConnectedLook(false);
    for (QPushButton *button : {m_button6, m_button2, m_button3, m_bitBtn1, m_shineSpeedButton5})
        button->setEnabled(false);

    connect(m_cuteButton1, &QPushButton::clicked, this, [this] { run([this] { CuteButton1Click(); }); });
    connect(m_listView1, &QAbstractItemView::clicked, this, [this] { run([this] { ListView1Click(); }); });
    connect(m_listView1, &QAbstractItemView::doubleClicked, this, [this] { run([this] { ListView1DblClick(); }); });
    connect(m_listView1->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { run([this, column] { ListView1ColumnClick(column); }); });
    connect(m_shineSpeedButton5, &QPushButton::clicked, this, [this] { run([this] { ShineSpeedButton5Click(); }); });
    connect(m_checkBox9, &QCheckBox::toggled, this, [this] { run([this] { CheckBox9Click(); }); });
    connect(m_cuteButton2, &QPushButton::clicked, this, [this] { run([this] { CuteButton2Click(); }); });
    connect(m_button6, &QPushButton::clicked, this, [this] { run([this] { Button6Click(); }); });
    connect(m_button2, &QPushButton::clicked, this, [this] { run([this] { Button2Click(); }); });
    connect(m_button3, &QPushButton::clicked, this, [this] { run([this] { Button3Click(); }); });
    connect(m_bitBtn1, &QPushButton::clicked, this, [this] { run([this] { BitBtn1Click(); }); });
    connect(m_listBox2, &QAbstractItemView::clicked, this, [this] { run([this] { ListBox2Click(); }); });
}

void TransferPage::setLocalFilesPanel(QWidget *panel)
{
    if (m_localFilesPanel)
        m_localFilesPanel->deleteLater();
    m_localFilesPanel = panel;
    if (panel)
        m_localFilesPlace->layout()->addWidget(panel);
}

void TransferPage::setConnectionOverrides(int port, const QString &caCertificatesFile)
{
    m_portOverride = port;
    m_caOverride = caCertificatesFile;
}

void TransferPage::attachFrame()
{
    auto *frame = qobject_cast<MainWindow *>(window());
    if (!frame || frame == m_frame)
        return;
    m_frame = frame;
    connect(frame, &MainWindow::ftpSessionCloseRequested, this, [this] {
        CloseFtpSession();
        endUploadConnection();
    });
    QComboBox *target = frame->uploadHistory();
    target->setInsertPolicy(QComboBox::NoInsert);
    target->lineEdit()->installEventFilter(this);
    connect(target, &QComboBox::activated, this, [this] { run([this] { Edit10Select(); }); });
    if (SettingsPage *settings = frame->settingsPage()) {
        connect(settings, &SettingsPage::ftpTestRequested, this,
                [this](const QString &host, const QString &user, const QString &password) {
                    run([&] { Button7Click(host, user, password); });
                });
    }
}

QComboBox *TransferPage::uploadTarget() const
{
    if (m_frame)
        return m_frame->uploadHistory();
    throw ActionError(u"アップロード先の欄がありません。"_s);
}

void TransferPage::run(const std::function<void()> &action)
{
    attachFrame();
    // One action at a time: clicks that reach the page before the progress dialog shows are dropped.
    if (m_context.runner && m_context.runner->isBusy())
        return;
    if (m_context.dialogs)
        m_context.dialogs->guard(action);
    if (m_closePending) {
        m_closePending = false;
        CloseFtpSession();
    }
    if (m_uploadEndPending)
        endUploadConnection();
    // A session whose connection was lost (time limit, server gone) shows as disconnected.
    if (m_session && !m_session->isConnected()) {
        disconnectAndClear();
        setConnectedLook(false);
    }
}

FtpOptions TransferPage::optionsFor(const QString &host, const QString &user, const QString &password) const
{
    const FtpAddress address = FtpAddress::parse(host);
    if (!address.valid)
        throw ActionError(FtpAddress::invalidMessage(host));
    FtpOptions options;
    options.host = address.host;
    options.port = address.port;
    options.user = user;
    options.password = password;
    if (m_portOverride > 0)
        options.port = m_portOverride;
    options.caCertificatesFile = m_caOverride;
    return options;
}

FtpOptions TransferPage::savedOptions() const
{
    Settings &settings = *m_context.settings;
    return optionsFor(settings.readString(u"HOST1"_s), settings.readString(u"IDNO"_s), settings.readString(u"Pass1"_s));
}

// A password the secret store failed to give is said so; an empty one is never tried in its place.
bool TransferPage::passwordUnreadable() const
{
    if (!m_context.settings->readPassword(u"Pass1"_s).unreadable)
        return false;
    m_context.dialogs->errorBox(passwordUnreadableMessage());
    return true;
}

bool TransferPage::FtpSettingsComplete() const
{
    Settings &settings = *m_context.settings;
    return !settings.readString(u"IDNO"_s).isEmpty() && !settings.readString(u"Pass1"_s).isEmpty() &&
           !settings.readString(u"HOST1"_s).isEmpty();
}

QString TransferPage::notSetText(const QString &button) const
{
    Settings &settings = *m_context.settings;
    // The fields as the settings page's FTP block labels them.
    QStringList empty;
    if (settings.readString(u"HOST1"_s).isEmpty())
        empty << u"「hostｱﾄﾞﾚｽ」"_s;
    if (settings.readString(u"IDNO"_s).isEmpty())
        empty << u"「User ID」"_s;
    if (settings.readString(u"Pass1"_s).isEmpty())
        empty << u"「pass」"_s;
    return notSet +
           u"\n「設定」ページの「FTP」欄の%1が空です。入力して「保存」を押してから、もう一度「%2」を押してください。"_s
               .arg(empty.join(u"、"_s), button);
}

JobResult TransferPage::runJob(const QString &title, Job &job)
{
    m_progress.done = 0;
    m_progress.total = 0;
    // The page's own bar follows the bytes while the runner's dialog is up.
    QTimer poll;
    poll.setInterval(100);
    connect(&poll, &QTimer::timeout, this, [this] {
        const qint64 total = m_progress.total.load();
        const qint64 done = m_progress.done.load();
        if (total <= 0)
            return;
        const qint64 scale = total > std::numeric_limits<int>::max() ? 1024 : 1;
        m_progressBar1->setRange(0, int(total / scale));
        m_progressBar1->setValue(int(std::min(done, total) / scale));
        m_label112->repaint();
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

JobResult TransferPage::runJob(const QString &title, const std::function<JobResult(JobContext &)> &body)
{
    FunctionJob job(body);
    return runJob(title, job);
}

void TransferPage::showFailure(const JobResult &result)
{
    if (!result.message.isEmpty())
        m_context.dialogs->inform(result.message);
}

void TransferPage::setConnectedLook(bool connected)
{
    m_cuteButton1->setText(connected ? disconnectCaption : connectCaption);
    QPalette palette = m_cuteButton1->palette();
    palette.setColor(QPalette::Button, connected ? connectedColour() : disconnectedColour());
    m_cuteButton1->setPalette(palette);
}

void TransferPage::disconnectAndClear()
{
    if (m_session)
        m_session->disconnect();
    m_session.reset();
    m_remote->clear();
}

void TransferPage::CloseFtpSession()
{
    // A job may be using the session: close once it has ended.
    if (m_context.runner && m_context.runner->isBusy()) {
        m_closePending = true;
        return;
    }
    if (!isConnected())
        return;
    disconnectAndClear();
    setConnectedLook(false);
    m_label112->clear();
}

void TransferPage::endUploadConnection()
{
    // An upload may be using it: end it once that has ended.
    if (m_context.runner && m_context.runner->isBusy()) {
        m_uploadEndPending = true;
        return;
    }
    m_uploadEndPending = false;
    m_uploadSession.reset();
}

bool TransferPage::sameServer(const FtpOptions &a, const FtpOptions &b)
{
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
           a.caCertificatesFile == b.caCertificatesFile;
}

void TransferPage::ListWorkFolder()
{
    m_workFolder->setFolder(m_context.paths.workFolder());
    m_workFolder->refresh();
}

void TransferPage::enter()
{
    attachFrame();
    for (QPushButton *button : {m_button6, m_button3, m_button2, m_bitBtn1, m_shineSpeedButton5})
        button->setEnabled(false);
    if (!FtpSettingsComplete())
        m_cuteButton2->setEnabled(false);
    ListWorkFolder();
}

FtpResult TransferPage::openRemoteFolder(FtpSession &session, const QString &folder, QList<RemoteEntry> &entries)
{
    if (!folder.isEmpty()) {
        const FtpResult changed = session.changeFolder(folder);
        if (!changed.ok)
            return changed;
    }
    return session.list(entries);
}

void TransferPage::fillRemoteList(const QList<RemoteEntry> &entries)
{
    m_listView1->setUpdatesEnabled(false);
    m_remote->setEntries(entries);
    m_listView1->setUpdatesEnabled(true);
    m_listView1->clearSelection();
    m_listView1->setCurrentIndex(QModelIndex());
    if (m_session)
        m_labeledEdit4 = m_session->currentFolder();
}

int TransferPage::selectedRow() const
{
    const QModelIndexList rows = m_listView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TransferPage::UpdateFtpButtons(bool enable)
{
    if (!enable) {
        for (QPushButton *button : {m_shineSpeedButton5, m_button3, m_button2, m_bitBtn1})
            button->setEnabled(false);
        return;
    }
    m_cuteButton1->setEnabled(true);
    if (!isConnected()) {
        for (QPushButton *button : {m_shineSpeedButton5, m_button3, m_button2, m_bitBtn1})
            button->setEnabled(false);
        return;
    }
    // The folder the server reported with the last listing; nothing changes at the root.
    const bool root = m_session->currentFolder() == u"/"_s;
    const bool selected = selectedRow() >= 0;
    m_shineSpeedButton5->setEnabled(!root);
    m_button3->setEnabled(selected && !root);
    m_button2->setEnabled(!root);
    m_bitBtn1->setEnabled(selected && !root);
}

void TransferPage::CuteButton1Click()
{
    if (m_cuteButton1->text() == connectCaption && passwordUnreadable())
        return;
    if (!FtpSettingsComplete()) {
        m_context.dialogs->inform(notSetText(connectCaption));
        return;
    }
    if (m_cuteButton1->text() != connectCaption) {
        m_checkBox9->setChecked(false);
        disconnectAndClear();
        setConnectedLook(false);
        m_label112->clear();
        return;
    }
    m_labeledEdit4 = m_context.settings->readString(u"KaisiAD"_s);
    if (isConnected()) {
        disconnectAndClear();
        return;
    }
    auto session = std::make_unique<FtpSession>(savedOptions());
    QList<RemoteEntry> entries;
    const QString start = m_labeledEdit4;
    const JobResult result = runJob(u"クラウド接続"_s, [&](JobContext &) {
        FtpResult step = session->connectToServer();
        if (step.ok)
            step = openRemoteFolder(*session, start, entries);
        return step.ok ? JobResult::done() : JobResult::failed(step.message);
    });
    if (result.status == JobResult::Status::Busy) {
        showFailure(result);
        return;
    }
    if (!result.ok()) {
        // The page stays disconnected; the program goes on.
        session.reset();
        m_context.dialogs->inform(connectFailed + u'\n' + result.message);
        return;
    }
    m_session = std::move(session);
    fillRemoteList(entries);
    for (QPushButton *button : {m_button6, m_button3, m_button2, m_bitBtn1, m_shineSpeedButton5})
        button->setEnabled(true);
    setConnectedLook(true);
    m_upUrl = m_labeledEdit4;
    uploadTarget()->setEditText(m_upUrl);
    uploadTarget()->setFocus();
    m_bitBtn1->setEnabled(false);
    m_button6->setEnabled(false);
    m_label112->setText(m_session->isEncrypted() ? QString() : u"暗号化されていない接続です"_s);
}

void TransferPage::ListView1Click()
{
    const QModelIndex current = m_listView1->currentIndex();
    if (!current.isValid() || m_remote->rowCount() == 0)
        return;
    UpdateFtpButtons(true);
    const RemoteEntry &entry = m_remote->entryAt(current.row());
    if (entry.isDirectory()) {
        uploadTarget()->setEditText(QString());
        return;
    }
    m_labelEdit->setText(entry.name);
    // The size from the listing; the download asks the server again.
    m_fileSize = entry.size;
    m_button6->setEnabled(true);
    m_cuteButton2->setEnabled(false);
    m_bitBtn1->setEnabled(true);
}

void TransferPage::ListView1DblClick()
{
    const int row = selectedRow();
    if (!isConnected() || row < 0)
        return;
    UpdateFtpButtons(false);
    const RemoteEntry entry = m_remote->entryAt(row);
    if (entry.isDirectory()) {
        QList<RemoteEntry> entries;
        FtpSession &session = *m_session;
        const JobResult result = runJob(u"フォルダを開く"_s, [&](JobContext &) {
            const FtpResult step = openRemoteFolder(session, entry.name, entries);
            return step.ok ? JobResult::done() : JobResult::failed(step.message);
        });
        if (!result.ok()) {
            UpdateFtpButtons(true);
            throw ActionError(result.message);
        }
        fillRemoteList(entries);
        m_upUrl = m_labeledEdit4 + u'/';
        uploadTarget()->setEditText(m_upUrl);
        uploadTarget()->setFocus();
        m_button6->setEnabled(false);
        m_cuteButton2->setEnabled(true);
        m_bitBtn1->setEnabled(false);
    }
    UpdateFtpButtons(true);
}

void TransferPage::ListView1ColumnClick(int column)
{
    UpdateFtpButtons(false);
    m_remote->columnClicked(column);
    m_listView1->clearSelection();
    m_listView1->setCurrentIndex(QModelIndex());
    UpdateFtpButtons(true);
}

void TransferPage::ShineSpeedButton5Click()
{
    if (!isConnected())
        return;
    const QString start = m_context.settings->readString(u"KaisiAD"_s);
    if (!start.isEmpty()) {
        m_checkBox9->setChecked(false);
        const QString tail = m_labeledEdit4.right(start.size());
        if (tail.trimmed().toUpper() == start.trimmed().toUpper()) {
            // At the start folder: it is the floor.
            m_shineSpeedButton5->setEnabled(false);
            return;
        }
    }
    uploadTarget()->setEditText(QString());
    QList<RemoteEntry> entries;
    FtpSession &session = *m_session;
    const JobResult result = runJob(u"戻る"_s, [&](JobContext &) {
        FtpResult step = session.changeToParent();
        if (step.ok)
            step = session.list(entries);
        return step.ok ? JobResult::done() : JobResult::failed(step.message);
    });
    if (!result.ok())
        throw ActionError(result.message);
    fillRemoteList(entries);
    UpdateFtpButtons(true);
    m_bitBtn1->setEnabled(false);
    m_button6->setEnabled(false);
}

void TransferPage::CheckBox9Click()
{
    m_checkBox9->setText(u"単一選択"_s);
    m_listView1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_bitBtn1->setEnabled(true);
    m_button2->setEnabled(true);
    m_button3->setEnabled(true);
    m_remote->resetSort();
    m_remote->resort();
}

void TransferPage::Button7Click(const QString &host, const QString &user, const QString &password)
{
    m_labeledEdit4 = m_context.settings->readString(u"KaisiAD"_s);
    if (isConnected()) {
        CloseFtpSession();
        m_remote->clear();
        return;
    }
    FtpSession session(optionsFor(host, user, password));
    const QString start = m_labeledEdit4;
    bool encrypted = false;
    const JobResult result = runJob(u"テストFTP"_s, [&](JobContext &) {
        FtpResult step = session.connectToServer();
        QList<RemoteEntry> entries;
        if (step.ok)
            step = openRemoteFolder(session, start, entries);
        encrypted = session.isEncrypted();
        session.disconnect();
        return step.ok ? JobResult::done() : JobResult::failed(step.message);
    });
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

void TransferPage::CuteButton2Click()
{
    if (passwordUnreadable())
        return;
    if (!FtpSettingsComplete()) {
        m_context.dialogs->inform(notSetText(m_cuteButton2->text()));
        return;
    }
    const QString target = uploadTarget()->currentText();
    const QModelIndex current = m_listBox2->currentIndex();
    if (target.isEmpty() || m_workFolder->rowCount() == 0 || !current.isValid() ||
        !m_listBox2->selectionModel()->isSelected(current))
        return;
    const QString name = current.data().toString();
    CloseFtpSession();
    m_progressBar1->setValue(0);
    const FtpOptions options = savedOptions();
    // One connection for a run of uploads to the same server; other settings start a new one.
    if (!m_uploadSession || !sameServer(m_uploadOptions, options)) {
        m_uploadSession = std::make_unique<FtpSession>(options);
        m_uploadOptions = options;
    }
    UploadJob job(options, m_context.paths.workFolder(), name, target, &m_progress, m_uploadSession.get());
    const JobResult result = runJob(u"アップロード"_s, job);
    m_progressBar1->setValue(0);
    if (result.ok()) {
        m_label112->setText(u"アップロード終了"_s);
        return;
    }
    m_label112->setText(result.status == JobResult::Status::Busy ? QString() : u"アップロード中止"_s);
    showFailure(result);
}

void TransferPage::Button6Click()
{
    const QString folder = m_context.paths.downloadFolder();
    QDir().mkpath(folder);
    Desktop::createShortcut(folder, m_context.paths.desktop, u"DownDr"_s);
    const int row = selectedRow();
    bool completed = true;
    if (row >= 0 && isConnected()) {
        m_progressBar1->setValue(0);
        m_label112->clear();
        DownloadJob job(*m_session, m_remote->entryAt(row), folder, &m_progress);
        const JobResult result = runJob(u"ダウンロード"_s, job);
        m_fileSize = job.fileSize();
        completed = result.ok();
        showFailure(result);
    }
    m_progressBar1->setValue(0);
    m_checkBox9->setChecked(false);
    m_label112->setText(completed ? u"ダウンロード終了"_s : u"ダウンロード中止"_s);
}

void TransferPage::Button2Click()
{
    if (!isConnected())
        return;
    const std::optional<QString> typed =
        m_context.dialogs->askText(u"ディレクトリ作成"_s, u"ディレクトリ名"_s, QString());
    if (!typed || typed->trimmed().isEmpty())
        return;
    const QString name = *typed;
    QList<RemoteEntry> entries;
    FtpSession &session = *m_session;
    const JobResult result = runJob(u"ディレクトリ作成"_s, [&](JobContext &) {
        FtpResult step = session.makeFolder(name);
        if (step.ok)
            step = session.list(entries);
        return step.ok ? JobResult::done() : JobResult::failed(step.message);
    });
    if (!result.ok())
        throw ActionError(result.message);
    fillRemoteList(entries);
    const int row = m_remote->findPrefix(name);
    if (row >= 0) {
        const QModelIndex index = m_remote->index(row, 0);
        m_listView1->scrollTo(index);
        m_listView1->setCurrentIndex(index);
    }
}

void TransferPage::Button3Click()
{
    const int row = selectedRow();
    if (!isConnected() || row < 0)
        return;
    const RemoteEntry entry = m_remote->entryAt(row);
    const std::optional<QString> typed = m_context.dialogs->askText(u"名前の変更"_s, u"変更後の名前"_s, entry.name);
    if (!typed || typed->trimmed().isEmpty() || *typed == entry.name)
        return;
    const QString name = *typed;
    const QByteArray newWire = wireBytes(WireName(name));
    FtpSession &session = *m_session;
    QList<RemoteEntry> entries;
    bool taken = false;
    const JobResult result = runJob(u"名前の変更"_s, [&](JobContext &) {
        // The server's list of now decides, not the one on screen: a rename onto a listed name
        // would replace that file without a word.
        FtpResult step = session.list(entries);
        if (step.ok) {
            taken = remoteNameTaken(entries, entry, name, newWire);
            if (!taken)
                step = session.rename(entry.wire, newWire);
        }
        if (step.ok && !taken)
            step = session.list(entries);
        return step.ok ? JobResult::done() : JobResult::failed(step.message);
    });
    if (!result.ok())
        throw ActionError(result.message);
    refreshAfterChange(entries);
    if (taken)
        m_context.dialogs->inform(u"変更出来ませんでした！\n%1 は既にあります。"_s.arg(name));
}

void TransferPage::BitBtn1Click()
{
    if (m_remote->rowCount() == 0)
        return;
    if (!m_context.dialogs->confirm(u"選択されたデータを削除します。宜しいですか？"_s, Dialogs::Default::Safe))
        return;
    m_listView1->setSelectionMode(QAbstractItemView::SingleSelection);
    const int row = selectedRow();
    if (!isConnected() || row < 0)
        return;
    const RemoteEntry entry = m_remote->entryAt(row);
    FtpSession &session = *m_session;
    QList<RemoteEntry> entries;
    bool removed = false;
    const JobResult result = runJob(u"クラウド削除"_s, [&](JobContext &) {
        FtpResult step = entry.isDirectory() ? session.removeFolder(entry.wire) : session.deleteFile(entry.wire);
        removed = step.ok;
        // The list as the server has it now, also after a refusal.
        const FtpResult listed = session.list(entries);
        if (step.ok)
            step = listed;
        return step.ok ? JobResult::done() : JobResult::failed(step.message);
    });
    if (!result.ok() && !removed) {
        if (!entries.isEmpty())
            refreshAfterChange(entries);
        if (entry.isDirectory())
            m_context.dialogs->inform(u"ディレクトリが空ではありません．"_s);
        else
            throw ActionError(result.message);
        return;
    }
    if (!result.ok())
        throw ActionError(result.message);
    refreshAfterChange(entries);
}

// The list as read after a change: no row chosen, so nothing acts on a row that moved.
void TransferPage::refreshAfterChange(const QList<RemoteEntry> &entries)
{
    fillRemoteList(entries);
    UpdateFtpButtons(true);
    m_button6->setEnabled(false);
}

// True when the new name is already an entry of the folder other than the one renamed. Names that
// differ only in case count too: many servers treat them as the same file.
bool TransferPage::remoteNameTaken(const QList<RemoteEntry> &entries, const RemoteEntry &renamed, const QString &name,
                                   const QByteArray &wire)
{
    for (const RemoteEntry &other : entries) {
        if (other.wire == renamed.wire)
            continue;
        if (other.wire == wire || other.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TransferPage::ListBox2Click()
{
    if (isConnected()) {
        // The status label keeps its text.
        disconnectAndClear();
        setConnectedLook(false);
    }
    m_cuteButton2->setEnabled(true);
}

void TransferPage::Edit10Enter()
{
    QComboBox *box = uploadTarget();
    const QString text = box->currentText();
    const int found = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->insertItem(0, text);
    if (found >= 0)
        box->removeItem(found + 1);
    box->setCurrentIndex(0);
    box->setEditText(box->itemText(0));
    box->nextInFocusChain()->setFocus(Qt::TabFocusReason);
}

void TransferPage::Edit10Select()
{
    if (m_frame && m_frame->subPager()->currentWidget() != this)
        m_frame->subPager()->setCurrentWidget(this);
}

bool TransferPage::eventFilter(QObject *watched, QEvent *event)
{
    if (m_frame && watched == m_frame->uploadHistory()->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            run([this] { Edit10Enter(); });
            return true;
        }
    }
    // The Menu key and Shift+F10 open the same menu on the chosen file.
    if (watched == m_listBox2->viewport() && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = m_listBox2->currentIndex();
        if (!m_workFolderMenu->actions().isEmpty() && current.isValid() &&
            m_listBox2->selectionModel()->isSelected(current)) {
            m_workFolderMenu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
            // The first entry is active, so that Enter chooses it and a screen reader says it at once.
            m_workFolderMenu->setActiveAction(m_workFolderMenu->actions().constFirst());
        }
        return true;
    }
    if (watched == m_listBox2->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton && mouse->modifiers() == Qt::NoModifier &&
            !m_workFolderMenu->actions().isEmpty()) {
            m_workFolderMenu->popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}
