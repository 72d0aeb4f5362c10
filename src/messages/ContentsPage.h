#pragma once

#include "AppContext.h"
#include "MessageStore.h"
#include "Page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStringListModel;
class QToolButton;
class MainWindow;

// The sub-page "送信内容": stored message contents numbered 001 to 999, each tied to one group or
// one team, with the content templates shown for reference.
class ContentsPage : public Page
{
    Q_OBJECT
public:
    explicit ContentsPage(const AppContext &context, QWidget *parent = nullptr);

    void enter() override;
    void loadSettings(Settings &settings) override;

    // Joins the frame: the group association list follows the group names.
    void attachTo(MainWindow &frame);
    // `ComboBox8`'s list from the group names in the settings file.
    void refreshGroupList();
    // Empties the number, title, text and both associations (after a group delete).
    void clearEntry();

    // Whether `Memo2` may be saved (it is enabled).
    bool editFlag() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The stored messages and templates, in the database of the moment.
    MessageStore messages() const { return MessageStore(*m_context.data); }
    void reloadContents();
    void loadByNumber();
    void chooseTitle(int index);
    void contentClicked(const QModelIndex &index);
    void templateClicked(const QModelIndex &index);
    void newEntry();
    void clearText();
    void save();
    void remove();
    void throwIfReadFailed() const;

    AppContext m_context;
    MainWindow *m_frame = nullptr;
    QLabel *m_templateCaption = nullptr;
    QLabel *m_contentsCaption = nullptr;
    QLineEdit *m_number = nullptr;         // Edit13
    QRadioButton *m_browse = nullptr;      // RButton3 "検索"
    QString m_proposedCode;                // the number 新規登録 last proposed
    QRadioButton *m_newEntry = nullptr;    // RButton4 "新規登録"
    QComboBox *m_group = nullptr;          // ComboBox8
    QComboBox *m_team = nullptr;           // ComboBox9
    QComboBox *m_title = nullptr;          // ComboBox3
    QToolButton *m_clearButton = nullptr;  // ShineSpeedButton3
    QPlainTextEdit *m_text = nullptr;      // Memo2
    QCheckBox *m_advertising = nullptr;    // 広告・宣伝
    QPushButton *m_deleteButton = nullptr; // AdvGlassButton6
    QPushButton *m_saveButton = nullptr;   // AdvGlassButton7
    QListView *m_templateList = nullptr;   // ListBox7
    QListView *m_contentList = nullptr;    // ListBox9
    QStringListModel *m_templateModel = nullptr;
    QStringListModel *m_contentModel = nullptr;
};
