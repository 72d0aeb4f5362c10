#pragma once

#include "AppContext.h"

#include "DataServer.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
struct BackupRequest;

// The data-drive dialog "データの保存先とバックアップ": where the data folder lies, network data from the
// master archive, backup, restore and the data reset. Closing it ends the program only after a change
// that takes effect at the next start (another data folder or engine, a restore, a reset), and the
// dialog says so before; after a backup alone the program goes on. After exec(), endsProgram() tells
// the main window to close.
class DataDriveDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DataDriveDialog(const AppContext &context, QWidget *parent = nullptr);

    bool endsProgram() const { return m_endsProgram; }
    int lastReset() const { return m_lastReset; } // the last reset: 1 succeeded, 0 failed
    QString dataFolder() const { return m_dataFolder; }

    void done(int result) override;

private:
    void buildForm();
    void showFolders();
    void saveOnClose();
    void applyDataFolder();
    void browseDataFolder();
    void browseMedium();
    void chooseNetworkFolder();
    void createDataInNetworkFolder();
    void backUp();
    void restoreBackup();
    void setResetLocked(bool checked);
    void deleteAllData();
    BackupRequest backupRequest() const;
    QString backupFolder() const;
    QString openDataFolder() const; // the folder of the database the program runs on
    void showResult(bool ok, const QString &message);
    // --- the server engine
    QWidget *buildServerBox();
    void loadServerChoice();
    void saveServerChoice();
    DataServer serverFields() const;
    // Host, database and user given and the password readable; otherwise says what is missing.
    bool serverFieldsUsable();
    void testServerConnection();
    void migrateToServer();
    bool runningPasswordMissing();
    // Where the data lives, as one comparable text: the data folder, or the server's address.
    QString locationKey(const QString &dataFolder, bool server) const;
    QString pendingLocationKey() const;
    bool restartNeeded() const;
    void updateRestartNotice();

    AppContext m_context;
    QString m_userName;    // application-data folder
    QString m_dataFolder;  // the data folder as the dialog knows it
    QString m_makerFolder; // application-data folder + "/tarnwick"
    qint16 m_lastReset = 0;
    bool m_endsProgram = false;
    bool m_closing = false;
    QString m_startLocation;     // locationKey() when the dialog opened
    bool m_dataReplaced = false; // a restore or a reset changed the open data
    QLabel *m_restartNotice = nullptr;

    QRadioButton *m_dataDriveChoice = nullptr; // "データドライブ"
    QRadioButton *m_mediumChoice = nullptr;    // "他のメディア"
    QLineEdit *m_dataFolderEdit = nullptr;     // data folder (empty: the default folder)
    QLineEdit *m_mediumEdit = nullptr;         // the other medium's folder
    QLineEdit *m_folderInForceEdit = nullptr;  // the data folder in force
    QLineEdit *m_networkFolderEdit = nullptr;  // the network folder
    QPushButton *m_deleteAllButton = nullptr;  // "ドライブデータ全削除"
    QCheckBox *m_resetLock = nullptr;          // the lock

    // Where the data lives from the next start: the data folder or a server.
    QRadioButton *m_engineFile = nullptr;   // "データフォルダ"
    QRadioButton *m_engineServer = nullptr; // "サーバー"
    QLineEdit *m_serverHost = nullptr;
    QSpinBox *m_serverPort = nullptr;
    QLineEdit *m_serverDatabase = nullptr;
    QLineEdit *m_serverUser = nullptr;
    QLineEdit *m_serverPassword = nullptr;
    QLineEdit *m_serverCaFile = nullptr;
    bool m_passwordUnreadable = false;         // the store did not answer: the box is not the password
    std::optional<DataServer> m_runningServer; // the server the program runs on, if any
    bool m_runningPasswordUnreadable = false;
};
