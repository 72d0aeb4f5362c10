#include "SendMemoPrinter.h"

#include "Clock.h"
#include "SendMemoRenderer.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

using namespace Qt::StringLiterals;

bool printSendMemo(QWidget *parent, const SendMemo &memo)
{
    if (memo.body.isEmpty())
        return false;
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
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&layout](QPrinter *target) { paintSendMemo(layout, *target); });
    preview.exec();
    return true;
}
