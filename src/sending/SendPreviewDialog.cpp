/*
 * Shows the copies of a SendPreview one recipient at a time. The constructor builds the labels,
 * the read-only text and the 前へ / 次へ / 閉じる buttons, then shows the start copy. Every step goes
 * through showRecipient. It clamps the index, rewrites the position, the recipient and the text,
 * and enables a step button only where there is a copy to step to.
 */
#include "SendPreviewDialog.h"

#include "SendText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

SendPreviewDialog::SendPreviewDialog(SendPreview preview, int start, QWidget *parent)
    : QDialog(parent), m_preview(std::move(preview))
{
    setObjectName(u"SendPreviewDialog"_s);
    setWindowTitle(u"プレビュー"_s);
    m_position = new QLabel;
    m_position->setObjectName(u"lblPreviewPosition"_s);
    m_who = new QLabel;
    m_who->setObjectName(u"lblPreviewRecipient"_s);
    m_text = new QPlainTextEdit;
    m_text->setObjectName(u"txtPreview"_s);
    m_text->setReadOnly(true);
    m_text->setAccessibleName(u"送信されるメール"_s);
    m_previous = new QPushButton(u"前へ"_s);
    m_previous->setObjectName(u"btnPreviewPrevious"_s);
    m_previous->setAccessibleName(u"前の宛先"_s);
    m_next = new QPushButton(u"次へ"_s);
    m_next->setObjectName(u"btnPreviewNext"_s);
    m_next->setAccessibleName(u"次の宛先"_s);
    auto *close = new QPushButton(u"閉じる"_s);
    close->setObjectName(u"btnPreviewClose"_s);

    auto *top = new QHBoxLayout;
    top->addWidget(m_position);
    top->addWidget(m_who, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);
    resize(640, 480);

    // Each step button passes an index one past its side. showRecipient clamps it, and the
    // disabled buttons keep a click from going past either end.
    connect(m_previous, &QPushButton::clicked, this, [this] { showRecipient(m_index - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showRecipient(m_index + 1); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // A start outside the copies is clamped, so the dialog always opens on a copy that exists.
    showRecipient(start);
    m_next->setDefault(true);
}

void SendPreviewDialog::showRecipient(int index)
{
    const int count = m_preview.count();
    // The max(0, …) keeps std::clamp's upper bound at or above 0, so with no copies m_index stays
    // 0. For example, index 5 with 3 copies gives 2.
    m_index = std::clamp(index, 0, std::max(0, count - 1));
    // Shows "0 / 0" when there are no copies, otherwise a one-based position: index 2 of 800 reads
    // "3 / 800".
    const QString position = u"%1 / %2"_s.arg(count == 0 ? 0 : m_index + 1).arg(count);
    m_position->setText(position);
    m_position->setAccessibleName(u"宛先 "_s + position);
    m_who->setText(m_preview.who(m_index));
    // The message is asked for only when a copy exists; with none the text is left empty.
    m_text->setPlainText(count == 0 ? QString() : SendText::previewText(m_preview.message(m_index)));
    // With a single copy both buttons are off. On the last copy only 前へ stays on.
    m_previous->setEnabled(m_index > 0);
    m_next->setEnabled(m_index + 1 < count);
}
