/*
 * Builds the initial-settings dialog from two tables of field rows and records each line edit
 * against its settings item in m_fields. Each show reloads the edits from Settings. The first
 * done() after a show writes them all back, whichever way the dialog closed. Both steps run inside
 * Dialogs::guard, so a settings error appears in the error box instead of escaping.
 */
#include "FirstStartDialog.h"

#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "Settings.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

FirstStartDialog::FirstStartDialog(Settings &settings, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_dialogs(dialogs)
{
    setObjectName(u"Syokiform"_s);
    setWindowTitle(u"初期設定"_s);
    setGeometry(5, 35, 402, 480);

    // One row of a group: the edit's object name, its caption, the settings item it maps to, an
    // optional hint shown beside it, and whether the caption gets a red star.
    struct FieldRow
    {
        QString objectName, label, item, hint;
        bool required = false;
    };
    // Appends each edit to m_fields in table order, so field(), loadFields() and saveFields() see
    // exactly these rows. enterMoves is true only for the mail group; in the FTP group Enter keeps
    // its default behaviour.
    auto addGroup = [this](const QString &title, const QList<FieldRow> &rows, bool enterMoves) {
        auto *group = new QGroupBox(title);
        auto *form = new QFormLayout(group);
        for (const FieldRow &field : rows) {
            auto *edit = new QLineEdit;
            edit->setObjectName(field.objectName);
            // Trimmed so that captions with padding spaces still give an accessible name without
            // them.
            edit->setAccessibleName(field.label.trimmed());
            if (enterMoves)
                EnterKeyFilter::attach(edit);
            auto *caption = new QLabel(
                field.required ? u"<span style='color:red'>★</span>"_s + field.label.toHtmlEscaped() : field.label);
            caption->setBuddy(edit);
            auto *line = new QHBoxLayout;
            line->addWidget(edit);
            if (!field.hint.isEmpty()) {
                auto *hint = new QLabel(field.hint);
                hint->setWordWrap(true);
                line->addWidget(hint);
            }
            form->addRow(caption, line);
            m_fields.append({field.item, edit});
        }
        return group;
    };

    QGroupBox *mail = addGroup(u">> メールサーバーの設定 <<"_s,
                               {{u"Edit2"_s, u"SMTPServer"_s, u"SMTP"_s, u"例: smtp.gmail.com"_s},
                                {u"Edit3"_s, u"PORT"_s, u"PORT"_s, u"例: 465 または 587"_s},
                                {u"Edit4"_s, u"UserID"_s, u"MID"_s, u"ログオンに使うID（メールアドレス）"_s},
                                {u"Edit5"_s, u"Password"_s, u"PASS"_s, u"ログオンに使うパスワード"_s},
                                {u"Edit1"_s, u"FromName"_s, u"FromN"_s, u"自分のメールアドレス"_s, true},
                                {u"Edit6"_s, u"Sender"_s, u"REPLE"_s, u"送信者(メールの表示名)"_s, true}},
                               true);
    QGroupBox *ftp = addGroup(u">> FTPサーバーの設定 <<"_s,
                              {{u"Edit14"_s, u"USer ID "_s, u"IDNO"_s, u"FTP・WebDAVアカウント"_s},
                               {u"Edit20"_s, u"hostｱﾄﾞﾚｽ"_s, u"HOST1"_s, u"FTPSサーバー"_s},
                               {u"Edit11"_s, u"開始"_s, u"KaisiAD"_s, u"空白"_s},
                               {u"Edit15"_s, u"pass"_s, u"Pass1"_s, u"FTP・WebDAVパスワード"_s}},
                              false);
    // Each lookup must name an item from the tables above, because field() returns null for an
    // unknown item.
    field(u"PORT"_s)->setValidator(new QIntValidator(0, 65535, this));
    field(u"PASS"_s)->setEchoMode(QLineEdit::Password);
    field(u"Pass1"_s)->setEchoMode(QLineEdit::Password);

    auto *close = new QPushButton(u"閉じる"_s);
    close->setObjectName(u"AdvGlassButton3"_s);
    // Not auto-default, so Enter in a line edit does not press it and close the dialog.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // The settings are read at start only: the user is told before closing that a new start follows.
    auto *closeNotice = new QLabel(u"閉じると入力した設定を保存して、プログラムを一旦終了します。"
                                   u"もう一度起動すると、この設定で使い始められます。"_s);
    closeNotice->setObjectName(u"CloseNotice"_s);
    closeNotice->setWordWrap(true);
    close->setAccessibleDescription(closeNotice->text());

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mail);
    layout->addWidget(ftp);
    layout->addWidget(closeNotice);
    layout->addWidget(close, 0, Qt::AlignRight);
}

// Linear search over the recorded pairs; returns null when no row has that item.
QLineEdit *FirstStartDialog::field(const QString &item) const
{
    for (const auto &[fieldItem, edit] : m_fields) {
        if (fieldItem == item)
            return edit;
    }
    return nullptr;
}

void FirstStartDialog::loadFields()
{
    for (const auto &[item, edit] : m_fields)
        edit->setText(m_settings.readString(item));
}

void FirstStartDialog::showEvent(QShowEvent *event)
{
    // Cleared on every show so the next close saves again.
    m_saved = false;
    m_dialogs.guard([this] { loadFields(); });
    QDialog::showEvent(event);
}

void FirstStartDialog::saveFields()
{
    // The fixed order in which the ten items are written; each must be an item recorded in
    // m_fields.
    static const QStringList order = {u"FromN"_s, u"PORT"_s,  u"MID"_s,  u"PASS"_s,    u"SMTP"_s,
                                      u"REPLE"_s, u"HOST1"_s, u"IDNO"_s, u"KaisiAD"_s, u"Pass1"_s};
    for (const QString &item : order)
        m_settings.writeString(item, field(item)->text());
}

void FirstStartDialog::done(int result)
{
    // The flag makes the save happen once per showing, even if done() is called again before the
    // next show.
    if (!m_saved) {
        m_saved = true;
        m_dialogs.guard([this] { saveFields(); });
    }
    // The fields are saved before QDialog::done, which hides the dialog and sets its result.
    QDialog::done(result);
}
