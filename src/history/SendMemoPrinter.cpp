/*
 * Shows the send memo in Qt's print preview. printSendMemo dates the memo and lays it out once,
 * and the preview repaints that layout whenever it asks. nameSendMemoPreviewControls gives the
 * preview's zoom box and page field names for a screen reader.
 */
#include "SendMemoPrinter.h"

#include "Clock.h"
#include "SendMemoRenderer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>

using namespace Qt::StringLiterals;

bool printSendMemo(QWidget *parent, const SendMemo &memo)
{
    if (memo.body.isEmpty())
        return false;
    // A copy gets today's date when the memo has none, so the caller's memo stays unchanged.
    SendMemo dated = memo;
    if (!dated.date.isValid())
        dated.date = Clock::now().date();
    const SendMemoLayout layout(dated);

    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    prepareSendMemoDevice(printer);
    printer.setDocName(u"送信メモ印刷"_s);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(u"SendMemoPreview"_s);
    preview.setWindowTitle(u"送信メモ印刷"_s);
    nameSendMemoPreviewControls(preview);
    // The lambda holds layout by reference, which is valid because exec() blocks until the dialog
    // closes in this scope.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&layout](QPrinter *target) { paintSendMemo(layout, *target); });
    preview.exec();
    return true;
}

void nameSendMemoPreviewControls(QPrintPreviewDialog &preview)
{
    const QString zoom = u"表示倍率"_s;
    const QString page = u"表示するページの番号"_s;
    for (QComboBox *box : preview.findChildren<QComboBox *>()) {
        box->setAccessibleName(zoom);
        if (box->lineEdit())
            box->lineEdit()->setAccessibleName(zoom);
        // Qt on Linux names a drop-down by its shown value; a reader takes its purpose from a
        // related label.
        QWidget *bar = box->parentWidget();
        // The hidden label is added once per parent, so each combo box's bar gets at most one
        // ZoomLabel.
        if (bar && !bar->findChild<QLabel *>(u"ZoomLabel"_s, Qt::FindDirectChildrenOnly)) {
            auto *label = new QLabel(zoom, bar);
            label->setObjectName(u"ZoomLabel"_s);
            label->setBuddy(box);
            label->hide();
        }
    }
    for (QLineEdit *edit : preview.findChildren<QLineEdit *>()) {
        // A line edit inside a combo box is the zoom box's own editor, so only other line edits
        // are named as the page field.
        if (!qobject_cast<QComboBox *>(edit->parentWidget()))
            edit->setAccessibleName(page);
    }
}
