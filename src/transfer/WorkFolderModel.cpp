/*
 * Lists the work folder's entries into the string model and turns a row back into a full path.
 */
#include "WorkFolderModel.h"

#include <QDir>

void WorkFolderModel::refresh()
{
    QStringList names;
    // An unset folder leaves the list empty instead of letting QDir list the current directory.
    if (!m_folder.isEmpty()) {
        const QDir dir(m_folder);
        names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    }
    setStringList(names);
}

QString WorkFolderModel::pathOf(int row) const
{
    return QDir(m_folder).filePath(index(row).data().toString());
}
