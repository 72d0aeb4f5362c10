/*
 * Builds the merge-field row shown under a message editor: a drop-down of field tokens, a button
 * that puts an address line above the body, and a note label. Event filters on the body, the
 * subject and an editable subject's drop-down record which of them took the focus last, and
 * insertField writes the chosen token there. The note is rebuilt each time the body text changes,
 * from setNoteSource's function when one is set, otherwise from MergeFields::firstLineNote.
 */
#include "MergeFieldWidget.h"

#include "MergeFields.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MergeFieldWidget::MergeFieldWidget(QPlainTextEdit *body, QLineEdit *subject, QWidget *parent)
    : QWidget(parent), m_body(body), m_subject(subject), m_lastTarget(body)
{
    setObjectName(u"MergeFieldBox"_s);
    m_fields = new QComboBox;
    m_fields->setObjectName(u"cmbMergeField"_s);
    m_fields->setAccessibleName(u"差込項目を挿入"_s);
    m_fields->setToolTip(u"選んだ項目を、本文（または件名）のカーソルの位置に {会社名} のように入れます。"
                         "送信するとき、宛先ごとの値に置き換わります。"_s);
    // Item 0 is the prompt and carries no data, so insertField treats it as no choice; each field
    // item's data is its bare name, shown as e.g. "{会社名}  会社名（会社名Ⅰ）".
    m_fields->addItem(u"差込項目を挿入…"_s);
    for (const MergeFields::Field &field : MergeFields::fields())
        m_fields->addItem(MergeFields::token(field.name) + u"  "_s + field.label, field.name);
    auto *label = new QLabel(u"差込項目"_s);
    label->setBuddy(m_fields);

    m_addressLineButton = new QPushButton(u"宛名行を追加"_s);
    m_addressLineButton->setObjectName(u"btnAddressLine"_s);
    m_addressLineButton->setAccessibleName(u"本文の先頭に宛名の差込行を追加"_s);
    m_addressLineButton->setToolTip(
        u"本文の先頭に「%1」の行を入れます。今の1行目はそのまま残ります。"_s.arg(addressLine()));

    m_note = new QLabel;
    m_note->setObjectName(u"lblFirstLine"_s);
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label);
    row->addWidget(m_fields, 1);
    row->addWidget(m_addressLineButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(m_note);

    m_body->installEventFilter(this);
    if (m_subject) {
        m_subject->installEventFilter(this);
        // An editable drop-down takes the focus itself and hands its events to its line straight.
        if (auto *box = qobject_cast<QComboBox *>(m_subject->parentWidget()); box && box->lineEdit() == m_subject)
            box->installEventFilter(this);
    }
    connect(m_fields, &QComboBox::activated, this, [this](int index) { insertField(index); });
    connect(m_addressLineButton, &QPushButton::clicked, this, [this] { addAddressLine(); });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] { refreshNote(); });
    refreshNote();
}

QString MergeFieldWidget::addressLine()
{
    return MergeFields::token(u"会社名"_s) + u' ' + MergeFields::token(u"担当者"_s) + MergeFields::token(u"敬称"_s);
}

void MergeFieldWidget::setNoteSource(std::function<QString()> source)
{
    m_noteSource = std::move(source);
    refreshNote();
}

void MergeFieldWidget::refreshNote()
{
    const QString text = m_noteSource ? m_noteSource() : MergeFields::firstLineNote(m_body->toPlainText());
    m_note->setText(text);
    m_note->setAccessibleName(text);
    // An empty text hides the label rather than leaving a blank line.
    m_note->setVisible(!text.isEmpty());
}

QString MergeFieldWidget::noteText() const
{
    return m_note->text();
}

bool MergeFieldWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Only FocusIn is looked at and the base result is returned, so the watched widgets still get
    // every event.
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_body)
            m_lastTarget = m_body;
        else if (m_subject && (watched == m_subject.data() || watched == m_subject->parentWidget()))
            m_lastTarget = m_subject.data();
    }
    return QWidget::eventFilter(watched, event);
}

void MergeFieldWidget::insertField(int index)
{
    const QString name = m_fields->itemData(index).toString();
    // Going back to the prompt keeps the drop-down a command list: the same field can be picked
    // again next time.
    m_fields->setCurrentIndex(0);
    if (name.isEmpty())
        return;
    const QString text = MergeFields::token(name);
    // m_subject is a QPointer: once the subject widget is gone it reads null and fields go to the
    // body.
    if (m_subject && m_lastTarget == m_subject.data()) {
        // A disabled or read-only target gets nothing, and the field is not moved to the other
        // editor.
        if (!m_subject->isEnabled() || m_subject->isReadOnly())
            return;
        m_subject->insert(text);
        m_subject->setFocus();
        return;
    }
    if (!m_body->isEnabled() || m_body->isReadOnly())
        return;
    m_body->insertPlainText(text);
    m_body->setFocus();
}

void MergeFieldWidget::addAddressLine()
{
    if (!m_body->isEnabled() || m_body->isReadOnly())
        return;
    // The cursor is built on the document, not taken from the editor, so wherever the user's caret
    // is, the line lands at the very start.
    QTextCursor cursor(m_body->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(addressLine() + u'\n');
    // After insertText the cursor stands just past the inserted newline, so the caret ends at the
    // start of the former first line.
    m_body->setTextCursor(cursor);
    m_body->setFocus();
}
