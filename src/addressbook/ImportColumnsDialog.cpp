#include "ImportColumnsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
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

    // Row 0 holds the drop-downs, the rows below it the start of the file.
    const int columnCount = m_columns.columnCount();
    m_table = new QTableWidget(1 + int(firstRows.size()), columnCount);
    m_table->setObjectName(u"ImportPreview"_s);
    m_table->setAccessibleName(u"ファイルの先頭の行"_s);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalHeaderLabels(m_columns.headings());
    QStringList rowLabels{u"読込み先"_s};
    for (int row = 0; row < firstRows.size(); ++row)
        rowLabels << QString::number(row + 1);
    m_table->setVerticalHeaderLabels(rowLabels);
    const QList<ImportField> choices = ImportColumns::choices();
    for (int column = 0; column < columnCount; ++column) {
        auto *box = new QComboBox;
        box->setObjectName(u"ImportColumn%1"_s.arg(column + 1));
        const QString heading = m_columns.headings().value(column).trimmed();
        const QString purpose = heading.isEmpty() ? u"%1列目の読込み先"_s.arg(column + 1)
                                                  : u"%1列目「%2」の読込み先"_s.arg(column + 1).arg(heading);
        box->setAccessibleName(purpose);
        for (ImportField field : choices)
            box->addItem(ImportColumns::fieldName(field), int(field));
        box->setCurrentIndex(box->findData(int(m_columns.field(column))));
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, column] {
            m_columns.setField(column, ImportField(box->currentData().toInt()));
            showUnread();
        });
        m_table->setCellWidget(0, column, box);
        // Qt on Linux names a drop-down by its shown field; a reader takes its purpose from a
        // related label beside it.
        auto *label = new QLabel(purpose, box->parentWidget());
        label->setBuddy(box);
        label->hide();
        m_boxes << box;
        for (int row = 0; row < firstRows.size(); ++row)
            m_table->setItem(row + 1, column, new QTableWidgetItem(firstRows.at(row).value(column)));
    }
    m_table->resizeColumnsToContents();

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
    layout->addWidget(m_table, 1);
    layout->addWidget(m_unread);
    layout->addWidget(buttons);
    showUnread();
    resize(760, 360);
}

void ImportColumnsDialog::showUnread()
{
    const QStringList unread = m_columns.unreadHeadings();
    m_unread->setText(unread.isEmpty() ? u"読まない列はありません。"_s : u"読まない列："_s + unread.join(u"、"_s));
    // With every column unread there is nothing to import.
    m_read->setEnabled(m_columns.readsAnything());
}
