#pragma once

#include "AppContext.h"

#include <QGroupBox>

class QComboBox;
class QLabel;
class QLineEdit;

// The settings of the sender's mailbox that returned mail arrives in (for "不達メールの確認"): server,
// protocol, security, port, user, password (in the secret store) and an optional certificate file.
// Each field is written when it is left; it reads the settings again whenever it is shown.
class MailboxSettingsBlock final : public QGroupBox
{
    Q_OBJECT
public:
    explicit MailboxSettingsBlock(const AppContext &context, QWidget *parent = nullptr);

    // The fields from the settings file and the secret store.
    void load();
    // Every field to its item (a password that could not be read is left as it is stored).
    void save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *addField(const QString &objectName, const QString &item, const QString &spoken);
    void saveField(QLineEdit *field);
    void saveChoice(QComboBox *box);
    void showDefaultPort();

    AppContext m_context;
    QList<std::pair<QLineEdit *, QString>> m_fields; // field and its settings item
    QComboBox *m_protocol = nullptr;
    QComboBox *m_security = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_unreadableNotice = nullptr;
    bool m_passwordUnreadable = false; // kept from being overwritten until the user types a new one
    bool m_loading = false;
};
