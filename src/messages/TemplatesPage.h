#pragma once

#include "AppContext.h"
#include "Page.h"
#include "TemplateLibrary.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStringListModel;

// The page "テンプレート": content templates (社内/社外) and signature templates.
class TemplatesPage : public Page
{
    Q_OBJECT
public:
    explicit TemplatesPage(const AppContext &context, QWidget *parent = nullptr);
    ~TemplatesPage() override;

    // The category lists from the stored categories.
    void enter() override;

    TemplateKind kind() const;
    QStringList lines() const;

private:
    void newEntry();
    void save();
    void remove();
    void listContents();
    void listSignatures();
    void listCategory(int index);
    void templateClicked(const QModelIndex &index);
    void refreshCategories();
    void setCheckBoxCaption();
    void throwIfReadFailed() const;

    AppContext m_context;
    std::unique_ptr<TemplateLibrary> m_library;
    QRadioButton *m_contentKind = nullptr;     // Radio1 "内容"
    QRadioButton *m_signatureKind = nullptr;   // Radio2 "署名"
    QLineEdit *m_code = nullptr;               // Edit8
    QRadioButton *m_browse = nullptr;          // Radio3 "検索"
    QString m_proposedCode;                    // the code 新規登録 last proposed
    QRadioButton *m_newEntry = nullptr;        // Radio4 "新規登録"
    QComboBox *m_category = nullptr;           // ComboBox6
    QCheckBox *m_internal = nullptr;           // CheckBox3 "社内" / "社外"
    QComboBox *m_name = nullptr;               // ComboBox4
    QLineEdit *m_subject = nullptr;            // Edit9
    QPlainTextEdit *m_contentText = nullptr;   // Memo4
    QPlainTextEdit *m_signatureText = nullptr; // Memo5
    QRadioButton *m_listContents = nullptr;    // RadioButton4 "内容"
    QRadioButton *m_listSignatures = nullptr;  // RadioButton5 "署名"
    QComboBox *m_categoryFilter = nullptr;     // ComboBox11
    QListView *m_list = nullptr;               // ListBox5
    QStringListModel *m_model = nullptr;
    QPushButton *m_deleteButton = nullptr; // AdvGlassButton17
    QPushButton *m_saveButton = nullptr;   // AdvGlassButton18
};
