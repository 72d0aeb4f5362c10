#pragma once

#include "AppContext.h"
#include "MainWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QListWidget;
class QPushButton;

// The local file tools of the "Up/Down" sub-page: the chosen folder (the frame's HisBox1 and its
// "圧縮先フォルダ" button), its entries (ListBox8) with select all/none, compress and copy into the
// work folder, and delete and rename in the work folder. The work-folder list itself belongs to the
// transfer page; this panel acts on its selection and says when the folder changed.
class LocalFilesPanel : public QWidget
{
    Q_OBJECT
public:
    explicit LocalFilesPanel(const AppContext &context, QWidget *parent = nullptr);

    // The frame's chosen-folder box and folder button; also done on the first showing inside the frame.
    void attachFrame(MainWindow &frame);
    // The chosen-folder box alone (the panel keeps its history and lists the folder it names).
    void attachFolderBox(QComboBox *box);
    // The work-folder list whose selection delete and rename act on.
    void setWorkFolderList(QAbstractItemView *list);

    QListWidget *chosenFolderList() const { return m_folderEntries; }
    QComboBox *folderBox() const { return m_folderBox; }

    // "圧縮先フォルダ": browse for the chosen folder.
    void browseForFolder();
    // Enter in the chosen-folder box: the text goes to the top of its history.
    void recordHistory();
    // Refills the chosen-folder list from the folder in the box.
    void listChosenFolder();
    // "ファイル名変更" of the work-folder list's menu: renames the selected entry to a delivery date.
    void renameSelectedWorkFile();
    void renameWorkFile(const QString &name);

signals:
    // Compress, copy, delete or rename changed the work folder: its list is refilled.
    void workFolderChanged();
    // Every local action first ends the FTP session.
    void ftpSessionCloseRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void folderChosen();
    void selectAll(bool all);
    void compress();
    void copy();
    void deleteSelected();
    QStringList selectedChosenNames() const;
    QStringList selectedWorkNames() const;
    QString chosenFolder() const;
    void run(const std::function<void()> &action);

    AppContext m_context;
    QPointer<QComboBox> m_folderBox;
    QPointer<QAbstractItemView> m_workList;
    QPointer<MainWindow> m_frame;
    QListWidget *m_folderEntries = nullptr;
    QCheckBox *m_selectAllBox = nullptr;
    QPushButton *m_compressButton = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
};
