/*
 * Builds the main window's two tab levels and the shared top row, then drives start-up, page
 * switching and shutdown for the pages it is given. openDataAtStart names the settings file, fixes
 * the data folder and opens the database. loadSettingsAtStart has every page read its items within
 * one batched read. m_created is set only once the data opens, and it gates the history lists and
 * the close-time saves. Tab changes go through enterMainPage and enterSubPage, which ask for any
 * FTP session to close, show the top-row controls that fit the page and enter it. On close any
 * page may refuse; otherwise the window place and settings are saved and the data closed, and the
 * destructor writes the history lists.
 */
#include "MainWindow.h"

#include "Database.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "DriveCheck.h"
#include "FirstStartDialog.h"
#include "ListFile.h"
#include "MailSettings.h"
#include "MailTransport.h"
#include "Page.h"
#include "PrivateProfile.h"
#include "ProgramInfo.h"
#include "ServerChoice.h"
#include "Settings.h"
#include "SettingsPage.h"
#include "TextHelpers.h"
#include "VersionBox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString helpAddress = u"https://www.tarnwick.jp/"_s;
// Caps how many entries per box are taken from the program profile section on load and written to
// it on save.
constexpr int historyBoxLimit = 10;
// Both history boxes share this section. Each entry key is the section name plus an index, for
// example THisComboBox0.
const QString historySection = u"THisComboBox"_s;
// Shared by the search label and its box, so both are announced the same way.
const QString searchBoxName = u"連絡先の検索（会社名・フリガナ、またはグループ）"_s;

// Collects the item texts in display order. Edit text that was typed but never added as an item is
// not included.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

MainWindow::MainWindow(const AppContext &context, const PageSet &pages, DatabaseOpener openDatabase, QWidget *parent)
    : QMainWindow(parent), m_context(context), m_pages(pages), m_openDatabase(std::move(openDatabase))
{
    setObjectName(u"ftpFORM"_s);
    // Resizable and maximisable: the pages' fields grow with the window.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    buildFrame();
    // The window opens at 937 by 612 in the top-left corner; restoreWindowPlace and fitToScreen
    // may change this later.
    setGeometry(0, 0, 937, 612);
    move(0, 0);
}

MainWindow::~MainWindow()
{
    // History lists are written only if the data opened at start, so a window that never started
    // writes nothing.
    if (m_created)
        m_context.dialogs->guard([this] { saveHistoryLists(); });
}

// A missing page gets an empty Page with the given object name, so its tab still exists and the
// tab indices that the switches rely on stay fixed.
QWidget *MainWindow::pageOrPlaceholder(Page *page, const QString &objectName)
{
    if (page)
        return page;
    auto *placeholder = new Page;
    placeholder->setObjectName(objectName);
    return placeholder;
}

void MainWindow::buildFrame()
{
    m_mainPager = new QTabWidget;
    m_mainPager->setObjectName(u"Pager1"_s);
    m_subPager = new QTabWidget;
    m_subPager->setObjectName(u"Pager2"_s);

    auto *masterPage = new QWidget;
    masterPage->setObjectName(u"AdvOfficePager2"_s);

    auto makeButton = [](const QString &name, const QString &text) {
        auto *button = new QPushButton(text);
        button->setObjectName(name);
        return button;
    };
    QPushButton *version = makeButton(u"AdvGlassButton14"_s, u"Version"_s);
    QPushButton *help = makeButton(u"AdvGlassButton15"_s, u"Help"_s);
    QPushButton *file = makeButton(u"AdvGlassButton16"_s, u"ﾌｧｲﾙ"_s);
    QPushButton *close = makeButton(u"AdvGlassButton1"_s, u"閉じる"_s);
    // This order is also the order in which the buttons sit at the end of the top row.
    m_frameButtons = {version, help, file, close};
    connect(version, &QPushButton::clicked, this, [this] { m_context.dialogs->guard([this] { showVersion(); }); });
    connect(help, &QPushButton::clicked, this, [this] { openHelp(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(file, &QPushButton::clicked, this, [this] { m_context.dialogs->guard([this] { openDataLocation(); }); });
    // The file button works only when a data-location callback was given.
    file->setEnabled(bool(m_pages.dataLocation));

    auto *teamsLabel = new QLabel(u"設定チーム[01～20]迄"_s);
    teamsLabel->setObjectName(u"Label22"_s);

    auto *searchLabel = new QLabel(u"検索"_s);
    searchLabel->setObjectName(u"Label6"_s);
    m_groupSearchBox = new QComboBox;
    m_groupSearchBox->setObjectName(u"Edit7"_s);
    m_groupSearchBox->setEditable(true);
    // Three controls show "検索" here; a reader says what each one searches or does.
    m_groupSearchBox->setAccessibleName(searchBoxName);
    searchLabel->setAccessibleName(searchBoxName);
    searchLabel->setBuddy(m_groupSearchBox);
    auto *searchButton = new QToolButton;
    searchButton->setObjectName(u"ShineSpeedButton4"_s);
    searchButton->setText(u"検索"_s);
    searchButton->setAccessibleName(u"検索を解除して全ての連絡先を表示"_s);
    searchButton->setToolTip(u"検索を解除して全ての連絡先を表示します"_s);
    m_groupSearchButton = searchButton;
    // Grouped so that enterSubPage can show them only on the contacts sub-page.
    m_groupSearchControls = {searchLabel, m_groupSearchBox, searchButton};
    m_statusLabel = new QLabel;
    m_statusLabel->setObjectName(u"Label2"_s);

    auto *compressButton = makeButton(u"AButton2"_s, u"圧縮先フォルダ"_s);
    compressButton->setAccessibleName(u"圧縮先フォルダを選ぶ"_s);
    connect(compressButton, &QPushButton::clicked, this, &MainWindow::compressFolderRequested);
    m_compressHistory = new QComboBox;
    m_compressHistory->setObjectName(u"HisBox1"_s);
    m_compressHistory->setEditable(true);
    m_compressHistory->setAccessibleName(u"圧縮先フォルダ"_s);
    auto *uploadLabel = new QLabel(u"UPURL"_s);
    uploadLabel->setObjectName(u"TSLabel7"_s);
    m_uploadHistory = new QComboBox;
    m_uploadHistory->setObjectName(u"Edit10"_s);
    m_uploadHistory->setEditable(true);
    // Said by purpose, not by the folder it holds (Qt on Linux names a drop-down by its text).
    m_uploadHistory->setAccessibleName(u"アップロード先フォルダ（UPURL）"_s);
    m_uploadHistory->lineEdit()->setAccessibleName(u"アップロード先フォルダ（UPURL）"_s);
    uploadLabel->setAccessibleName(u"アップロード先フォルダ（UPURL）"_s);
    uploadLabel->setBuddy(m_uploadHistory);
    // Shown only on the Up/Down sub-page, where they take the place of the frame buttons.
    m_filePageControls = {compressButton, m_compressHistory, uploadLabel, m_uploadHistory};

    // The drop-downs share the row's free width, so a folder or a name shows whole.
    auto *topRow = new QHBoxLayout;
    for (QWidget *widget : m_groupSearchControls)
        topRow->addWidget(widget, widget == m_groupSearchBox ? 2 : 0);
    topRow->addWidget(m_statusLabel);
    for (QWidget *widget : m_filePageControls)
        topRow->addWidget(widget, qobject_cast<QComboBox *>(widget) ? 3 : 0);
    for (QComboBox *box : {m_groupSearchBox, m_compressHistory, m_uploadHistory}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // 12 characters is the least width each box asks for; Expanding lets it take more from the
        // row's stretch.
        box->setMinimumContentsLength(12);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Qt on Linux names a drop-down by the text it shows; a screen reader takes what the box is for
    // from a label related to it. The button before it is its visible caption.
    auto *compressLabel = new QLabel(u"圧縮先フォルダ"_s);
    compressLabel->setBuddy(m_compressHistory);
    topRow->addWidget(compressLabel);
    compressLabel->hide();
    topRow->addStretch(1);
    topRow->addWidget(teamsLabel);
    for (QPushButton *button : m_frameButtons)
        topRow->addWidget(button);

    // The tab order fixes the indices that subPage and enterSubPage map: 0 contacts, 1 contents, 2
    // groups, 3 transfer.
    m_subPager->addTab(pageOrPlaceholder(m_pages.contacts, u"AdvOfficePager11"_s), u"連 絡 先"_s);
    m_subPager->addTab(pageOrPlaceholder(m_pages.contents, u"AdvOfficePager12"_s), u"送信内容"_s);
    m_subPager->addTab(pageOrPlaceholder(m_pages.groups, u"AdvOfficePager13"_s), u"グループ"_s);
    m_subPager->addTab(pageOrPlaceholder(m_pages.transfer, u"AdvOfficePage2"_s), u"Up/Down"_s);

    auto *masterLayout = new QVBoxLayout(masterPage);
    masterLayout->addLayout(topRow);
    masterLayout->addWidget(m_subPager);

    m_settingsPage = new SettingsPage(m_context);
    // Main tab indices 0 to 4 are what enterMainPage switches on; index 3 is the settings page,
    // which always exists.
    m_mainPager->addTab(masterPage, u"マスター作成"_s);
    m_mainPager->addTab(pageOrPlaceholder(m_pages.send, u"AdvOfficePager3"_s), u"メール送信"_s);
    m_mainPager->addTab(pageOrPlaceholder(m_pages.history, u"AdvOfficePage3"_s), u"送信履歴"_s);
    m_mainPager->addTab(m_settingsPage, u"設定"_s);
    m_mainPager->addTab(pageOrPlaceholder(m_pages.templates, u"AdvOfficePage4"_s), u"テンプレート"_s);
    setCentralWidget(m_mainPager);

    auto *status = new QStatusBar;
    status->setObjectName(u"StatusBar1"_s);
    // Two empty panels, 150 and 50 pixels wide.
    for (int width : {150, 50}) {
        auto *panel = new QLabel;
        panel->setFixedWidth(width);
        status->addWidget(panel);
    }
    setStatusBar(status);

    // Starts in the non-file state, with the frame buttons shown and the file-page controls
    // hidden.
    setSubPageControls(false);
    connect(m_mainPager, &QTabWidget::currentChanged, this,
            [this](int index) { m_context.dialogs->guard([&] { enterMainPage(index); }); });
    connect(m_subPager, &QTabWidget::currentChanged, this, [this](int index) {
        // The sub-page left may keep the user there (unsaved input, cancelled).
        if (Page *left = subPage(m_subPage); index != m_subPage && left && !left->leave()) {
            // Signals are blocked while the old tab is put back, so this handler does not run
            // again for the step back.
            const QSignalBlocker blocker(m_subPager);
            m_subPager->setCurrentIndex(m_subPage);
            return;
        }
        // Records the tab now current, so the next switch asks this page whether it may be left.
        m_subPage = index;
        m_context.dialogs->guard([&] { enterSubPage(index); });
        emit subPageChanged(index);
    });
}

QString MainWindow::caption(const QString &dataFolder, bool reloaded)
{
#ifdef Q_OS_WIN
    // On Windows only the first character, the drive letter, is shown with the drive suffix, so a
    // folder starting with D: shows as D plus the suffix. Elsewhere the whole folder path is
    // shown.
    const QString place = dataFolder.left(1) + u"ﾄﾞﾗｲﾌﾞ"_s;
#else
    const QString place = dataFolder;
#endif
    Q_UNUSED(reloaded)
    return ProgramInfo::nameWithVersion() + u" ― データ ["_s + place + u']';
}

bool MainWindow::openDataAtStart()
{
    Settings &settings = *m_context.settings;
    const Paths &paths = m_context.paths;
    // The settings file's folder is made first so that the first write can succeed.
    QDir().mkpath(paths.userFolder());
    settings.setIniFileName(paths.settingsFile());

    const QString stored = settings.readString(u"DATDR"_s);
    // dataFolderFor turns the stored DATDR value into the folder used, and the result is written
    // back at once; if that write fails, start-up stops.
    m_dataFolder = paths.dataFolderFor(stored);
    if (!m_context.dialogs->guard([&] { settings.writeString(u"DATDR"_s, m_dataFolder); }))
        return false;

    // The work, temp and backup folders are created before any page needs them.
    for (const QString &folder : {paths.workFolder(), paths.tempFolder(), paths.backupFolder()})
        QDir().mkpath(folder);

    // On the server engine the data folder holds nothing the program needs, so a gone network drive
    // must not stop the start.
    if (!ServerChoice::serverChosen(settings) && !isDataFolderReady(m_dataFolder)) {
        // If the network-drive script sits beside the program, it is started detached and the user
        // is told to restart. Either way start-up stops.
        const QString script = paths.besideProgram(Desktop::networkScriptName());
        if (QFile::exists(script)) {
            Desktop::runScriptDetached(script);
            m_context.dialogs->inform(u"一旦閉じます。再起動してください！！"_s);
        } else {
            m_context.dialogs->inform(u"ドライブの準備が出来ていません終了します！！"_s);
        }
        return false;
    }
    if (m_openDatabase) {
        // An empty string from the opener means success; any other text is shown as the error.
        const QString error = m_openDatabase(m_dataFolder);
        if (!error.isEmpty()) {
            m_context.dialogs->MessageDlg(error, Dialogs::Type::Error);
            return false;
        }
    }
    // Set only after the data opened, so closeEvent and the destructor save only for a window that
    // started.
    m_created = true;
    loadHistoryLists();
    m_settingsPage->loadAuthChoice();
    // The compress box's edit text is set after the lists load, so clearing the boxes cannot wipe
    // it.
    m_compressHistory->setEditText(settings.readString(u"PackForda"_s));
    return true;
}

void MainWindow::loadHistoryLists()
{
    // The boxes' own section first, then the list files replace it.
    const PrivateProfile profile(m_context.paths.programProfile());
    // Only the first historyBoxLimit entries of the section are taken.
    const QStringList remembered = profile.sectionValues(historySection).mid(0, historyBoxLimit);
    for (QComboBox *box : {m_compressHistory, m_uploadHistory}) {
        box->clear();
        box->addItems(remembered);
    }
    // A list file that reads, even an empty one, replaces the profile entries; a missing or
    // unreadable file leaves them in place.
    if (const auto items = ListFile::read(m_context.paths.besideProgram(u"HIST.INI"_s))) {
        m_compressHistory->clear();
        m_compressHistory->addItems(*items);
    }
    if (const auto items = ListFile::read(m_context.paths.besideProgram(u"UpURL.INI"_s))) {
        m_uploadHistory->clear();
        m_uploadHistory->addItems(*items);
    }
}

bool MainWindow::loadSettingsAtStart()
{
    Settings &settings = *m_context.settings;
    settings.setIniFileName(m_context.paths.settingsFile());
    // When both FromN and Reple are blank after trimming, this is a first start. The first-start
    // dialog runs, the window closes and false is returned. Every other path returns true, even
    // after an error.
    if (trimBlanks(settings.readString(u"FromN"_s)).isEmpty() &&
        trimBlanks(settings.readString(u"Reple"_s)).isEmpty()) {
        FirstStartDialog dialog(settings, *m_context.dialogs, this);
        dialog.exec();
        close();
        return false;
    }
    // The window place is restored before the pages fill.
    restoreWindowPlace();
    // The pages read their items from one reading of the file.
    PrivateProfile::Batch readOnce(settings.IniFileName());
    // An error here is shown and the window stays, with what was filled so far.
    const bool ok = m_context.dialogs->guard([&] {
        m_settingsPage->loadSettings(settings);
        // Mail settings reach the transport only when one exists in the context.
        if (m_context.mail)
            m_context.mail->applySettings(readMailServerSettings(settings));
        for (Page *page : {m_pages.contacts, m_pages.contents, m_pages.groups, m_pages.transfer, m_pages.send,
                           m_pages.history, m_pages.templates}) {
            if (page)
                page->loadSettings(settings);
        }
        emit groupListsRefreshRequested();
        // On the Postgres engine the caption shows the database's place name; otherwise it shows
        // the local data folder.
        const bool onServer = m_context.data && m_context.data->engine() == Database::Engine::Postgres;
        setWindowTitle(caption(onServer ? m_context.data->placeName() : m_dataFolder, false));
        const QString temp = m_context.paths.tempFolder();
        // If the temp folder cannot be made, the throw ends the guarded block, and the upload text
        // and hidden settings after it are not loaded.
        if (!QFileInfo(temp).isDir() && !QDir().mkpath(temp))
            throw ActionError(u"入出力エラー：フォルダ「%1」を作成できません"_s.arg(QDir::toNativeSeparators(temp)));
        m_uploadHistory->setEditText(settings.readString(u"SaitAD"_s));
        loadHiddenSettings();
    });
    // The contacts page is entered only if everything loaded.
    if (ok && m_pages.contacts)
        m_context.dialogs->guard([this] { m_pages.contacts->enter(); });
    return true;
}

void MainWindow::loadHiddenMailSettings()
{
    Settings &settings = *m_context.settings;
    const MailServerSettings server = readMailServerSettings(settings);
    m_hidden.mailFrom = server.fromAddress;
    m_hidden.mailPort = server.port;
    m_hidden.mailUserId = server.userId;
    m_hidden.mailPassword = server.password;
    m_hidden.mailPasswordUnreadable = server.passwordUnreadable;
    m_hidden.mailServer = server.host;
    // The reply-to address is not part of MailServerSettings, so it is read here directly.
    m_hidden.mailReplyTo = settings.readString(u"REPLE"_s);
}

void MainWindow::loadHiddenSettings()
{
    Settings &settings = *m_context.settings;
    // The hidden settings are the mail items plus the FTP host, user and password.
    loadHiddenMailSettings();
    m_hidden.ftpHost = settings.readString(u"HOST1"_s);
    m_hidden.ftpUser = settings.readString(u"IDNO"_s);
    const StoredPassword stored = settings.readPassword(u"Pass1"_s);
    m_hidden.ftpPassword = stored.text;
    m_hidden.ftpPasswordUnreadable = stored.unreadable;
}

void MainWindow::saveGridIfModified()
{
    // m_lastPage 3 means the settings tab was the last one entered. Only then can its grid have
    // been changed, and saving it asks for the group lists to refresh.
    if (m_lastPage == 3 && m_settingsPage->gridModified()) {
        m_settingsPage->saveGridNames();
        emit groupListsRefreshRequested();
    }
}

void MainWindow::enterMainPage(int index)
{
    // Every main tab change first asks for the FTP session to close and clears the search text and
    // the status.
    emit ftpSessionCloseRequested();
    m_groupSearchBox->setEditText(QString());
    m_statusLabel->clear();
    switch (index) {
    case 1:
        saveGridIfModified();
        loadHiddenSettings();
        if (m_pages.send)
            m_pages.send->enter();
        m_lastPage = 1;
        break;
    case 2:
        saveGridIfModified();
        loadHiddenSettings();
        if (m_pages.history)
            m_pages.history->enter();
        m_lastPage = 2;
        break;
    case 3:
        // The settings page reloads only the hidden mail settings, and it does not save the grid,
        // since the grid is its own.
        loadHiddenMailSettings();
        m_settingsPage->enter();
        m_lastPage = 3;
        break;
    default:
        // Indices 0 and 4, and any other, land here. The sub-pager is reset to contacts, which
        // runs its own change handler.
        if (m_subPager->currentIndex() != 0)
            m_subPager->setCurrentIndex(0);
        saveGridIfModified();
        loadHiddenSettings();
        if (index == 4 && m_pages.templates)
            m_pages.templates->enter();
        m_lastPage = 0;
        break;
    }
}

void MainWindow::setSubPageControls(bool filePage)
{
    for (QWidget *widget : m_filePageControls)
        widget->setVisible(filePage);
    for (QPushButton *button : m_frameButtons)
        button->setVisible(!filePage);
}

void MainWindow::enterSubPage(int index)
{
    emit ftpSessionCloseRequested();
    m_groupSearchBox->setEditText(QString());
    // Index 3 (Up/Down) swaps the frame buttons for the file-page controls; the search controls
    // show only on index 0.
    setSubPageControls(index == 3);
    for (QWidget *widget : m_groupSearchControls)
        widget->setVisible(index == 0);
    // Any index other than 1 to 3 enters the contacts page.
    Page *entered = index == 1   ? m_pages.contents
                    : index == 2 ? m_pages.groups
                    : index == 3 ? m_pages.transfer
                                 : m_pages.contacts;
    if (entered)
        entered->enter();
}

Page *MainWindow::subPage(int index) const
{
    switch (index) {
    case 0:
        return m_pages.contacts;
    case 1:
        return m_pages.contents;
    case 2:
        return m_pages.groups;
    case 3:
        return m_pages.transfer;
    default:
        // An out-of-range index gives nullptr, which the sub-pager handler treats as a page that
        // may always be left.
        return nullptr;
    }
}

void MainWindow::showVersion()
{
    emit ftpSessionCloseRequested();
    VersionBox box(this);
    box.exec();
}

void MainWindow::openHelp()
{
    emit ftpSessionCloseRequested();
    // If the browser cannot be started, the address is shown in a warning so it can be opened by
    // hand.
    if (!Desktop::open(helpAddress))
        m_context.dialogs->MessageDlg(u"ブラウザを起動できませんでした。次のアドレスをブラウザで開いてください。\n"_s +
                                          helpAddress,
                                      Dialogs::Type::Warning);
}

// A change of the data's place, a restore or a reset takes effect at the next start: the dialog
// says whether the window closes after it.
void MainWindow::openDataLocation()
{
    emit ftpSessionCloseRequested();
    if (m_pages.dataLocation && m_pages.dataLocation(this))
        close();
}

QString MainWindow::windowPlaceFile() const
{
    // WindowPlace.ini sits in the user folder, apart from the settings items.
    return QDir(m_context.paths.userFolder()).filePath(u"WindowPlace.ini"_s);
}

// Size and position are the user's own, kept beside the settings file but apart from its items.
void MainWindow::restoreWindowPlace()
{
    const QSettings place(windowPlaceFile(), QSettings::IniFormat);
    const QByteArray geometry = place.value(u"MainWindow/geometry"_s).toByteArray();
    // A missing or empty entry leaves the current geometry.
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    // Only a visible window has a frame to fit; a hidden one is fitted later by showEvent.
    if (isVisible())
        fitToScreen();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The pages' layouts may have grown the window on the way to the screen; the frame is known only now.
    if (!event->spontaneous())
        fitToScreen();
}

// A size remembered on a larger screen, or grown by the pages' layouts, is cut to the screen the
// window opens on, and the window kept on that screen.
void MainWindow::fitToScreen()
{
    // A maximised or full-screen window is left to the window system.
    if (isMaximized() || isFullScreen())
        return;
    // The pages' minimum sizes settle only once their layouts have run.
    if (layout())
        layout()->activate();
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    // The screen under the frame's centre is used, with the window's own screen as the fallback;
    // with neither, nothing changes.
    const QScreen *shownOn = QGuiApplication::screenAt(frame.center());
    if (!shownOn)
        shownOn = screen();
    if (!shownOn)
        return;
    const QRect available = shownOn->availableGeometry();
    // The margins are the frame's thickness on each side, taken as the difference between the
    // frame and client rectangles.
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    // For example, take a client of 1200x900 on an available 1280x800 with margins of 8, 31, 8, 8.
    // The cap is 1264x761, so the client becomes 1200x761, and it is never smaller than
    // minimumSize.
    const QSize size = inner.size().boundedTo(available.size().shrunkBy(margins)).expandedTo(minimumSize());
    // The frame rectangle at the new size, still at the old top-left.
    QRect placed(frame.topLeft(), size.grownBy(margins));
    // Right and bottom are pulled in first, then left and top, so a frame larger than the screen
    // ends flush with the screen's top-left.
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    if (placed.left() < available.left())
        placed.moveLeft(available.left());
    if (placed.top() < available.top())
        placed.moveTop(available.top());
    // Only changed values are applied, so an already fitting window is neither resized nor moved.
    if (size != inner.size())
        resize(size);
    if (placed.topLeft() != frame.topLeft())
        move(placed.topLeft());
}

void MainWindow::saveWindowPlace()
{
    QSettings place(windowPlaceFile(), QSettings::IniFormat);
    place.setValue(u"MainWindow/geometry"_s, saveGeometry());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // m_closed makes the saves run once, and a window that never opened its data skips them.
    if (!m_closed && m_created) {
        for (Page *page : {m_pages.contacts, m_pages.contents, m_pages.groups, m_pages.transfer, m_pages.send,
                           m_pages.history, m_pages.templates}) {
            // The first page that refuses keeps the window open, and the pages after it are not
            // asked.
            if (page && !page->mayClose()) {
                event->ignore();
                return;
            }
        }
        m_closed = true;
        // The geometry is saved only for a visible window.
        if (isVisible())
            saveWindowPlace();
        m_context.dialogs->guard([this] { saveSettingsOnClose(); });
    }
    // Once past the checks, the close is accepted whatever the settings save did.
    event->accept();
}

void MainWindow::saveSettingsOnClose()
{
    Settings &settings = *m_context.settings;
    // Every page's items go to the settings file in one write.
    PrivateProfile::Batch oneWrite(settings.IniFileName());
    // Grid names, then the pages' own items (Spinmax, group1, Sasi), then SYOMEI and the signature
    // files last: a signature file that cannot be written must not cost the settings before it.
    m_settingsPage->saveGridNames();
    for (Page *page : {m_pages.contacts, m_pages.contents, m_pages.groups, m_pages.transfer, m_pages.send,
                       m_pages.history, m_pages.templates}) {
        if (page)
            page->saveSettings(settings);
    }
    m_settingsPage->saveSettings(settings);
    // finish writes the batched items. If it fails, the throw comes before the data is closed.
    if (!oneWrite.finish())
        throw ActionError(settings.IniFileName() + u" に書き込めません"_s);
    if (m_context.data)
        m_context.data->close();
}

void MainWindow::saveHistoryLists()
{
    Settings &settings = *m_context.settings;
    const Paths &paths = m_context.paths;
    const QStringList compressItems = itemsOf(m_compressHistory);
    const QStringList uploadItems = itemsOf(m_uploadHistory);
    // An empty box leaves its list file as it is rather than emptying it.
    if (!compressItems.isEmpty() && !ListFile::write(paths.besideProgram(u"HIST.INI"_s), compressItems))
        throw ActionError(paths.besideProgram(u"HIST.INI"_s) + u" に書き込めません"_s);
    // PackForda is always written, while SaitAD is written only when the upload text is not empty.
    settings.writeString(u"PackForda"_s, m_compressHistory->currentText());
    if (!uploadItems.isEmpty() && !ListFile::write(paths.besideProgram(u"UpURL.INI"_s), uploadItems))
        throw ActionError(paths.besideProgram(u"UpURL.INI"_s) + u" に書き込めません"_s);
    if (!m_uploadHistory->currentText().isEmpty())
        settings.writeString(u"SaitAD"_s, m_uploadHistory->currentText());

    // Both boxes keep their list in one section; the last one written survives.
    PrivateProfile profile(paths.programProfile());
    for (const QStringList &items : {compressItems, uploadItems}) {
        QList<std::pair<QString, QString>> entries;
        // Keys run from THisComboBox0 up to THisComboBox9 at most.
        for (qsizetype i = 0; i < items.size() && i < historyBoxLimit; ++i)
            entries.append({historySection + QString::number(i), items.at(i)});
        profile.replaceSection(historySection, entries);
    }
}
