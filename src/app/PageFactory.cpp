/*
 * Builds every page the main window shows from one AppContext and wires up the links between pages
 * that no single page makes. Each page is created with new and returned in a PageSet. The transfer
 * page and the local files panel are linked both ways: the panel gets the transfer page's work
 * folder list, its signals drive the FTP side, and a rename action goes into the transfer page's
 * work folder menu.
 */
#include "PageFactory.h"

#include "ContactsPage.h"
#include "ContentsPage.h"
#include "DataDriveDialog.h"
#include "GroupsPage.h"
#include "HistoryPage.h"
#include "LocalFilesPanel.h"
#include "SendMemoPrinter.h"
#include "SendPage.h"
#include "Settings.h"
#include "TemplatesPage.h"
#include "TransferPage.h"

#include <QAction>
#include <QListView>
#include <QMenu>

PageSet makePages(const AppContext &context)
{
    PageSet pages;
    pages.contacts = new ContactsPage(context);
    auto *groups = new GroupsPage(context);
    pages.groups = groups;
    auto *contents = new ContentsPage(context);
    pages.contents = contents;
    // A group delete empties the contents sub-page's entry.
    QObject::connect(groups, &GroupsPage::contentsEntryClearRequested, contents, &ContentsPage::clearEntry);
    pages.templates = new TemplatesPage(context);
    pages.history = new HistoryPage(context);
    auto *send = new SendPage(context);
    pages.send = send;
    // "印刷" on the send page: the send memo in the print preview, under the user's own sender name.
    send->setMemoPrinter([send, settings = context.settings](const QString &subject, const QStringList &body) {
        printSendMemo(send, SendMemo{subject, body.join(u'\n'), {}, settings->readString(QStringLiteral("REPLE"))});
    });
    // "Up/Down": the FTP page with the local file tools inside it.
    auto *transfer = new TransferPage(context);
    auto *localFiles = new LocalFilesPanel(context);
    transfer->setLocalFilesPanel(localFiles);
    localFiles->setWorkFolderList(transfer->workFolderList());
    QObject::connect(localFiles, &LocalFilesPanel::workFolderChanged, transfer, &TransferPage::listWorkFolder);
    QObject::connect(localFiles, &LocalFilesPanel::ftpSessionCloseRequested, transfer, &TransferPage::closeFtpSession);
    QAction *rename = transfer->workFolderMenu()->addAction(QStringLiteral("ファイル名変更 (&R)"));
    // Gives the action a name it can be found by with findChild.
    rename->setObjectName(QStringLiteral("MenuItemRename"));
    QObject::connect(rename, &QAction::triggered, localFiles, &LocalFilesPanel::renameSelectedWorkFile);
    pages.transfer = transfer;
    // Shows a modal dialog and returns whether the program should end afterwards. The context is
    // captured by value.
    pages.dataLocation = [context](QWidget *parent) {
        DataDriveDialog dialog(context, parent);
        dialog.exec();
        return dialog.endsProgram();
    };
    return pages;
}
