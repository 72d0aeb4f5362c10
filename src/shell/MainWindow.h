#pragma once

#include "AppContext.h"

#include <QMainWindow>

#include <functional>

class Page;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class SettingsPage;

// The pages other subsystems build; the frame stands in for the ones not given.
struct PageSet
{
    Page *contacts = nullptr;  // "連 絡 先"
    Page *contents = nullptr;  // "送信内容"
    Page *groups = nullptr;    // "グループ"
    Page *transfer = nullptr;  // "Up/Down"
    Page *send = nullptr;      // "メール送信"
    Page *history = nullptr;   // "送信履歴"
    Page *templates = nullptr; // "テンプレート"
    // "ﾌｧｲﾙ": shows the data-location dialog; true when the program must end afterwards.
    std::function<bool(QWidget *parent)> dataLocation;
};

// Copies of the server settings that the send run and the file page read.
struct ServerSettingsCopy
{
    QString mailServer, mailFrom, mailPort, mailUserId, mailPassword, mailReplyTo;
    QString ftpHost, ftpUser, ftpPassword;
    // The secret store failed to give the password: an action that needs it says so
    // (passwordUnreadableMessage) instead of trying an empty one.
    bool mailPasswordUnreadable = false, ftpPasswordUnreadable = false;
};

// The main window: a frame of pages. It runs the life events and the common steps of a page
// change; each page does its own work.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Opens the data folder's database; returns an empty text or the error to show.
    using DatabaseOpener = std::function<QString(const QString &dataFolder)>;

    MainWindow(const AppContext &context, const PageSet &pages, DatabaseOpener openDatabase, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Creation steps: folders, data folder, drive test, database. False: the program ends.
    bool openDataAtStart();
    // First showing: first-run check, settings into the pages. False only on the first run (the
    // program ends); an error is shown and the window stays.
    bool loadSettingsAtStart();

    const QString &dataFolder() const { return m_dataFolder; }
    const ServerSettingsCopy &hiddenSettings() const { return m_hidden; }
    int lastPage() const { return m_lastPage; }
    SettingsPage *settingsPage() const { return m_settingsPage; }
    QTabWidget *mainPager() const { return m_mainPager; }
    QTabWidget *subPager() const { return m_subPager; }
    QComboBox *compressHistory() const { return m_compressHistory; }
    QComboBox *uploadHistory() const { return m_uploadHistory; }
    QComboBox *groupSearchBox() const { return m_groupSearchBox; }
    QAbstractButton *groupSearchButton() const { return m_groupSearchButton; }

    static QString caption(const QString &dataFolder, bool reloaded);

signals:
    // Any page change and the frame's buttons end the FTP session first.
    void ftpSessionCloseRequested();
    // The group and team names changed: every pick list is rebuilt from the settings file.
    void groupListsRefreshRequested();
    // "圧縮先フォルダ" was pressed: the local file tools browse for the chosen folder.
    void compressFolderRequested();

    // The sub-page changed (after the sub-page left agreed and the frame's steps ran).
    void subPageChanged(int index);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    QString windowPlaceFile() const;
    void restoreWindowPlace();
    void saveWindowPlace();

private:
    void buildFrame();
    void fitToScreen();
    QWidget *pageOrPlaceholder(Page *page, const QString &objectName);
    void enterMainPage(int index);
    void enterSubPage(int index);
    Page *subPage(int index) const;
    void loadHiddenSettings();
    void loadHiddenMailSettings();
    void saveGridIfModified();
    void setSubPageControls(bool filePage);
    void loadHistoryLists();
    void saveSettingsOnClose();
    void saveHistoryLists();
    void showVersion();
    void openHelp();
    void openDataLocation();

    AppContext m_context;
    PageSet m_pages;
    DatabaseOpener m_openDatabase;
    QString m_dataFolder;
    ServerSettingsCopy m_hidden;
    int m_lastPage = 0;
    int m_subPage = 0;
    bool m_closed = false;
    bool m_created = false;

    QTabWidget *m_mainPager = nullptr;
    QTabWidget *m_subPager = nullptr;
    SettingsPage *m_settingsPage = nullptr;
    QList<QPushButton *> m_frameButtons;
    QList<QWidget *> m_filePageControls;
    QList<QWidget *> m_groupSearchControls;
    QComboBox *m_groupSearchBox = nullptr;
    QAbstractButton *m_groupSearchButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    QComboBox *m_compressHistory = nullptr;
    QComboBox *m_uploadHistory = nullptr;
};
