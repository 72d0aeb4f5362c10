#pragma once

#include "AppContext.h"
#include "FtpActions.h"
#include "Page.h"
#include "TransferJobs.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAbstractFileIconProvider;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class RemoteListModel;
class RemoteListWidget;
class MainWindow;
class WorkFolderModel;

// The sub-page "Up/Down": the FTP connection and remote list, upload and download, remote folder
// changes and the work-folder list. Every FTP command runs as a job off the user-interface thread.
class TransferPage : public Page
{
    Q_OBJECT
public:
    explicit TransferPage(const AppContext &context, QWidget *parent = nullptr);
    ~TransferPage() override;

    void enter() override;

    // Ends the FTP connection, if any: remote list cleared, connect button and status reset.
    void closeFtpSession();
    // Ends the connection kept between uploads (page changes and the frame's buttons).
    void endUploadConnection();
    bool hasUploadConnection() const { return m_actions->hasUploadConnection(); }
    // Host, user and password all set.
    bool ftpSettingsComplete() const { return m_actions->settingsComplete(); }
    // "設定されていません！！" followed by the empty FTP fields of 設定 and what to do, for button.
    QString notSetText(const QString &button) const { return m_actions->notSetText(button); }
    // Clears and refills the work-folder list.
    void listWorkFolder();

    // The local file tools take this place in the layout.
    void setLocalFilesPanel(QWidget *panel);
    // The work-folder list's context menu; others add their items to it.
    QMenu *workFolderMenu() const { return m_workFolderMenu; }
    WorkFolderModel *workFolderModel() const { return m_workFolder; }
    QListView *workFolderList() const { return m_workFolderView; }
    RemoteListModel *remoteList() const { return m_remote; }
    bool isConnected() const { return m_actions->isConnected(); }
    bool isEncrypted() const { return m_actions->isEncrypted(); }
    qint64 fileSize() const { return m_fileSize; }
    QString uploadUrl() const { return m_uploadUrl; }
    QString currentRemoteFolder() const { return m_remoteFolder; }

    // Tests and the benchmark: the server's port and an extra trusted certificate file.
    void setConnectionOverrides(int port, const QString &caCertificatesFile);

    static QColor disconnectedColour();
    static QColor connectedColour();

private:
    void buildLayout();
    void attachFrame();
    QComboBox *uploadTarget() const;
    bool passwordUnreadable() const;
    // Runs a job of the FTP actions under the runner's dialog, the page's bar following its bytes.
    JobResult runJob(const QString &title, Job &job);
    void showFailure(const JobResult &result);
    void run(const std::function<void()> &action);

    void setConnectedLook(bool connected);
    void disconnectAndClear();
    void fillRemoteList(const QList<RemoteEntry> &entries);
    void refreshAfterChange(const QList<RemoteEntry> &entries);
    void updateRemoteButtons(bool enable);

    void toggleConnection();
    void chooseRemoteEntry();
    void openChosenFolder();
    void sortRemoteList(int column);
    void openParentFolder();
    void resetSelectionAndSort();
    void testConnection(const QString &host, const QString &user, const QString &password);
    void uploadChosenFile();
    void downloadChosenFile();
    void makeRemoteFolder();
    void renameRemoteEntry();
    void deleteRemoteEntry();
    void chooseWorkFile();
    void recordUploadTarget();
    void showForUploadTarget();

    bool eventFilter(QObject *watched, QEvent *event) override;

    AppContext m_context;
    QPointer<MainWindow> m_frame;
    std::unique_ptr<FtpActions> m_actions;
    bool m_uploadEndPending = false;
    std::unique_ptr<QAbstractFileIconProvider> m_iconProvider;
    TransferProgress m_progress;

    QString m_remoteFolder; // the start folder, then the current remote folder
    QString m_uploadUrl;
    qint64 m_fileSize = -1;
    bool m_closePending = false;

    RemoteListModel *m_remote = nullptr;
    WorkFolderModel *m_workFolder = nullptr;
    QPushButton *m_connectButton = nullptr;      // CuteButton1: connect / disconnect
    QPushButton *m_parentFolderButton = nullptr; // ShineSpeedButton5 "戻る"
    QCheckBox *m_singleSelection = nullptr;      // CheckBox9 "単一選択"
    RemoteListWidget *m_remoteView = nullptr;    // ListView1
    QProgressBar *m_progressBar = nullptr;       // ProgressBar1
    QLabel *m_statusLabel = nullptr;             // Label112
    QLineEdit *m_fileNameEdit = nullptr;         // LabelEdit
    QPushButton *m_downloadButton = nullptr;     // Button6
    QPushButton *m_makeFolderButton = nullptr;   // Button2
    QPushButton *m_renameButton = nullptr;       // Button3
    QPushButton *m_remoteDeleteButton = nullptr; // BitBtn1
    QPushButton *m_uploadButton = nullptr;       // CuteButton2
    QListView *m_workFolderView = nullptr;       // ListBox2
    QMenu *m_workFolderMenu = nullptr;
    QWidget *m_localFilesPlace = nullptr;
    QPointer<QWidget> m_localFilesPanel;
};
