/*
 * Shows the sender notice as four line edits in a group box and keeps them in step with the
 * settings file. Each finished edit writes its own item at once through m_dialogs.guard, and every
 * showing of the box reads all four items back. The m_loading flag stops those writes while load
 * fills the fields.
 */
#include "SenderNoticeBox.h"

#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "SenderNotice.h"
#include "Settings.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

SenderNoticeBox::SenderNoticeBox(Settings &settings, Dialogs &dialogs, QWidget *parent)
    : QGroupBox(u"送信者表示"_s, parent), m_settings(settings), m_dialogs(dialogs)
{
    setObjectName(u"SenderNoticeBox"_s);
    // The form must be this box's layout before addField runs, because addField casts layout() to
    // QFormLayout.
    auto *form = new QFormLayout(this);
    // Captions above the fields: the block sits in a narrow column of the page.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto *hint = new QLabel(u"「広告・宣伝」にチェックした送信内容のメールには、署名の下にこの表示が付きます。"_s);
    hint->setWordWrap(true);
    form->addRow(hint);

    // The third argument is the settings item this field writes, the same name SenderNotice::read
    // uses.
    m_name = addField(u"NoticeNameEdit"_s, u"送信者名"_s, u"NoticeName"_s);
    m_address = addField(u"NoticeAddressEdit"_s, u"住所"_s, u"NoticeAdr"_s);
    m_contact = addField(u"NoticeContactEdit"_s, u"配信停止の連絡先"_s, u"NoticeStop"_s);
    m_contact->setPlaceholderText(u"メールアドレス または https://…"_s);
    m_contact->setToolTip(u"メールアドレスにすると、受信者のメールソフトに「配信停止」の操作が表示されます。"_s);
    m_sentence = addField(u"NoticeSentenceEdit"_s, u"文面"_s, u"NoticeText"_s);

    auto *defaultButton = new QPushButton(u"既定の文面に戻す"_s);
    defaultButton->setObjectName(u"NoticeDefaultButton"_s);
    form->addRow(defaultButton);
    connect(defaultButton, &QPushButton::clicked, this, [this] {
        // setText does not emit editingFinished, so the restored sentence is written here
        // explicitly.
        m_sentence->setText(SenderNotice::defaultSentence());
        m_dialogs.guard([&] { m_settings.writeString(u"NoticeText"_s, m_sentence->text()); });
    });
}

QLineEdit *SenderNoticeBox::addField(const QString &objectName, const QString &label, const QString &item)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    // Said with the block's name: the contacts page has its own 住所.
    field->setAccessibleName(u"送信者表示の"_s + label);
    EnterKeyFilter::attach(field);
    auto *caption = new QLabel(label);
    caption->setBuddy(field);
    caption->setAccessibleName(field->accessibleName());
    static_cast<QFormLayout *>(layout())->addRow(caption, field);
    connect(field, &QLineEdit::editingFinished, this, [this, field, item] {
        if (!m_loading)
            m_dialogs.guard([&] { m_settings.writeString(item, field->text()); });
    });
    return field;
}

void SenderNoticeBox::load()
{
    // Before start-up has named the settings file there is nothing to read.
    if (m_settings.IniFileName().isEmpty())
        return;
    // Raised around the setText calls so the editingFinished handlers from addField write nothing
    // during the fill.
    m_loading = true;
    const SenderNotice notice = SenderNotice::read(m_settings);
    m_name->setText(notice.name);
    m_address->setText(notice.address);
    m_contact->setText(notice.contact);
    m_sentence->setText(notice.sentence);
    m_loading = false;
}

void SenderNoticeBox::showEvent(QShowEvent *event)
{
    // Reloads on every showing, so values changed elsewhere in the settings appear when the box
    // comes back into view.
    load();
    QGroupBox::showEvent(event);
}
