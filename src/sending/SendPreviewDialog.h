#pragma once

#include "RunCopy.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "プレビュー": each recipient's copy as it will go out (sender, address, subject, attachments and
// body), stepped through with 前へ / 次へ and counted "3 / 800".
class SendPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    SendPreviewDialog(SendPreview preview, int start, QWidget *parent = nullptr);

    int index() const { return m_index; }
    void showRecipient(int index);

private:
    SendPreview m_preview;
    int m_index = 0;
    QLabel *m_position = nullptr;
    QLabel *m_who = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
};
