#pragma once

#include "AppContext.h"
#include "BounceCheck.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

// The dialog "不達メールの確認": reads the sender's mailbox through the shared runner, lists the returned
// mail with its contacts, and on the user's confirmation marks the permanent failures 不達.
class BounceCheckDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit BounceCheckDialog(const AppContext &context, QWidget *parent = nullptr);

    // "確認開始": the settings, the mailbox, the list.
    void checkMailbox();
    // "不達として記録": asks, then marks the contacts of the permanent failures.
    void markUndeliverable();

    BounceListModel *list() const { return m_model; }
    // Why the notices stayed in the mailbox although the user asked to delete them.
    static QString deleteWithheldText();

private:
    void showRows();

    AppContext m_context;
    BounceCheck m_check;
    BounceListModel *m_model = nullptr;
    QCheckBox *m_deleteNotices = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_markButton = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_summary = nullptr;
};
