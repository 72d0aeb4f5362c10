/*
 * Builds the mailbox group box and pairs each text field with its settings item in m_fields, so
 * that load, save and single-field saves all walk one list. A field is saved when its editing
 * finishes and a combo box when the user picks an entry, both through dialogs->guard. While the
 * stored password is unreadable it is never written, until the user edits the field.
 * showDefaultPort keeps the port placeholder in step with the protocol and security choices.
 */
#include "MailboxSettingsBlock.h"

#include "CertificateFileRow.h"
#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

using namespace Qt::StringLiterals;

MailboxSettingsBlock::MailboxSettingsBlock(const AppContext &context, QWidget *parent)
    : QGroupBox(u"> 受信メールボックス（不達メールの確認） <"_s, parent), m_context(context)
{
    setObjectName(u"MailboxSettings"_s);
    auto *form = new QFormLayout(this);
    // Labels above the fields: the block sits in a narrow column.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // The label becomes the field's buddy, so its mnemonic and screen readers lead to the field.
    auto addRow = [form](const QString &caption, QWidget *field) {
        auto *label = new QLabel(caption);
        label->setBuddy(field);
        form->addRow(label, field);
    };

    QLineEdit *host = addField(u"MailboxHostEdit"_s, u"MailboxHost"_s, u"受信サーバー"_s);
    host->setPlaceholderText(u"imap.example.jp"_s);
    addRow(u"受信サーバー"_s, host);

    m_protocol = new QComboBox;
    m_protocol->setObjectName(u"MailboxProtocolChoice"_s);
    m_protocol->setAccessibleName(u"受信の方式"_s);
    m_protocol->addItems({u"IMAP"_s, u"POP3"_s});
    m_security = new QComboBox;
    m_security->setObjectName(u"MailboxSecurityChoice"_s);
    m_security->setAccessibleName(u"受信の暗号化"_s);
    m_security->addItems({u"SSL/TLS"_s, u"STARTTLS"_s});
    for (QComboBox *box : {m_protocol, m_security}) {
        // activated fires only on a user's pick, not on setCurrentIndex in load, so loading never
        // writes the choices back.
        connect(box, &QComboBox::activated, this, [this, box] {
            m_context.dialogs->guard([&] { saveChoice(box); });
            showDefaultPort();
        });
    }
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(m_protocol);
    auto *securityLabel = new QLabel(u"暗号化"_s);
    securityLabel->setBuddy(m_security);
    kinds->addWidget(securityLabel);
    kinds->addWidget(m_security);
    kinds->addStretch();
    auto *protocolLabel = new QLabel(u"方式"_s);
    protocolLabel->setBuddy(m_protocol);
    form->addRow(protocolLabel, kinds);

    m_port = addField(u"MailboxPortEdit"_s, u"MailboxPort"_s, u"受信のポート番号（空欄は標準）"_s);
    m_port->setMaxLength(5);
    addRow(u"ポート"_s, m_port);

    QLineEdit *user = addField(u"MailboxUserEdit"_s, u"MailboxUser"_s, u"受信のユーザー"_s);
    addRow(u"ユーザー"_s, user);

    m_password = addField(u"MailboxPassEdit"_s, u"MailboxPass"_s, u"受信のパスワード"_s);
    m_password->setEchoMode(QLineEdit::Password);
    auto *showPassword = new QCheckBox(u"☑"_s);
    showPassword->setObjectName(u"MailboxPassShow"_s);
    showPassword->setAccessibleName(u"受信のパスワードを表示"_s);
    // The checkbox only switches the echo mode and never touches the stored value.
    connect(showPassword, &QCheckBox::toggled, m_password,
            [this](bool shown) { m_password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_password);
    passwordRow->addWidget(showPassword);
    auto *passwordLabel = new QLabel(u"パスワード"_s);
    passwordLabel->setBuddy(m_password);
    form->addRow(passwordLabel, passwordRow);
    // A password typed over one that could not be read is the user's own and may be saved.
    connect(m_password, &QLineEdit::textEdited, this, [this] {
        m_passwordUnreadable = false;
        m_unreadableNotice->hide();
        // Clears the hint that load put there for an unreadable password.
        m_password->setPlaceholderText({});
    });

    QLineEdit *caFile = addField(u"MailboxCAFileEdit"_s, u"MailboxCAFile"_s, u"受信サーバーの証明書ファイル（任意）"_s);
    auto *browse = new QPushButton(u"参照…"_s);
    browse->setObjectName(u"MailboxCAFileBrowse"_s);
    browse->setAccessibleName(u"受信サーバーの証明書ファイルを選ぶ"_s);
    // The callback given to the row saves the certificate field through the same saveField path
    // that editing uses.
    QHBoxLayout *caRow = certificateFileRow(caFile, browse, *m_context.dialogs,
                                            [this, caFile] { m_context.dialogs->guard([&] { saveField(caFile); }); });
    auto *caLabel = new QLabel(u"証明書ファイル（任意）"_s);
    caLabel->setBuddy(caFile);
    form->addRow(caLabel, caRow);

    m_unreadableNotice =
        new QLabel(u"受信のパスワードを保管場所から読み出せませんでした。キーリングのロックを解除してから、この画面を"
                   u"もう一度開いてください。それまで保存されているパスワードは変更しません。"
                   u"ここに入力し直したパスワードは保存されます。"_s);
    m_unreadableNotice->setObjectName(u"MailboxPasswordNotice"_s);
    m_unreadableNotice->setWordWrap(true);
    // Hidden until load finds the password unreadable; the password edit handler hides it again.
    m_unreadableNotice->hide();
    form->addRow(m_unreadableNotice);

    // Tab order is set explicitly because the protocol, security, password and certificate rows
    // nest extra widgets in sub-layouts.
    setTabOrder(host, m_protocol);
    setTabOrder(m_protocol, m_security);
    setTabOrder(m_security, m_port);
    setTabOrder(m_port, user);
    setTabOrder(user, m_password);
    setTabOrder(m_password, showPassword);
    setTabOrder(showPassword, caFile);
    setTabOrder(caFile, browse);
}

QLineEdit *MailboxSettingsBlock::addField(const QString &objectName, const QString &item, const QString &spoken)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(spoken);
    EnterKeyFilter::attach(field);
    connect(field, &QLineEdit::editingFinished, this, [this, field] {
        // Saves are skipped while load is filling the fields.
        if (!m_loading)
            m_context.dialogs->guard([&] { saveField(field); });
    });
    // Fields are registered in creation order, which is the order save and load walk.
    m_fields.append({field, item});
    return field;
}

void MailboxSettingsBlock::saveField(QLineEdit *field)
{
    // An unreadable stored password is never overwritten by whatever the field holds.
    if (field == m_password && m_passwordUnreadable)
        return;
    for (const auto &[candidate, item] : std::as_const(m_fields)) {
        if (candidate != field)
            continue;
        // Only a change is written: leaving the password field untouched does not rewrite the secret store.
        const QString stored =
            field == m_password ? m_context.settings->readPassword(item).text : m_context.settings->readString(item);
        // The password is compared with what readPassword returns and other fields with
        // readString, so each is checked against the place it is read from.
        if (stored != field->text())
            m_context.settings->writeString(item, field->text());
    }
}

void MailboxSettingsBlock::saveChoice(QComboBox *box)
{
    // The index is stored as it stands. load maps any value other than 1 back to 0.
    m_context.settings->writeInteger(box == m_protocol ? u"MailboxProtocol"_s : u"MailboxSecurity"_s,
                                     box->currentIndex());
}

void MailboxSettingsBlock::save()
{
    for (const auto &[field, item] : std::as_const(m_fields))
        saveField(field);
    saveChoice(m_protocol);
    saveChoice(m_security);
}

void MailboxSettingsBlock::load()
{
    // Before start-up has named the settings file there is nothing to read.
    if (m_context.settings->IniFileName().isEmpty())
        return;
    // m_loading is raised before any setText and lowered only at the end, so field saves ignore
    // the whole fill.
    m_loading = true;
    // Reset so the flag reflects this read alone, not an earlier one.
    m_passwordUnreadable = false;
    for (const auto &[field, item] : std::as_const(m_fields)) {
        if (field == m_password) {
            const StoredPassword password = m_context.settings->readPassword(item);
            field->setText(password.text);
            m_passwordUnreadable = password.unreadable;
            field->setPlaceholderText(password.unreadable ? u"（読み出せませんでした）"_s : QString());
        } else {
            field->setText(m_context.settings->readString(item));
        }
    }
    // Any stored value other than 1, including a missing one, selects the first entry, so the
    // combo box never gets an invalid index.
    m_protocol->setCurrentIndex(m_context.settings->readInteger(u"MailboxProtocol"_s) == 1 ? 1 : 0);
    m_security->setCurrentIndex(m_context.settings->readInteger(u"MailboxSecurity"_s) == 1 ? 1 : 0);
    m_unreadableNotice->setVisible(m_passwordUnreadable);
    showDefaultPort();
    m_loading = false;
}

void MailboxSettingsBlock::showDefaultPort()
{
    const bool imap = m_protocol->currentIndex() == 0;
    const bool implicit = m_security->currentIndex() == 0;
    // IMAP with SSL/TLS gives 993 and IMAP with STARTTLS 143. POP3 with SSL/TLS gives 995 and POP3
    // with STARTTLS 110. Only the hint changes; the field's text is left as it is.
    const int port = imap ? (implicit ? 993 : 143) : (implicit ? 995 : 110);
    m_port->setPlaceholderText(u"空欄: %1"_s.arg(port));
}

void MailboxSettingsBlock::showEvent(QShowEvent *event)
{
    // A window restored from the task bar is no new visit of the page.
    if (!event->spontaneous() && m_context.settings && m_context.dialogs)
        m_context.dialogs->guard([this] { load(); });
    // The reload is skipped when the context lacks settings or dialogs.
    QGroupBox::showEvent(event);
}
