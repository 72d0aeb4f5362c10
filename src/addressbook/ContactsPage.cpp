#include "ContactsPage.h"

#include "ContactListModel.h"
#include "Dialogs.h"
#include "RegManager.h"
#include "TDataModule1.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ContactsPage::ContactsPage(const AppContext &context, QWidget *parent) : Page(parent), m_context(context)
{
    setObjectName(u"AdvOfficePager11"_s);

    m_browse = new QRadioButton(u"検索"_s);
    m_browse->setObjectName(u"RButton1"_s);
    m_entry = new QRadioButton(u"登録"_s);
    m_entry->setObjectName(u"RButton2"_s);
    m_browse->setChecked(true);

    m_startValue = new QSpinBox;
    m_startValue->setObjectName(u"Spin1"_s);
    m_startValue->setRange(0, 999999);
    m_startValue->setAccessibleName(u"初期値"_s);
    auto *startLabel = new QLabel(u"初期値"_s);
    startLabel->setBuddy(m_startValue);

    m_byCode = new QCheckBox;
    m_byCode->setObjectName(u"CheckBox1"_s);
    connect(m_byCode, &QCheckBox::toggled, this, [this] { setGroupOrderCaption(); });
    setGroupOrderCaption();

    m_model = new ContactListModel(this);
    m_list = new QListView;
    m_list->setObjectName(u"ListBox4"_s);
    m_list->setAccessibleName(u"連絡先一覧"_s);
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *modes = new QHBoxLayout;
    modes->addWidget(m_browse);
    modes->addWidget(m_entry);
    modes->addStretch();
    auto *form = new QFormLayout;
    form->addRow(startLabel, m_startValue);
    form->addRow(m_byCode);
    auto *left = new QVBoxLayout;
    left->addLayout(modes);
    left->addLayout(form);
    left->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(m_list, 1);
}

void ContactsPage::setGroupOrderCaption()
{
    m_byCode->setText(m_byCode->isChecked() ? u"コード別"_s : u"ｸﾞﾙｰﾌﾟ別"_s);
}

void ContactsPage::rebuildContactList()
{
    m_model->setContacts(m_context.data && m_context.data->isOpen() ? m_context.data->contactLines()
                                                                     : std::vector<ContactBrief>{});
}

void ContactsPage::enter()
{
    rebuildContactList();
}

void ContactsPage::loadSettings(RegManager &settings)
{
    m_startValue->setValue(settings.readInteger(u"Spinmax"_s));
    m_byCode->setChecked(settings.readBoolean(u"group1"_s));
    setGroupOrderCaption();
    m_browse->setChecked(true);
}

void ContactsPage::saveSettings(RegManager &settings)
{
    settings.writeInteger(u"Spinmax"_s, m_startValue->value());
    settings.writeBoolean(u"group1"_s, m_byCode->isChecked());
}
