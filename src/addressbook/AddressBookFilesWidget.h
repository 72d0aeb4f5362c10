#pragma once

#include "AppContext.h"
#include "ContactImportRun.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QMenu;
class QPushButton;

// The address book's files on the contacts page: "印刷" above its order box writes the address list
// as a spreadsheet and opens it; "読み" above its two choices ("New"/"ADD", "全て"/"Mail") reads
// customers from the sibling product's table or from a CSV, TAB-separated, Excel or vCard file.
class AddressBookFilesWidget : public QWidget
{
    Q_OBJECT
public:
    using ColumnChooser = ContactImportRun::ColumnChooser;

    // startValue gives the page's 初期値 ("ADD" counts up from it); contactsImported is called
    // after contacts were written, inside the same user action.
    AddressBookFilesWidget(const AppContext &context, std::function<int()> startValue,
                           std::function<void()> contactsImported, QWidget *parent = nullptr);

    void importFromSibling();
    void importFromCsv(const QString &fileName);
    // The column step of a file import; tests answer it without the dialog.
    void setColumnChooser(ColumnChooser chooser) { m_chooseColumns = std::move(chooser); }
    void printAddressList();
    // Tests replace the opening of the written list.
    void setFileOpener(std::function<bool(const QString &)> opener) { m_openFile = std::move(opener); }
    // Without the sibling product "読み" reads a file at once; with it, a menu offers both.
    void refreshImportButton();

    // "コード別" (else "ｸﾞﾙｰﾌﾟ別"): the order of the printed list.
    bool printsByCode() const;
    void setPrintsByCode(bool byCode);

private:
    void run(const std::function<void()> &action);
    void runImport(const ContactImportRun::Source &source);
    // The sheet asked for when a workbook has several, then the file read through the runner;
    // nullopt when the user cancelled.
    std::optional<ImportFileReader::Result> readFile(const QString &file);
    std::optional<bool> askFirstRowAsData(const QString &fileName, const QStringList &firstRow);
    bool chooseColumns(const QString &fileName, ImportColumns &columns, const QList<QStringList> &firstRows);
    void setPrintOrderCaption();

    AppContext m_context;
    std::function<int()> m_startValue;
    std::function<void()> m_contactsImported;
    std::function<bool(const QString &)> m_openFile;
    ColumnChooser m_chooseColumns;

    QPushButton *m_printButton = nullptr;
    QCheckBox *m_printByCodeCheck = nullptr; // ｸﾞﾙｰﾌﾟ別 / コード別
    QPushButton *m_importButton = nullptr;
    QMenu *m_importMenu = nullptr;
    QCheckBox *m_importAddCheck = nullptr;      // New / ADD
    QCheckBox *m_importMailOnlyCheck = nullptr; // 全て / Mail
};
