#pragma once

#include <QStringListModel>

// The work-folder list `ListBox2`: every entry of the work folder (files and subfolders, hidden
// ones too) in the order the file system gives them.
class WorkFolderModel : public QStringListModel
{
    Q_OBJECT
public:
    explicit WorkFolderModel(QObject *parent = nullptr) : QStringListModel(parent) {}

    void setFolder(const QString &folder) { m_folder = folder; }
    const QString &folder() const { return m_folder; }
    // `listWorkFolder`: clears and refills the list.
    void refresh();
    QString pathOf(int row) const;

private:
    QString m_folder;
};
