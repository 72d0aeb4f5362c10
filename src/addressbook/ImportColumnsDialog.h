#pragma once

#include "ImportColumns.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The column step of an import: the first rows of the file and, for each column, the field it goes
// to (a drop-down, filled in from the headings and changeable); the columns left as 読まない are
// listed under the table.
class ImportColumnsDialog : public QDialog
{
    Q_OBJECT
public:
    ImportColumnsDialog(const QString &fileName, const ImportColumns &columns, const QList<QStringList> &firstRows,
                        QWidget *parent = nullptr);

    const ImportColumns &columns() const { return m_columns; }
    // The drop-down of one column (objectName "ImportColumn<n>", counted from 1).
    QComboBox *fieldBox(int column) const { return m_boxes.value(column); }

private:
    void showUnread();

    ImportColumns m_columns;
    QList<QComboBox *> m_boxes;
    QTableWidget *m_table = nullptr;
    QLabel *m_unread = nullptr;
    QPushButton *m_read = nullptr;
};
