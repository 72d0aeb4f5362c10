#pragma once

#include "AppContext.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct BackupRequest;

// The data-drive dialog "トルメア初期設定": where the data folder lies, network data from the master
// archive, backup, restore and the data reset. Closing it always ends the program (the new data
// folder takes effect at the next start): after exec(), endsProgram() tells the main window to close.
class TZSIYO : public QDialog
{
    Q_OBJECT
public:
    explicit TZSIYO(const AppContext &context, QWidget *parent = nullptr);

    bool endsProgram() const { return m_endsProgram; }
    int kakiflag() const { return m_kakiflag; } // the last reset: 1 succeeded, 0 failed
    QString dataFolder() const { return DR; }

    void done(int result) override;

private:
    void buildForm();
    void FormShow();
    void FormClose();
    void Edit3Exit();
    void browseDataFolder();
    void browseMedium();
    void AdvGlowButton2Click();
    void AdvGlowButton1Click();
    void PictureButton3Click();
    void restoreClick();
    void CheckBox1Click(bool checked);
    void Button1Click();
    BackupRequest backupRequest() const;
    QString backupFolder() const;
    QString openDataFolder() const; // the folder of the database the program runs on
    void showResult(bool ok, const QString &message);

    AppContext m_context;
    QString UserName; // application-data folder
    QString DR;       // the data folder as the dialog knows it
    QString DR1;      // application-data folder + "/tarnwick"
    qint16 m_kakiflag = 0;
    bool m_endsProgram = false;
    bool m_closing = false;

    QRadioButton *m_radioButton1 = nullptr; // "データドライブ"
    QRadioButton *m_radioButton3 = nullptr; // "他のメディア"
    QLineEdit *m_edit3 = nullptr;           // data folder (empty: the default folder)
    QLineEdit *m_edit5 = nullptr;           // the other medium's folder
    QLineEdit *m_edit7 = nullptr;           // the data folder in force
    QLineEdit *m_edit4 = nullptr;           // the network folder
    QPushButton *m_button1 = nullptr;       // "ドライブデータ全削除"
    QCheckBox *m_checkBox1 = nullptr;       // the lock
};
