/*
 * Shows the column step of an import, with one labelled drop-down per file column, a read-only
 * preview of the first rows and a line listing the unread columns. The dialog edits its own copy
 * of the ImportColumns it was given. Each drop-down change goes through setField on that copy and
 * then calls showUnread, which refreshes the unread list and enables 読込む only while some column is
 * read. After the dialog is accepted, the caller reads the result from columns().
 */
#include "ImportColumnsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ImportColumnsDialog::ImportColumnsDialog(const QString &fileName, const ImportColumns &columns,
                                         const QList<QStringList> &firstRows, QWidget *parent)
    : QDialog(parent), m_columns(columns)
{
    setObjectName(u"ImportColumnsDialog"_s);
    setWindowTitle(u"読込む列の選択"_s);
    auto *intro =
        new QLabel(u"「%1」の各列をどの項目に読込むか選んでください。「読まない」の列は読込みません。"_s.arg(fileName));
    intro->setWordWrap(true);

    // One labelled drop-down per column, in a form a keyboard and a screen reader go through field by
    // field; the preview below shows the first rows as they are in the file.
    const int columnCount = m_columns.columnCount();
    auto *choices = new QWidget;
    choices->setObjectName(u"ImportColumnChoices"_s);
    auto *form = new QFormLayout(choices);
    const QList<ImportField> fields = ImportColumns::choices();
    for (int column = 0; column < columnCount; ++column) {
        auto *box = new QComboBox;
        box->setObjectName(u"ImportColumn%1"_s.arg(column + 1));
        const QString heading = m_columns.headings().value(column).trimmed();
        const QString purpose = heading.isEmpty() ? u"%1列目の読込み先"_s.arg(column + 1)
                                                  : u"%1列目「%2」の読込み先"_s.arg(column + 1).arg(heading);
        box->setAccessibleName(purpose);
        // What the column holds, so that a column without a telling heading can still be placed.
        QString example;
        // The example is the first non-blank value of this column in the given rows. When the
        // first row is blank there, a later row supplies it.
        for (const QStringList &row : firstRows) {
            if (!row.value(column).trimmed().isEmpty()) {
                example = row.value(column).trimmed();
                break;
            }
        }
        if (!example.isEmpty())
            box->setAccessibleDescription(u"1件目の値：%1"_s.arg(example));
        for (ImportField field : fields)
            box->addItem(ImportColumns::fieldName(field), int(field));
        box->setCurrentIndex(box->findData(int(m_columns.field(column))));
        // The connection is made after the initial selection so that setting it does not call
        // setField. The column index is captured by value for use when the choice changes.
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, column] {
            m_columns.setField(column, ImportField(box->currentData().toInt()));
            showUnread();
        });
        auto *label = new QLabel(purpose);
        label->setBuddy(box);
        form->addRow(label, box);
        m_boxes << box;
    }
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"ImportColumnChoicesArea"_s);
    scroll->setWidgetResizable(true);
    scroll->setWidget(choices);

    // Rows shorter than the heading count leave their missing cells empty, because value() returns
    // an empty string past the end.
    m_table = new QTableWidget(int(firstRows.size()), columnCount);
    m_table->setObjectName(u"ImportPreview"_s);
    m_table->setAccessibleName(u"ファイルの先頭の行"_s);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalHeaderLabels(m_columns.headings());
    for (int row = 0; row < firstRows.size(); ++row) {
        for (int column = 0; column < columnCount; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(firstRows.at(row).value(column)));
    }
    m_table->resizeColumnsToContents();
    auto *previewLabel = new QLabel(u"ファイルの先頭の行"_s);
    previewLabel->setBuddy(m_table);

    m_unread = new QLabel;
    m_unread->setObjectName(u"ImportUnreadColumns"_s);
    m_unread->setWordWrap(true);

    auto *buttons = new QDialogButtonBox;
    m_read = buttons->addButton(u"読込む"_s, QDialogButtonBox::AcceptRole);
    m_read->setObjectName(u"ImportRead"_s);
    QPushButton *cancel = buttons->addButton(u"キャンセル"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"ImportCancel"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    // The drop-down area gets twice the preview's share of any extra height.
    layout->addWidget(scroll, 2);
    layout->addWidget(previewLabel);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_unread);
    layout->addWidget(buttons);
    // Run once here so the unread line and the 読込む button reflect the mapping guessed from the
    // headings before any change.
    showUnread();
    resize(760, 560);
}

void ImportColumnsDialog::showUnread()
{
    const QStringList unread = m_columns.unreadHeadings();
    m_unread->setText(unread.isEmpty() ? u"読まない列はありません。"_s : u"読まない列："_s + unread.join(u"、"_s));
    // With every column unread there is nothing to import.
    m_read->setEnabled(m_columns.readsAnything());
}
