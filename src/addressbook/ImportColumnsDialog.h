#pragma once

#include "ImportColumns.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The column step of an import: for each column a labelled drop-down of the field it goes to (filled
// in from the headings and changeable), the first rows of the file, and the columns left as 読まない.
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
