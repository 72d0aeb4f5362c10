#pragma once

#include "AppContext.h"
#include "MessageStore.h"
#include "Page.h"

#include <QSet>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStringListModel;

class QSpinBox;
class QTableWidget;
class QVBoxLayout;

// The page "設定": mail and FTP server settings, authentication kind, the group and team names
// grid, and the two signatures.
class SettingsPage : public Page
{
    Q_OBJECT
public:
    explicit SettingsPage(const AppContext &context, QWidget *parent = nullptr);

    void enter() override;
    void loadSettings(Settings &settings) override;
    // SYOMEI and the two signature files; the grid names are saved on their own (saveGridNames).
    void saveSettings(Settings &settings) override;

    // The ten server fields from the settings file.
    void loadServerFields();
    // `flatbox1` from `Auth`; done once, at window creation.
    void loadAuthChoice();

    bool gridModified() const { return m_gridModified; }
    void clearGridModified() { m_gridModified = false; }
    // Writes the names from the grid to the settings file and clears the modified flag.
    void saveGridNames();
    // Writes only the group names (column 1, rows 1 to 15); the modified flag stays as it is.
    void saveGridGroupNames();
    void fillGridNames();

    QTableWidget *namesGrid() const { return m_grid; }
    QPlainTextEdit *signature1() const { return m_signature1Edit; }
    QPlainTextEdit *signature2() const { return m_signature2Edit; }
    int signatureChoice() const;

    // --- signature templates
    QListView *signatureTemplates() const { return m_signatureTemplateList; }
    QPlainTextEdit *signatureSample() const { return m_signatureSample; }
    QMenu *signatureMenu() const { return m_signatureMenu; }

    // Sending pace: "送信間隔" (messages per minute) and messages per connection.
    void loadPaceFields();

signals:
    // "テストmail": the send page sends the test message.
    void testMailRequested();

signals:
    // "テストFTP": host, user and password as typed, saved or not.
    void ftpTestRequested(const QString &host, const QString &user, const QString &password);

private:
    // The stored messages and templates, in the database of the moment.
    MessageStore messages() const { return MessageStore(*m_context.data); }
    QLineEdit *addField(const QString &objectName, const QString &label, const QString &item);
    void saveField(QLineEdit *field);
    void save();
    void copyProgramPath();
    void warnIfPasswordsInClear();
    void showUnreadablePasswords();
    bool eventFilter(QObject *watched, QEvent *event) override;

    AppContext m_context;
    QList<std::pair<QLineEdit *, QString>> m_fields; // field and its settings item, entry order
    QList<QLineEdit *> m_mailFields;                 // saved when the focus leaves them
    QSet<QLineEdit *> m_unreadable;                  // password fields whose read failed; never saved
    QLabel *m_unreadableNotice = nullptr;            // which passwords could not be read, and what to do
    QComboBox *m_authChoice = nullptr;
    QTableWidget *m_grid = nullptr;
    QRadioButton *m_noSignature = nullptr;
    QRadioButton *m_signature1Choice = nullptr;
    QRadioButton *m_signature2Choice = nullptr;
    QPlainTextEdit *m_signature1Edit = nullptr;
    QPlainTextEdit *m_signature2Edit = nullptr;
    QSpinBox *m_paceEdit = nullptr;
    QSpinBox *m_perConnectionEdit = nullptr;
    bool m_fillingPace = false;
    bool m_gridModified = false;
    bool m_fillingGrid = false;
    bool m_warnedClearPasswords = false;

    // --- signature templates: picked in `ListBox6`, shown in `Memo6`, pasted into a signature.
    void buildSignatureTemplates(QVBoxLayout *column);
    void enterSignatureTemplates();
    void showSignatureTemplate(const QModelIndex &index);
    void signatureListReleased(QMouseEvent *event);
    QListView *m_signatureTemplateList = nullptr;
    QStringListModel *m_signatureTemplateModel = nullptr;
    QPlainTextEdit *m_signatureSample = nullptr;
    QMenu *m_signatureMenu = nullptr;
};
