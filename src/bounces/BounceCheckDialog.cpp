/*
 * Builds the returned-mail check dialog and drives one check at a time. The check button reads the
 * settings, runs a MailboxBounceJob through the shared runner, matches the found notices in
 * m_check and shows the rows. The mark button starts disabled; showRows enables it only when there
 * are contacts to mark. It then asks for confirmation, writes the marks and refreshes the list.
 * Both buttons call their handler through dialogs->guard.
 */
#include "BounceCheckDialog.h"

#include "Clock.h"
#include "Database.h"
#include "Dialogs.h"
#include "JobRunner.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

BounceCheckDialog::BounceCheckDialog(const AppContext &context, QWidget *parent) : QDialog(parent), m_context(context)
{
    setObjectName(u"BounceCheckDialog"_s);
    setWindowTitle(u"不達メールの確認"_s);
    resize(900, 480);

    auto *intro = new QLabel(u"送信者のメールボックスに届いた不達メール（配達できなかったお知らせ）を探し、"
                             u"届かなかった連絡先を表示します。受信メールボックスは「設定」ページで設定します。"_s);
    intro->setWordWrap(true);

    // Unchecked by default. Its state is read at the start of each check, not when the dialog is
    // built.
    m_deleteNotices = new QCheckBox(u"受信したメールを削除する"_s);
    m_deleteNotices->setObjectName(u"DeleteNoticesBox"_s);
    m_deleteNotices->setToolTip(u"見つかった不達メールを確認のあとメールボックスから削除します。"
                                u"ほかのメールは削除しません。"_s);
    m_deleteNotices->setChecked(false);

    m_checkButton = new QPushButton(u"確認開始"_s);
    m_checkButton->setObjectName(u"CheckMailboxButton"_s);
    m_checkButton->setAccessibleName(u"不達メールの確認を開始"_s);
    connect(m_checkButton, &QPushButton::clicked, this,
            [this] { m_context.dialogs->guard([this] { checkMailbox(); }); });

    m_model = new BounceListModel(this);
    m_table = new QTableView;
    m_table->setObjectName(u"BounceList"_s);
    m_table->setAccessibleName(u"見つかった不達メール"_s);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_summary = new QLabel;
    m_summary->setObjectName(u"BounceSummary"_s);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    m_markButton = new QPushButton(u"不達として記録"_s);
    m_markButton->setObjectName(u"MarkUndeliverableButton"_s);
    // Disabled until a check finds contacts to mark.
    m_markButton->setEnabled(false);
    connect(m_markButton, &QPushButton::clicked, this,
            [this] { m_context.dialogs->guard([this] { markUndeliverable(); }); });
    auto *closeButton = new QPushButton(u"閉じる"_s);
    closeButton->setObjectName(u"BounceCloseButton"_s);
    closeButton->setAccessibleName(u"不達メールの確認を閉じる"_s);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *top = new QHBoxLayout;
    top->addWidget(m_deleteNotices);
    top->addStretch();
    top->addWidget(m_checkButton);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_markButton);
    bottom->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_summary);
    layout->addLayout(bottom);
    // Makes Enter start the check.
    m_checkButton->setDefault(true);
}

void BounceCheckDialog::checkMailbox()
{
    // The settings are read again on every check, so changes made on the settings page apply
    // without reopening the dialog.
    MailboxSettingsRead read = readMailboxSettings(*m_context.settings);
    if (!read.problem.isEmpty()) {
        m_context.dialogs->MessageDlg(read.problem, Dialogs::Type::Warning);
        return;
    }
    // Whether notices are deleted comes from the checkbox, not from the settings.
    read.settings.deleteNotices = m_deleteNotices->isChecked();
    MailboxBounceJob job(read.settings);
    const JobResult result = m_context.runner->run(job, u"不達メールの確認"_s);
    // A cancelled run reports in the summary line instead of a warning box. The list from an
    // earlier check stays shown.
    if (result.wasCancelled()) {
        m_summary->setText(result.message);
        return;
    }
    if (!result.ok()) {
        m_context.dialogs->MessageDlg(result.message, Dialogs::Type::Warning);
        return;
    }
    // On a matching error only the warning appears, and the table is not refreshed here.
    if (!m_check.match(job.notices(), *m_context.data)) {
        m_context.dialogs->MessageDlg(m_check.error(), Dialogs::Type::Warning);
        return;
    }
    showRows();
    // These notes are appended after showRows, because showRows overwrites the summary text.
    if (job.noticesDeleted() > 0)
        m_summary->setText(m_summary->text() +
                           u"\nメールボックスから不達メールを %1 通削除しました。"_s.arg(job.noticesDeleted()));
    if (job.deleteWithheld())
        m_summary->setText(m_summary->text() + u"\n"_s + deleteWithheldText());
}

QString BounceCheckDialog::deleteWithheldText()
{
    return u"受信メールサーバーが指定したメールだけを削除する機能（UIDPLUS）に対応していないため、"
           u"不達メールを削除しませんでした（ほかのメールまで削除されるおそれがあります）。"
           u"不達メールはメールソフトで削除してください。"_s;
}

void BounceCheckDialog::showRows()
{
    m_model->setRows(m_check.rows());
    m_table->resizeColumnsToContents();
    m_summary->setText(m_check.summary());
    // Enabled only when at least one unrecorded contact has a class-5 permanent failure.
    m_markButton->setEnabled(!m_check.contactsToMark().isEmpty());
}

void BounceCheckDialog::markUndeliverable()
{
    // Recomputed from the current check, so nothing is asked when no contact is left to mark.
    const QStringList codes = m_check.contactsToMark();
    if (codes.isEmpty())
        return;
    const QString question =
        u"届かなかった %1 件の連絡先を「不達」として記録します。一時的に届かなかったものは記録しません。"
        u"宜しいですか？"_s.arg(codes.size());
    if (!m_context.dialogs->confirm(question, Dialogs::Default::Safe))
        return;
    // Stores today's date with the marks; markPermanent also takes its own recording time from
    // Clock.
    const BounceCheck::MarkResult result = m_check.markPermanent(*m_context.data, Clock::now().date());
    if (!result.error.isEmpty()) {
        m_context.dialogs->MessageDlg(result.error, Dialogs::Type::Warning);
        return;
    }
    // Rows are fetched again, so newly recorded rows move to the recorded part of the list.
    m_model->setRows(m_check.rows());
    // Marking again needs a new check, because only showRows enables the button.
    m_markButton->setEnabled(false);
    QString text = u"%1 件の連絡先を不達として記録しました。"_s.arg(result.marked);
    if (result.changed > 0)
        text += u"確認のあとでアドレスが変更された %1 件は記録していません。"_s.arg(result.changed);
    m_summary->setText(text);
    // The same text is kept in the summary line and also shown in a message box.
    m_context.dialogs->inform(text);
}
