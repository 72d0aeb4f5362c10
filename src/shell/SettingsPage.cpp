/*
 * Builds the settings page: mail and FTP server fields, the sending pace, the grid of group and
 * team names, the signatures, and tabs for the sender notice and the mailbox. addField registers
 * each text field in m_fields together with its settings item; that list sets the entry order, the
 * load order of loadServerFields and the fields that save writes. Only the mail fields in
 * m_mailFields are also written when the focus moves to another control. Passwords that the secret
 * store could not give are kept in m_unreadable, and they are not written until the user types
 * over them. m_fillingPace and m_fillingGrid mark fills done by the code, so those fills do not
 * count as the user's edits.
 */
#include "SettingsPage.h"

#include "CertificateFileRow.h"
#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "GridEnterDelegate.h"
#include "GroupNames.h"
#include "ListFile.h"
#include "MailboxSettingsBlock.h"
#include "SenderNoticeBox.h"
#include "Settings.h"

#include <QApplication>
#include <QTabWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QCheckBox *showPasswordBox(const QString &objectName, QLineEdit *field, const QString &spoken)
{
    // The field is masked straight away, before the box is ever toggled. Using the field as the
    // connection's context ends the connection when the field is destroyed.
    auto *box = new QCheckBox(u"☑"_s);
    box->setObjectName(objectName);
    box->setAccessibleName(spoken);
    field->setEchoMode(QLineEdit::Password);
    QObject::connect(box, &QCheckBox::toggled, field, [field](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    return box;
}

} // namespace

SettingsPage::SettingsPage(const AppContext &context, QWidget *parent) : Page(parent), m_context(context)
{
    setObjectName(u"AdvOfficePage1"_s);

    auto *mailGroup = new QGroupBox(u"> メールサーバー <"_s);
    auto *mailForm = new QFormLayout(mailGroup);
    // On a narrow window a long caption goes above its field rather than squeezing it.
    mailForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
    mailForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // A labelled field; a password field gets its "☑" box that shows the text.
    // `spoken` is the name a screen reader says where the caption alone repeats another ("User ID").
    auto addRow = [this](QFormLayout *form, const QString &name, const QString &label, const QString &item,
                         const QString &showBoxName = QString(), const QString &spoken = QString()) {
        // The field's accessible name is the spoken name when one is given, else the caption, so
        // two "User ID" fields can be told apart.
        QLineEdit *field = addField(name, spoken.isEmpty() ? label : spoken, item);
        auto *caption = new QLabel(label);
        caption->setBuddy(field);
        if (!spoken.isEmpty())
            caption->setAccessibleName(spoken);
        if (showBoxName.isEmpty()) {
            form->addRow(caption, field);
        } else {
            auto *row = new QHBoxLayout;
            row->addWidget(field);
            // The show box is announced as the field's name followed by 「を表示」.
            row->addWidget(showPasswordBox(showBoxName, field, (spoken.isEmpty() ? label : spoken) + u"を表示"_s));
            form->addRow(caption, row);
        }
        return field;
    };
    QLineEdit *smtp = addRow(mailForm, u"Edit2"_s, u"SMTPServer"_s, u"SMTP"_s);
    QLineEdit *port = addRow(mailForm, u"Edit3"_s, u"PORT"_s, u"PORT"_s);
    // Five characters are enough for the largest port, 65535.
    port->setMaxLength(5); // a port number: short, as typed
    QLineEdit *password =
        addRow(mailForm, u"Edit5"_s, u"Password"_s, u"PASS"_s, u"CheckBox4"_s, u"メールサーバーのPassword"_s);
    QLineEdit *from = addRow(mailForm, u"Edit1"_s, u"FromName"_s, u"FromN"_s);
    QLineEdit *sender = addRow(mailForm, u"Edit6"_s, u"Sender"_s, u"REPLE"_s);
    QLineEdit *userId = addRow(mailForm, u"Edit4"_s, u"User ID"_s, u"MID"_s, {}, u"メールサーバーのUser ID"_s);
    // The mail server's own certificate authority (an office server with a private CA): used for
    // STARTTLS and SMTPS instead of the system's trusted authorities.
    QLineEdit *caFile = addField(u"SmtpCAFileEdit"_s, u"メールサーバーの証明書ファイル（任意）"_s, u"SMTPCAFile"_s);
    // A narrow button: the field beside it must still show a whole path's start on a 1024-pixel screen.
    auto *caBrowse = new QToolButton;
    caBrowse->setText(u"…"_s);
    caBrowse->setToolTip(u"参照…"_s);
    caBrowse->setObjectName(u"SmtpCAFileBrowse"_s);
    caBrowse->setAccessibleName(u"メールサーバーの証明書ファイルを選ぶ"_s);
    // The function given to the row saves the file field through saveField inside guard, the same
    // path a focus move takes.
    QHBoxLayout *caRow = certificateFileRow(caFile, caBrowse, *m_context.dialogs,
                                            [this, caFile] { m_context.dialogs->guard([&] { saveField(caFile); }); });
    auto *caLabel = new QLabel(u"証明書ファイル"_s);
    caLabel->setBuddy(caFile);
    mailForm->addRow(caLabel, caRow);
    // Only these seven fields save when the focus leaves them. The FTP fields registered later in
    // m_fields are written only by save.
    m_mailFields = {smtp, port, password, from, sender, userId, caFile};

    m_authChoice = new QComboBox;
    m_authChoice->setObjectName(u"flatbox1"_s);
    // The index written to Auth is the position in this list, 0 to 2, and loadAuthChoice maps it
    // back.
    m_authChoice->addItems({u"SatDefult"_s, u"SatNone"_s, u"SatSASL"_s});
    auto *authLabel = new QLabel(u"Auth type"_s);
    authLabel->setBuddy(m_authChoice);
    mailForm->addRow(authLabel, m_authChoice);
    // activated is emitted only when the user picks an entry, so loadAuthChoice setting the index
    // does not write anything back.
    connect(m_authChoice, &QComboBox::activated, this, [this](int index) {
        m_context.dialogs->guard([&] { m_context.settings->writeInteger(u"Auth"_s, index); });
    });

    // Sending pace, written as soon as it is changed.
    auto addPaceRow = [this, mailForm](const QString &name, const QString &label, const QString &item, int maximum) {
        auto *edit = new QSpinBox;
        edit->setObjectName(name);
        // A stored value outside 0..maximum is clamped by the spin box when it is shown; it is
        // written back only if the user changes it.
        edit->setRange(0, maximum);
        edit->setAccessibleName(label);
        EnterKeyFilter::attach(edit);
        auto *caption = new QLabel(label);
        caption->setBuddy(edit);
        mailForm->addRow(caption, edit);
        // valueChanged is also emitted by setValue, so loadPaceFields sets m_fillingPace to keep
        // its own fills from being written.
        connect(edit, &QSpinBox::valueChanged, this, [this, item](int value) {
            if (!m_fillingPace)
                m_context.dialogs->guard([&] { m_context.settings->writeInteger(item, value); });
        });
        return edit;
    };
    // At most 6000 messages a minute and 100000 messages a connection; 0 means no limit in both.
    m_paceEdit = addPaceRow(u"SendPaceEdit"_s, u"送信間隔（通/分、0＝制限なし）"_s, u"SendPace"_s, 6000);
    m_perConnectionEdit = addPaceRow(u"PerConnectionEdit"_s, u"1接続あたりの通数（0＝制限なし）"_s, u"SendPerConnection"_s, 100000);

    auto *testMailButton = new QPushButton(u"テストmail"_s);
    testMailButton->setObjectName(u"Button8"_s);
    // The page only emits the signal; the test itself runs wherever that signal is connected.
    connect(testMailButton, &QPushButton::clicked, this, &SettingsPage::testMailRequested);
    mailForm->addRow(testMailButton);

    auto *ftpGroup = new QGroupBox(u"FTP"_s);
    auto *ftpForm = new QFormLayout(ftpGroup);
    ftpForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
    ftpForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The FTP rows are registered in the order user, host, start folder, password, and entry moves
    // through them in that order.
    QLineEdit *ftpUser = addRow(ftpForm, u"Edit14"_s, u"User ID"_s, u"IDNO"_s, {}, u"FTPサーバーのUser ID"_s);
    QLineEdit *ftpHost =
        addRow(ftpForm, u"Edit20"_s, u"hostｱﾄﾞﾚｽ"_s, u"HOST1"_s, {}, u"FTPサーバーのhostｱﾄﾞﾚｽ（:ポート番号も可）"_s);
    // A server on another port than 21 is written "name:port".
    ftpHost->setPlaceholderText(u"ftp.example.jp または ftp.example.jp:2121"_s);
    ftpHost->setToolTip(u"ポート番号が21でないときは「サーバ名:ポート番号」と入れてください。"_s);
    addRow(ftpForm, u"Edit11"_s, u"開始"_s, u"KaisiAD"_s, {}, u"FTPの開始フォルダ"_s);
    QLineEdit *ftpPassword =
        addRow(ftpForm, u"Edit15"_s, u"pass"_s, u"Pass1"_s, u"CheckBox6"_s, u"FTPサーバーのpass"_s);
    // --- FTP test: the file page tries the fields as typed.
    auto *ftpTestButton = new QPushButton(u"テストFTP"_s);
    ftpTestButton->setObjectName(u"Button7"_s);
    ftpForm->addRow(ftpTestButton);
    // Sends the fields as they are typed, not as saved, so values can be tried before they are
    // saved.
    connect(ftpTestButton, &QPushButton::clicked, this, [this, ftpHost, ftpUser, ftpPassword] {
        emit ftpTestRequested(ftpHost->text(), ftpUser->text(), ftpPassword->text());
    });

    auto *saveButton = new QPushButton(u"保存"_s);
    saveButton->setObjectName(u"Button1"_s);
    // Like every write on this page, save runs inside dialogs->guard.
    connect(saveButton, &QPushButton::clicked, this, [this] { m_context.dialogs->guard([this] { save(); }); });
    auto *securityButton = new QPushButton(u"セキュリティ解除"_s);
    securityButton->setObjectName(u"CuteButton3"_s);
    connect(securityButton, &QPushButton::clicked, this, [this] { m_context.dialogs->guard([this] { copyProgramPath(); }); });
    // Passwords are read from the keyring once per start; after an unlock the user asks again here.
    auto *rereadButton = new QPushButton(u"キーリングから読み直す"_s);
    rereadButton->setObjectName(u"RereadKeyring"_s);
    // The store is told to forget its reads before the fields are reloaded, so the password reads
    // ask the keyring again. The reload also replaces any unsaved text in all the server fields
    // with the stored values.
    connect(rereadButton, &QPushButton::clicked, this, [this] {
        m_context.dialogs->guard([this] {
            m_context.settings->rereadSecrets();
            loadServerFields();
        });
    });

    // Group and team names.
    m_grid = new QTableWidget(GroupNames::teamCount, 3);
    m_grid->setObjectName(u"Grid2"_s);
    m_grid->setAccessibleName(u"グループ名とチーム名"_s);
    m_grid->setHorizontalHeaderLabels({u"ｺｰﾄﾞ"_s, u"グループ名"_s, u"チーム名"_s});
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Every cell of the three columns gets an item, so fillGridNames and saveGridNames can call
    // item(row, column) without a null check. The code column is read-only.
    for (int row = 0; row < GroupNames::teamCount; ++row) {
        auto *code = new QTableWidgetItem(GroupNames::number(row + 1));
        code->setFlags(code->flags() & ~Qt::ItemIsEditable);
        m_grid->setItem(row, 0, code);
        m_grid->setItem(row, 1, new QTableWidgetItem);
        m_grid->setItem(row, 2, new QTableWidgetItem);
    }
    // Enter moves down and wraps to the first group name; names are typed with the input method on.
    new GridEnterDelegate(m_grid, 1, [](int column) { return column >= 1; });
    // itemChanged is also emitted by the setText calls in fillGridNames; m_fillingGrid keeps those
    // from marking the grid as changed.
    connect(m_grid, &QTableWidget::itemChanged, this, [this] {
        if (!m_fillingGrid)
            m_gridModified = true;
    });

    // Signatures.
    auto *signatureGroup = new QGroupBox(u"署名"_s);
    signatureGroup->setObjectName(u"GroupBox4"_s);
    auto *signatureRow = new QHBoxLayout(signatureGroup);
    m_noSignature = new QRadioButton(u"署名なし"_s);
    m_noSignature->setObjectName(u"RadioButton1"_s);
    m_signature1Choice = new QRadioButton(u"署名１"_s);
    m_signature1Choice->setObjectName(u"RadioButton2"_s);
    m_signature2Choice = new QRadioButton(u"署名２"_s);
    m_signature2Choice->setObjectName(u"RadioButton3"_s);
    // Said with what the choice does, apart from the signature boxes' own names.
    m_noSignature->setAccessibleName(u"署名を使わない"_s);
    m_signature1Choice->setAccessibleName(u"署名１を使う"_s);
    m_signature2Choice->setAccessibleName(u"署名２を使う"_s);
    // Until a signature is written there is none to append.
    m_noSignature->setChecked(true);
    signatureRow->addWidget(m_noSignature);
    signatureRow->addWidget(m_signature1Choice);
    signatureRow->addWidget(m_signature2Choice);
    m_signature1Edit = new QPlainTextEdit;
    m_signature1Edit->setObjectName(u"Memo1"_s);
    m_signature1Edit->setAccessibleName(u"署名１"_s);
    m_signature2Edit = new QPlainTextEdit;
    m_signature2Edit->setObjectName(u"Memo3"_s);
    m_signature2Edit->setAccessibleName(u"署名２"_s);

    auto *left = new QVBoxLayout;
    left->addWidget(mailGroup);
    left->addWidget(ftpGroup);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(saveButton);
    buttons->addWidget(securityButton);
    buttons->addWidget(rereadButton);
    buttons->addStretch();
    left->addLayout(buttons);
    // Hidden until showUnreadablePasswords has a name to show. Tab focus and selectable text let a
    // keyboard or screen-reader user reach the message.
    m_unreadableNotice = new QLabel;
    m_unreadableNotice->setObjectName(u"PasswordNotice"_s);
    m_unreadableNotice->setWordWrap(true);
    m_unreadableNotice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_unreadableNotice->setFocusPolicy(Qt::TabFocus);
    m_unreadableNotice->hide();
    left->addWidget(m_unreadableNotice);
    left->addStretch();

    auto *middle = new QVBoxLayout;
    auto *counts = new QHBoxLayout;
    counts->addWidget(new QLabel(u"グループ=１５"_s));
    counts->addWidget(new QLabel(u"チーム=２０"_s));
    middle->addLayout(counts);
    middle->addWidget(m_grid);
    // The two blocks share one place, a tab each: stacked they would not fit a 768-pixel-high screen.
    auto *moreSettings = new QTabWidget;
    moreSettings->setObjectName(u"MoreSettingsTabs"_s);
    moreSettings->setAccessibleName(u"送信者表示と受信メールボックス"_s);
    // No parent is passed; addTab reparents each block into the tab widget.
    moreSettings->addTab(new SenderNoticeBox(*m_context.settings, *m_context.dialogs), u"送信者表示"_s);
    moreSettings->addTab(new MailboxSettingsBlock(m_context), u"受信メールボックス"_s);
    middle->addWidget(moreSettings);

    auto *right = new QVBoxLayout;
    right->addWidget(signatureGroup);
    auto *signature1Label = new QLabel(u"署名１"_s);
    signature1Label->setBuddy(m_signature1Edit);
    right->addWidget(signature1Label);
    right->addWidget(m_signature1Edit);
    auto *signature2Label = new QLabel(u"署名２"_s);
    signature2Label->setBuddy(m_signature2Edit);
    right->addWidget(signature2Label);
    right->addWidget(m_signature2Edit);
    buildSignatureTemplates(right);

    auto *layout = new QHBoxLayout(this);
    // The server fields get the most room: addresses and host names are the longest entries.
    layout->addLayout(left, 5);
    // The stretch factors 5:2:3 share the page's width among the left, middle and right columns.
    layout->addLayout(middle, 2);
    layout->addLayout(right, 3);

    // Entry order: the mail fields, then the FTP fields.
    for (qsizetype i = 1; i < m_fields.size(); ++i)
        setTabOrder(m_fields.at(i - 1).first, m_fields.at(i).first);
}

QLineEdit *SettingsPage::addField(const QString &objectName, const QString &label, const QString &item)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(label);
    EnterKeyFilter::attach(field);
    // Every field is watched, but eventFilter saves only the ones listed in m_mailFields.
    field->installEventFilter(this);
    // A password typed over an unreadable one is the user's own and may be saved.
    connect(field, &QLineEdit::textEdited, this, [this, field] {
        // remove reports whether the field was listed, so the notice is rebuilt only on the first
        // edit of an unreadable password.
        if (m_unreadable.remove(field))
            showUnreadablePasswords();
    });
    // The order of appending is the order of entry, of loading and of the lookups in saveField.
    m_fields.append({field, item});
    return field;
}

bool SettingsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only a move to another control of the window saves; the window itself losing the focus
    // (another program, a message box) does not.
    if (event->type() == QEvent::FocusOut) {
        QWidget *next = QApplication::focusWidget();
        auto *field = qobject_cast<QLineEdit *>(watched);
        // Nothing is saved when no widget has the focus (another program is active) or when the
        // focus went outside this window.
        if (field && m_mailFields.contains(field) && next && next != field && window()->isAncestorOf(next))
            m_context.dialogs->guard([&] { saveField(field); });
    }
    // The event is always passed on; the filter never consumes it.
    return Page::eventFilter(watched, event);
}

void SettingsPage::saveField(QLineEdit *field)
{
    // A password that could not be read shows as empty, and writing that empty text would erase
    // the stored password.
    if (m_unreadable.contains(field))
        return;
    // Each field is registered once, so this writes exactly one item.
    for (const auto &[candidate, item] : m_fields) {
        if (candidate == field)
            m_context.settings->writeString(item, field->text());
    }
}

void SettingsPage::loadServerFields()
{
    // Cleared first, so a password that can now be read loses its earlier unreadable state.
    m_unreadable.clear();
    for (const auto &[field, item] : m_fields) {
        // Only the two password items go through readPassword, which can report an unreadable
        // store; every other item is read as plain text.
        if (item == u"PASS"_s || item == u"Pass1"_s) {
            const StoredPassword password = m_context.settings->readPassword(item);
            field->setText(password.text);
            // The field's text is empty then, so the placeholder is what the user sees in the
            // field.
            field->setPlaceholderText(password.unreadable ? u"（読み出せませんでした）"_s : QString());
            if (password.unreadable)
                m_unreadable.insert(field);
        } else {
            field->setText(m_context.settings->readString(item));
        }
    }
    // Shows or hides the notice to match the new set.
    showUnreadablePasswords();
}

void SettingsPage::showUnreadablePasswords()
{
    QStringList names;
    for (const auto &[field, item] : m_fields) {
        // Only PASS and Pass1 are ever put into m_unreadable, so any item that is not PASS is the
        // FTP password.
        if (m_unreadable.contains(field))
            names << (item == u"PASS"_s ? u"メールサーバーのパスワード（Password）"_s : u"FTPのパスワード（pass）"_s);
    }
    if (names.isEmpty()) {
        m_unreadableNotice->hide();
        m_unreadableNotice->clear();
        return;
    }
    // The names follow the order of m_fields; with both unreadable, the mail password comes first,
    // joined by 「と」.
    const QString text =
        u"%1を読み出せませんでした。パスワードの保管場所（キーリング）がロックされているか、ロックの解除が"
        "取り消されました。キーリングのロックを解除してから（デスクトップに一度ログインし直すか、"
        "「パスワードと鍵」で「ログイン」キーリングを解除します）、この画面をもう一度開いてください。"
        "それまで保存されているパスワードは変更しません。ここに入力し直したパスワードは保存されます。"_s.arg(
            names.join(u"と"_s));
    m_unreadableNotice->setText(text);
    m_unreadableNotice->setAccessibleName(u"読み出せなかったパスワード"_s);
    m_unreadableNotice->setAccessibleDescription(text);
    m_unreadableNotice->show();
}

void SettingsPage::loadAuthChoice()
{
    const int auth = m_context.settings->readInteger(u"Auth"_s);
    // A stored value outside the list, such as -1 or 5, shows the first entry; nothing is written
    // back unless the user picks one.
    m_authChoice->setCurrentIndex(auth >= 0 && auth < m_authChoice->count() ? auth : 0);
}

void SettingsPage::save()
{
    // The 11 items here match the 11 registered fields one for one, and they are written in this
    // order rather than in field order.
    static const QStringList order = {u"FromN"_s, u"PORT"_s,  u"PASS"_s, u"SMTP"_s,    u"MID"_s,  u"REPLE"_s,
                                      u"HOST1"_s, u"IDNO"_s, u"KaisiAD"_s, u"Pass1"_s, u"SMTPCAFile"_s};
    for (const QString &item : order) {
        for (const auto &[field, fieldItem] : m_fields) {
            // A failed write throws out of the loop before the message below, so the user never
            // sees 「保存しました」 after a failure.
            if (fieldItem == item && !m_unreadable.contains(field))
                m_context.settings->writeString(item, field->text());
        }
    }
    m_context.dialogs->inform(u"保存しました！！"_s);
    // Checked after saving, because a save with no working store can just have put a password in
    // the file in clear text.
    warnIfPasswordsInClear();
}

void SettingsPage::copyProgramPath()
{
    const QString path = QCoreApplication::applicationFilePath();
    // Puts the path on the clipboard and shows it in the message, so the user can paste or read
    // it.
    QGuiApplication::clipboard()->setText(path);
    m_context.dialogs->inform(u"クリップボードに貼り付けました。\n"_s + path);
}

void SettingsPage::warnIfPasswordsInClear()
{
    // Warns at most once for each SettingsPage object.
    if (m_warnedClearPasswords || !m_context.settings->passwordsStoredInClear())
        return;
    m_warnedClearPasswords = true;
    m_context.dialogs->notice(u"パスワードを安全に保管する場所が見つからないため、パスワードは暗号化されずに設定ファイルに保存されています（このユーザーだけが読めるようにしています）。"_s);
}

void SettingsPage::loadPaceFields()
{
    // Filling the boxes is not an edit: nothing is written back.
    m_fillingPace = true;
    // Both values are read before m_fillingPace is cleared, so neither setValue writes anything
    // back.
    m_paceEdit->setValue(m_context.settings->readInteger(u"SendPace"_s));
    m_perConnectionEdit->setValue(m_context.settings->readInteger(u"SendPerConnection"_s));
    m_fillingPace = false;
}

void SettingsPage::enter()
{
    // The server fields are read first: readSecret sets the clear-text flag that
    // warnIfPasswordsInClear checks below.
    loadServerFields();
    loadPaceFields();
    clearGridModified();
    warnIfPasswordsInClear();
    enterSignatureTemplates();
}

void SettingsPage::fillGridNames()
{
    m_fillingGrid = true;
    const QStringList groups = GroupNames::readGroups(*m_context.settings);
    const QStringList teams = GroupNames::readTeams(*m_context.settings);
    for (int row = 0; row < GroupNames::teamCount; ++row) {
        m_grid->item(row, 0)->setText(GroupNames::number(row + 1));
        // The group column has only groupCount rows. A blank stored name leaves the cell's current
        // text as it is rather than clearing it.
        if (row < GroupNames::groupCount && !groups.at(row).trimmed().isEmpty())
            m_grid->item(row, 1)->setText(groups.at(row));
        if (!teams.at(row).trimmed().isEmpty())
            m_grid->item(row, 2)->setText(teams.at(row));
    }
    m_fillingGrid = false;
    // Any edits made before this fill are forgotten, because the grid now shows the stored names.
    m_gridModified = false;
}

void SettingsPage::saveGridNames()
{
    QStringList groups;
    QStringList teams;
    for (int row = 0; row < GroupNames::teamCount; ++row) {
        // Rows from groupCount on give only a team name, so the lists hold groupCount and
        // teamCount names.
        if (row < GroupNames::groupCount)
            groups << m_grid->item(row, 1)->text();
        teams << m_grid->item(row, 2)->text();
    }
    GroupNames::writeGroups(*m_context.settings, groups);
    GroupNames::writeTeams(*m_context.settings, teams);
    m_gridModified = false;
}

// Writes only the group names and leaves m_gridModified as it was.
void SettingsPage::saveGridGroupNames()
{
    QStringList groups;
    for (int row = 0; row < GroupNames::groupCount; ++row)
        groups << m_grid->item(row, 1)->text();
    GroupNames::writeGroups(*m_context.settings, groups);
}

int SettingsPage::signatureChoice() const
{
    if (m_noSignature->isChecked())
        return 0;
    // When neither of the first two buttons is checked, the result is 2.
    return m_signature1Choice->isChecked() ? 1 : 2;
}

void SettingsPage::loadSettings(Settings &settings)
{
    loadServerFields();
    loadPaceFields();
    fillGridNames();
    // Any value other than 0 or 1, such as 5, selects signature 2.
    const int choice = settings.readInteger(u"SYOMEI"_s);
    (choice == 0 ? m_noSignature : choice == 1 ? m_signature1Choice : m_signature2Choice)->setChecked(true);
    // A file that cannot be read leaves the edit's current text as it is.
    if (const auto text = ListFile::readText(m_context.paths.signatureFile(1)))
        m_signature1Edit->setPlainText(*text);
    if (const auto text = ListFile::readText(m_context.paths.signatureFile(2)))
        m_signature2Edit->setPlainText(*text);
    // A choice of a signature while both are blank would only add empty lines to every copy.
    if (m_signature1Edit->toPlainText().trimmed().isEmpty() && m_signature2Edit->toPlainText().trimmed().isEmpty())
        m_noSignature->setChecked(true);
}

void SettingsPage::saveSettings(Settings &settings)
{
    // Stores 0, 1 or 2, the values that loadSettings maps back to the buttons.
    settings.writeInteger(u"SYOMEI"_s, signatureChoice());
    for (const auto &[number, memo] : {std::pair{1, m_signature1Edit}, std::pair{2, m_signature2Edit}}) {
        const QString file = m_context.paths.signatureFile(number);
        // The first file that fails throws; by then SYOMEI is already written, and signature 2 is
        // not written when signature 1 fails.
        if (!ListFile::writeText(file, memo->toPlainText()))
            throw ActionError(file + u" に書き込めません"_s);
    }
}
