#pragma once

#include "SendMemo.h"

class QPrintPreviewDialog;
class QWidget;

// "印刷" on the send page: lays the memo out on A4 and shows it in the print preview
// "送信メモ印刷", from which the user prints or saves a PDF. An empty body shows nothing and
// gives false. An invalid memo date means today.
bool printSendMemo(QWidget *parent, const SendMemo &memo);

// Names Qt's own preview fields (the page number, the zoom) by their purpose for a screen reader.
void nameSendMemoPreviewControls(QPrintPreviewDialog &preview);
