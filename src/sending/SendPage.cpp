#include "SendPage.h"

#include "ActionError.h"
#include "ContactLineDelegate.h"
#include "ContactListModel.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "GroupLists.h"
#include "JobRunner.h"
#include "MailAddress.h"
#include "MailSettings.h"
#include "Settings.h"
#include "SendText.h"
#include "SettingsPage.h"
#include "StatusList.h"
#include "Database.h"
#include "TextHelpers.h"
#include "MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSysInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "Clock.h"

using namespace Qt::StringLiterals;

namespace {

const QString cannotSend = u"送信出来ません！！"_s;
const QString noRecipient = u"\n宛先がありません。「１件」では宛先の一覧から連絡先を選び、「連続」・「選択」では"
                            "宛先のあるグループかチームを選んでください。"_s;
const QString runTitle = u"メール送信"_s;

QString stateName(const char *name)
{
    return QString::fromLatin1(name);
}

template <typename T> T *named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace

SendPage::SendPage(const AppContext &context, QWidget *parent) : Page(parent), m_context(context)
{
    setObjectName(u"AdvOfficePager3"_s);
    buildPage();
}

SendPage::~SendPage() = default;

void SendPage::buildPage()
{
    auto labelled = [](QWidget *field, const QString &text) {
        auto *label = new QLabel(text);
        label->setBuddy(field);
        field->setAccessibleName(text);
        return label;
    };

    m_to = named(new QLineEdit, u"edtTo"_s);
    m_cc = named(new QLineEdit, u"edtCC"_s);
    m_bcc = named(new QLineEdit, u"edtBCC"_s);
    m_subject = named(new QLineEdit, u"edtSubject"_s);
    for (QLineEdit *edit : {m_to, m_cc, m_bcc, m_subject})
        EnterKeyFilter::attach(edit);
    m_titles = named(new QComboBox, u"ComboBox1"_s);
    m_titles->setEditable(true);
    m_titles->setInsertPolicy(QComboBox::NoInsert);
    m_body = named(new QPlainTextEdit, u"memBody"_s);

    auto *message = new QFormLayout;
    message->addRow(labelled(m_to, u"TO"_s), m_to);
    message->addRow(labelled(m_cc, u"CC"_s), m_cc);
    message->addRow(labelled(m_bcc, u"BCC"_s), m_bcc);
    message->addRow(labelled(m_titles, u"メッセージNo"_s), m_titles);
    message->addRow(labelled(m_subject, u"Subject"_s), m_subject);
    message->addRow(labelled(m_body, u"Message"_s), m_body);

    // Attachments.
    m_fromWorkFolder = named(new QCheckBox(u"指定場所"_s), u"CBox1"_s);
    m_workEntries = named(new QComboBox, u"ComboBox7"_s);
    m_workEntries->setAccessibleName(u"作業フォルダのファイル"_s);
    auto *attachButton = named(new QPushButton(u"▼添付ファイル"_s), u"Button4"_s);
    auto *attachmentsBox = new QGridLayout;
    attachmentsBox->addWidget(attachButton, 0, 0);
    attachmentsBox->addWidget(m_fromWorkFolder, 0, 1);
    attachmentsBox->addWidget(m_workEntries, 0, 2);
    // Qt on Linux names a drop-down by the item it shows; a screen reader takes what the box is for
    // from a label related to it. The check box beside it is its visible caption.
    auto *workEntriesLabel = new QLabel(u"作業フォルダのファイル"_s);
    workEntriesLabel->setBuddy(m_workEntries);
    attachmentsBox->addWidget(workEntriesLabel, 0, 2);
    workEntriesLabel->hide();
    const QStringList captions = {u"添付1"_s, u"添付２"_s, u"添付３"_s};
    for (int i = 0; i < 3; ++i) {
        auto *choose = named(new QPushButton(captions.at(i)), u"TSLabel"_s + QString::number(i + 1));
        choose->setFlat(true);
        choose->setAccessibleName(captions.at(i) + u"のファイルを選ぶ"_s);
        m_attachments[size_t(i)] = named(new QLineEdit, u"TEN"_s + QString::number(i + 1));
        m_attachments[size_t(i)]->setAccessibleName(captions.at(i));
        m_attachments[size_t(i)]->installEventFilter(this);
        attachmentsBox->addWidget(choose, i + 1, 0);
        attachmentsBox->addWidget(m_attachments[size_t(i)], i + 1, 1, 1, 2);
        connect(choose, &QPushButton::clicked, this, [this, i] { guard([&] { chooseAttachment(i); }); });
    }
    message->addRow(attachmentsBox);

    // Recipients and modes.
    m_groups = named(new QComboBox, u"ComboBox2"_s);
    m_teams = named(new QComboBox, u"ComboBox10"_s);
    m_list = named(new QListView, u"ListBox3"_s);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    m_recipients = new ContactListModel(this);
    m_list->setModel(m_recipients);
    m_list->setItemDelegate(new ContactLineDelegate(m_list)); // the address and the marks in a column
    m_single = named(new QRadioButton(u"１件"_s), u"MButton1"_s);
    m_selection = named(new QRadioButton(u"選択"_s), u"MButton3"_s);
    m_continuous = named(new QRadioButton(u"連続"_s), u"MButton2"_s);
    m_noMerge = named(new QCheckBox(u"する"_s), u"CheckBox2"_s);
    m_includeUndeliverable = named(new QCheckBox(u"不達の連絡先にも送る"_s), u"chkIncludeUndeliverable"_s);
    m_includeUndeliverable->setToolTip(u"送信先に拒否されて「不達」と記録された連絡先にも、もう一度送ります。"_s);
    m_status = named(new QListWidget, u"lboxStatus"_s);
    m_send = named(new QPushButton(u"送信　"_s), u"Button5"_s);
    auto *clear = named(new QPushButton(u"クリア"_s), u"AdvGlassButton3"_s);
    auto *save = named(new QPushButton(u"保存"_s), u"AdvGlassButton20"_s);
    auto *print = named(new QPushButton(u"印刷"_s), u"AdvGlassButton19"_s);
    auto *preview = named(new QPushButton(u"プレビュー"_s), u"btnPreview"_s);
    preview->setAccessibleName(u"送信されるメールのプレビュー"_s);
    auto *toSelf = named(new QPushButton(u"自分に送信"_s), u"btnSendToSelf"_s);
    toSelf->setAccessibleName(u"送信されるメールを自分宛てにテスト送信"_s);

    auto *recipients = new QFormLayout;
    recipients->addRow(labelled(m_groups, u"グループ"_s), m_groups);
    recipients->addRow(labelled(m_teams, u"送信チーム"_s), m_teams);
    m_list->setAccessibleName(u"宛先"_s);
    recipients->addRow(m_list);
    auto *modes = new QHBoxLayout;
    for (QRadioButton *mode : {m_single, m_selection, m_continuous})
        modes->addWidget(mode);
    recipients->addRow(modes);
    auto *mergeLabel = new QLabel(u"差込送信"_s);
    mergeLabel->setBuddy(m_noMerge);
    m_noMerge->setAccessibleName(u"差込送信"_s);
    recipients->addRow(mergeLabel, m_noMerge);
    recipients->addRow(m_includeUndeliverable);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {m_send, clear, save, print})
        buttons->addWidget(button);
    recipients->addRow(buttons);
    auto *tryButtons = new QHBoxLayout;
    tryButtons->addWidget(preview);
    tryButtons->addWidget(toSelf);
    recipients->addRow(tryButtons);
    auto *statusLabel = labelled(m_status, u"状況"_s);
    recipients->addRow(statusLabel);
    recipients->addRow(m_status);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(message, 3);
    layout->addLayout(recipients, 2);

    connect(m_groups, &QComboBox::activated, this,
            [this](int index) { guard([&] { chooseGroup(m_groups->itemText(index)); }); });
    connect(m_teams, &QComboBox::activated, this,
            [this](int index) { guard([&] { chooseTeam(m_teams->itemText(index)); }); });
    connect(m_titles, &QComboBox::activated, this,
            [this](int index) { guard([&] { chooseContent(m_titles->itemText(index)); }); });
    connect(m_list, &QListView::clicked, this, [this] { guard([this] { listClicked(); }); });
    // Every mode allows one selected line; the bulk modes start from empty address boxes.
    connect(m_single, &QRadioButton::clicked, this,
            [this] { m_list->setSelectionMode(QAbstractItemView::SingleSelection); });
    for (QRadioButton *bulk : {m_selection, m_continuous}) {
        connect(bulk, &QRadioButton::clicked, this, [this] {
            m_to->clear();
            m_cc->clear();
            m_bcc->clear();
            m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        });
    }
    connect(m_noMerge, &QCheckBox::clicked, this, [this] { setMergeCaption(); });
    connect(m_fromWorkFolder, &QCheckBox::clicked, this, [this] { guard([this] { workFolderChoice(); }); });
    connect(m_send, &QPushButton::clicked, this, [this] { guard([this] { Button5Click(); }); });
    connect(clear, &QPushButton::clicked, this, [this] { clearPage(); });
    connect(preview, &QPushButton::clicked, this, [this] { guard([this] { showPreview(); }); });
    connect(toSelf, &QPushButton::clicked, this, [this] { guard([this] { sendToSelf(); }); });
    connect(save, &QPushButton::clicked, this, [this] { guard([this] { saveContent(); }); });
    connect(print, &QPushButton::clicked, this, [this] {
        if (m_printSendMemo)
            guard([this] { m_printSendMemo(m_subject->text(), SendText::bodyLines(m_body->toPlainText())); });
    });

    setTabOrder(m_to, m_cc);
    setTabOrder(m_cc, m_bcc);
    setTabOrder(m_bcc, m_titles);
    setTabOrder(m_titles, m_subject);
    setTabOrder(m_subject, m_body);
}

void SendPage::guard(const std::function<void()> &action)
{
    if (m_context.dialogs)
        m_context.dialogs->guard(action);
}

void SendPage::throwOnReadError()
{
    if (m_context.data && !m_context.data->lastError().isEmpty())
        throw ActionError(m_context.data->lastError());
}

void SendPage::attachFrame()
{
    auto *frame = qobject_cast<MainWindow *>(window());
    if (!frame || frame == m_frame)
        return;
    m_frame = frame;
    connect(frame, &MainWindow::groupListsRefreshRequested, this, [this] { guard([this] { refreshGroupLists(); }); });
    if (SettingsPage *settings = frame->settingsPage()) {
        connect(settings, &SettingsPage::testMailRequested, this, [this] { guard([this] { sendTestMail(); }); });
        if (!m_signatures) {
            m_signatures = [settings] {
                return Signatures{settings->signatureChoice(), settings->signature1()->toPlainText(),
                                  settings->signature2()->toPlainText()};
            };
        }
    }
}

bool SendPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (QLineEdit *box : m_attachments) {
            if (watched == box) {
                box->clear();
                return true;
            }
        }
    }
    return Page::eventFilter(watched, event);
}

// --- entering, settings

void SendPage::loadSettings(Settings &settings)
{
    attachFrame();
    m_noMerge->setChecked(settings.readBoolean(u"sasi"_s));
    setMergeCaption();
    for (QLineEdit *box : m_attachments)
        box->clear();
    workFolderChoice();
    // Once the window is up: a run that an earlier start left unfinished.
    if (!m_offeredAtStart) {
        m_offeredAtStart = true;
        QMetaObject::invokeMethod(
            this, [this] { guard([this] { offerUnfinishedRun(); }); }, Qt::QueuedConnection);
    }
}

void SendPage::saveSettings(Settings &settings)
{
    settings.writeBoolean(u"sasi"_s, m_noMerge->isChecked());
}

bool SendPage::hasComposedMessage() const
{
    return !m_subject->text().isEmpty() || !m_body->toPlainText().trimmed().isEmpty();
}

std::pair<QString, QString> SendPage::composed() const
{
    return {m_subject->text(), m_body->toPlainText()};
}

bool SendPage::mayClose()
{
    if (m_running || !m_context.dialogs || !hasComposedMessage() || composed() == m_settled)
        return true;
    bool closes = false;
    guard([this, &closes] {
        switch (m_context.dialogs->askSaveChanges()) {
        case Dialogs::Answer::Yes: {
            // Kept where "保存" keeps it: the body of the chosen メッセージNo.
            std::optional<ContentRecord> content;
            if (!m_mailNo.isEmpty() && m_context.data) {
                content = m_context.data->contentByCode(m_mailNo);
                throwOnReadError();
            }
            if (!content) {
                m_context.dialogs->notice(u"メッセージNoが選ばれていないため、メールの内容を保存できません。"
                                          "メッセージNoを選んで保存するか、保存しないで閉じてください。"_s);
                return;
            }
            content->memo1 = m_body->toPlainText();
            if (const DataResult saved = m_context.data->updateContent(*content); !saved.ok)
                throw ActionError(saved.message);
            markSettled();
            closes = true;
            return;
        }
        case Dialogs::Answer::No:
            closes = true;
            return;
        default:
            return;
        }
    });
    return closes;
}

void SendPage::enter()
{
    attachFrame();
    // A message being written stays as it is, with its recipients and mode, when the user comes back.
    const bool keep = hasComposedMessage();
    const QString title = m_titles->currentText();
    if (!keep)
        clearPage();
    Settings &settings = *m_context.settings;
    m_edtFrom = settings.readString(u"FromN"_s);
    m_edtPort = settings.readString(u"PORT"_s);
    m_edtUserID = settings.readString(u"MID"_s);
    m_edtPassword = settings.readString(u"PASS"_s);
    m_edtServer = settings.readString(u"SMTP"_s);
    m_edtReply = settings.readString(u"REPLE"_s);

    m_titles->clear();
    if (m_context.data) {
        QStringList titles;
        for (const ContentTitle &content : m_context.data->contentTitles())
            titles << content.taitol;
        throwOnReadError();
        m_titles->addItems(titles);
    }
    m_titles->setCurrentIndex(-1);
    m_titles->clearEditText();
    if (keep) {
        if (const int index = m_titles->findText(title); index >= 0)
            m_titles->setCurrentIndex(index);
        else
            m_titles->setEditText(title);
        // The same recipients, as the store holds them now.
        if (m_listing && m_context.data)
            listRecipients(*m_listing);
        return;
    }

    m_single->setChecked(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    if (m_context.data)
        listRecipients(Database::Listing{});
}

void SendPage::refreshGroupLists()
{
    const GroupLists lists = GroupLists::fromSettings(*m_context.settings);
    for (auto [box, items] : {std::pair{m_groups, lists.groupItems}, std::pair{m_teams, lists.teamItems}}) {
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(-1);
    }
}

// --- recipients

void SendPage::setRecipients(std::vector<ContactBrief> contacts)
{
    m_listing.reset();
    m_recipients->setContacts(std::move(contacts));
}

// The first page now, the rest as the list is scrolled; a run reads its recipients from the store.
void SendPage::listRecipients(const Database::Listing &listing)
{
    using Kind = Database::Listing::Kind;
    Database &data = *m_context.data;
    if (listing.kind == Kind::Group)
        m_recipients->listGroup(data, listing.group);
    else if (listing.kind == Kind::Team)
        m_recipients->listTeam(data, listing.team);
    else
        m_recipients->listAll(data);
    m_listing = listing;
    if (!m_recipients->readError().isEmpty()) {
        const QString error = m_recipients->readError();
        setRecipients({});
        throw ActionError(error);
    }
}

void SendPage::chooseGroup(const QString &item)
{
    setRecipients({});
    if (m_context.data)
        listRecipients({Database::Listing::Kind::Group, GroupLists::numberOf(item), 0});
    m_continuous->setChecked(true);
}

void SendPage::chooseTeam(const QString &item)
{
    setRecipients({});
    if (const std::optional<int> team = GroupLists::teamNumberOf(item); team && m_context.data)
        listRecipients({Database::Listing::Kind::Team, QString(), *team});
    m_continuous->setChecked(true);
}

std::optional<int> SendPage::selectedRow() const
{
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().row();
}

void SendPage::listClicked()
{
    if (!m_single->isChecked())
        return;
    const std::optional<int> row = selectedRow();
    if (!row)
        return;
    m_to->clear();
    const QString code = m_recipients->codeAt(*row);
    const std::optional<ContactRecord> contact = m_context.data->contactByCode(code);
    throwOnReadError();
    if (!contact)
        return;
    m_lastClicked = contact;
    m_to->setText(contact->mail);
    if (!m_noMerge->isChecked())
        setFirstBodyLine(SendText::singleSalutation(contact->com1, contact->tan1));
}

// Only the first line is replaced: laying out a long body again would hold up the window.
void SendPage::setFirstBodyLine(const QString &line)
{
    QTextCursor cursor(m_body->document()->firstBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(line);
}

void SendPage::setMergeCaption()
{
    m_noMerge->setText(m_noMerge->isChecked() ? u"しない"_s : u"する"_s);
}

// --- composing

void SendPage::chooseContent(const QString &title)
{
    m_groups->setCurrentIndex(-1);
    m_teams->setCurrentIndex(-1);
    m_subject->setText(title);
    const std::optional<ContentRecord> content = m_context.data->contentByTitle(trimBlanks(title));
    throwOnReadError();
    if (!content)
        return;
    const Signatures signatures = m_signatures ? m_signatures() : Signatures{};
    m_body->setPlainText(
        SendText::withSignature(content->memo1, signatures.choice, signatures.signature1, signatures.signature2));
    markSettled();
    m_mailNo = content->ncode;
    if (!m_single->isChecked()) {
        setRecipients({});
        if (!content->kanren1.trimmed().isEmpty()) {
            const QString number = content->kanren1.left(2);
            for (int i = 0; i < m_groups->count(); ++i) {
                if (m_groups->itemText(i).left(2) == number) {
                    m_groups->setCurrentIndex(i);
                    chooseGroup(m_groups->itemText(i));
                    break;
                }
            }
        } else if (!content->kanren2.trimmed().isEmpty()) {
            m_teams->setCurrentIndex(m_teams->findText(content->kanren2));
            chooseTeam(content->kanren2);
        }
    } else if (const QString linked = linkedRecipients(*content); !linked.isEmpty()) {
        // "１件" sends to the one contact chosen; the message's own recipients are a mode away.
        Status(m_status, u"このメッセージは%1に関連付けられています。その全員に送るときは「連続」を選んでから、"
                         "もう一度メッセージNoを選んでください。"_s.arg(linked));
    }
    m_body->setFocus();
    QTextCursor cursor = m_body->textCursor();
    cursor.movePosition(QTextCursor::Start);
    m_body->setTextCursor(cursor);
    m_body->verticalScrollBar()->setValue(0);
}

QString SendPage::linkedRecipients(const ContentRecord &content) const
{
    if (const QString group = content.kanren1.trimmed(); !group.isEmpty()) {
        for (int i = 0; i < m_groups->count(); ++i) {
            if (m_groups->itemText(i).left(2) == group.left(2))
                return u"グループ「%1」"_s.arg(m_groups->itemText(i));
        }
        return u"グループ「%1」"_s.arg(group.left(2));
    }
    if (const QString team = content.kanren2.trimmed(); !team.isEmpty())
        return u"チーム「%1」"_s.arg(team);
    return {};
}

void SendPage::workFolderChoice()
{
    if (m_fromWorkFolder->isChecked()) {
        m_fromWorkFolder->setText(u"選択場所"_s);
        return;
    }
    m_fromWorkFolder->setText(u"指定場所"_s);
    m_workEntries->clear();
    const QString folder = m_context.paths.workFolder();
    m_workEntries->addItems(
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name));
    m_fdir = folder + u'/';
}

void SendPage::chooseAttachment(int box)
{
    QLineEdit *target = m_attachments[size_t(box)];
    if (m_fromWorkFolder->isChecked()) {
        if (!m_workEntries->currentText().isEmpty())
            target->setText(m_fdir + m_workEntries->currentText());
        return;
    }
    const QString chosen =
        m_context.dialogs->chooseOpenFile(u"クリックして選択して下さい。"_s, m_context.paths.desktop, QString());
    if (!chosen.isEmpty())
        target->setText(QDir::toNativeSeparators(chosen));
}

QStringList SendPage::attachments() const
{
    QStringList paths;
    for (QLineEdit *box : m_attachments) {
        if (!box->text().isEmpty())
            paths << box->text();
    }
    return paths;
}

void SendPage::clearPage()
{
    for (QLineEdit *edit : {m_to, m_cc, m_bcc, m_subject})
        edit->clear();
    setRecipients({});
    m_body->clear();
    m_titles->setCurrentIndex(-1);
    m_titles->clearEditText();
    m_status->clear();
    m_groups->setCurrentIndex(-1);
    m_teams->setCurrentIndex(-1);
    for (QLineEdit *box : m_attachments)
        box->clear();
    markSettled();
}

void SendPage::saveContent()
{
    if (!m_context.dialogs->confirm(u"メールの内容を保存します。宜しいですか？"_s, Dialogs::Default::Safe))
        return;
    std::optional<ContentRecord> content = m_context.data->contentByCode(m_mailNo);
    throwOnReadError();
    if (!content)
        return;
    content->memo1 = m_body->toPlainText();
    if (const DataResult saved = m_context.data->updateContent(*content); !saved.ok)
        throw ActionError(saved.message);
    markSettled();
    m_context.dialogs->inform(u"保存しました！！"_s);
}

// --- the run

SendSetup SendPage::setup(const MailServerSettings &server, const QString &senderName) const
{
    SendSetup result;
    result.data = m_context.data->place();
    result.server = server;
    result.senderName = senderName;
    result.pace = readSendPace(*m_context.settings);
    result.includeUndeliverable = m_includeUndeliverable->isChecked();
    return result;
}

QString SendPage::who(const QString &code)
{
    const std::optional<ContactRecord> contact = m_context.data->contactByCode(code);
    return contact ? code + u' ' + trimz(contact->com1) : code;
}

void SendPage::Button5Click()
{
    Settings &settings = *m_context.settings;
    const MailServerSettings server = readMailServerSettings(settings);
    const QString senderName = settings.readString(u"REPLE"_s);
    if (!SendText::MailSettingsComplete(server, senderName) || m_titles->currentText().isEmpty() ||
        m_body->toPlainText().trimmed().isEmpty() || m_subject->text().isEmpty()) {
        m_context.dialogs->notice(SendText::cannotSendText(server, senderName, !m_titles->currentText().isEmpty(),
                                                           !m_subject->text().isEmpty(),
                                                           !m_body->toPlainText().trimmed().isEmpty()));
        return;
    }
    // The one-contact mode sends to the To box; a contact who asked for no more mail is not sent to from there either.
    if (m_single->isChecked() && selectedRow() && m_lastClicked && m_lastClicked->optOut &&
        m_to->text() == m_lastClicked->mail) {
        m_context.dialogs->notice(u"この連絡先は配信停止のため送信しませんでした。"
                                  "送る場合は、連絡先の「配信停止」を外してください。"_s);
        return;
    }
    const auto notice = SendText::advertisingNotice(m_context.data, settings, m_titles->currentText());
    if (!m_context.dialogs->askYesNo(SendText::noticeWarning(notice) + confirmation(), Dialogs::Default::Safe))
        return;

    const bool hiddenComplete = !m_edtFrom.isEmpty() && !m_edtPort.isEmpty() && !m_edtPassword.isEmpty() &&
                                !m_edtServer.isEmpty() && !m_edtReply.isEmpty();
    if (m_single->isChecked() && hiddenComplete && selectedRow()) {
        sendOne(server, senderName);
        return;
    }
    const int count = m_recipients->rowCount();
    if (m_continuous->isChecked() && count > 0) {
        // Every contact of the listing, not only the pages the list has read so far.
        if (m_listing)
            sendBulk(*m_listing, RunKind::Continuous);
        return;
    }
    if (m_selection->isChecked() && count > 0) {
        const std::optional<int> row = selectedRow();
        if (!row) {
            m_context.dialogs->notice(
                u"選択されていません！\n宛先の一覧で送る相手を選んでから、もう一度「送信　」を押してください。"_s);
            return;
        }
        sendBulk({m_recipients->codeAt(*row)}, RunKind::Selection);
        return;
    }
    m_context.dialogs->notice(cannotSend + noRecipient);
}

// What "送信　" is about to do, with the counts from the store (not from the rows the list has read).
QString SendPage::confirmation()
{
    const QString attached = attachments().isEmpty() ? QString() : u"（添付 %1 件）"_s.arg(attachments().size());
    const QString what = u"「%1」を送信します%2。"_s.arg(m_subject->text(), attached);
    const std::optional<int> row = selectedRow();
    if (m_single->isChecked() && row && !m_to->text().isEmpty())
        return u"%1 に"_s.arg(m_to->text()) + what + u"宜しいですか？"_s;
    if (m_selection->isChecked() && row)
        return u"「%1」に"_s.arg(who(m_recipients->codeAt(*row))) + what + u"宜しいですか？"_s;
    if (m_continuous->isChecked() && m_listing && m_context.data && m_recipients->rowCount() > 0) {
        using Kind = Database::Listing::Kind;
        const std::optional<std::vector<ContactBrief>> recipients = m_context.data->listingMarks(*m_listing);
        throwOnReadError();
        if (recipients) {
            // In the order the run gives its reasons.
            const bool includeUndeliverable = m_includeUndeliverable->isChecked();
            int optedOut = 0;
            int undeliverable = 0;
            int undeliverableIncluded = 0;
            int none = 0;
            int bad = 0;
            for (const ContactBrief &recipient : *recipients) {
                if (recipient.optOut)
                    ++optedOut;
                else if (recipient.undeliverable && !includeUndeliverable)
                    ++undeliverable;
                else if (recipient.undeliverable && recipient.mail.isEmpty())
                    ++none;
                else if (recipient.undeliverable && IsValidMailAddress(recipient.mail))
                    ++undeliverableIncluded;
                else if (recipient.mail.isEmpty())
                    ++none;
                else if (!IsValidMailAddress(recipient.mail))
                    ++bad;
            }
            QString whom;
            switch (m_listing->kind) {
            case Kind::Group:
                whom = u"グループ「%1」の"_s.arg(m_groups->currentText());
                break;
            case Kind::Team:
                whom = u"チーム「%1」の"_s.arg(m_teams->currentText());
                break;
            case Kind::NoGroup:
                whom = u"グループのない連絡先の"_s;
                break;
            case Kind::All:
                whom = u"全ての連絡先の"_s;
                break;
            }
            QString text =
                whom + u" %1 件に"_s.arg(int(recipients->size()) - optedOut - undeliverable - none - bad) + what;
            if (optedOut > 0)
                text += u"配信停止のため送信しない宛先: %1 件。"_s.arg(optedOut);
            if (undeliverable > 0)
                text += u"不達のため送信しない宛先: %1 件（送るには「不達の連絡先にも送る」を選んでください）。"_s.arg(
                    undeliverable);
            if (undeliverableIncluded > 0)
                text += u"不達の連絡先 %1 件にも送ります。"_s.arg(undeliverableIncluded);
            if (none > 0)
                text += u"アドレスがないため送信しない宛先: %1 件。"_s.arg(none);
            if (bad > 0)
                text += u"アドレスが正しくないため送信しない宛先: %1 件。"_s.arg(bad);
            return text + u"宜しいですか？"_s;
        }
    }
    return u"間違いありませんか？"_s;
}

void SendPage::sendOne(const MailServerSettings &server, const QString &senderName)
{
    // A message that is not sent must leave no record.
    if (m_to->text().isEmpty()) {
        m_context.dialogs->notice(cannotSend + u"\n「TO」が空です。「TO」にメールアドレスを入力するか、"
                                               "「連 絡 先」でこの連絡先にメールアドレスを入れてください。"_s);
        return;
    }
    const QString code = m_recipients->codeAt(*selectedRow());
    MailMessage message =
        SendText::composeMessage(server, senderName, m_to->text(), m_cc->text(), m_bcc->text(), m_subject->text(),
                                 SendText::bodyLines(m_body->toPlainText()), attachments());
    // Advertising mail carries the sender notice under the signature.
    SendText::addNotice(message,
                        SendText::advertisingNotice(m_context.data, *m_context.settings, m_titles->currentText()));
    OneMailJob::Contact contact{code, m_lastClicked ? m_lastClicked->com1 : QString(),
                                m_lastClicked ? m_lastClicked->tan1 : QString()};
    OneMailJob job(*m_context.mail, setup(server, senderName), message, contact);
    const JobResult result = m_context.runner->run(job, runTitle);
    if (result.ok()) {
        markSettled();
        m_context.dialogs->notice(u"一件送信しました！"_s);
        Status(m_status, u"Completed"_s);
    } else if (job.recordFailed()) {
        m_context.dialogs->notice(u"送信できませんでした。"_s);
    } else if (result.status == JobResult::Status::Busy) {
        m_context.dialogs->notice(result.message);
    } else {
        m_context.dialogs->errorBox(result.message);
    }
}

SendRunRecord SendPage::newRun() const
{
    SendRunRecord run;
    run.started = Clock::now().toString(u"yyyyMMddHHmmss"_s);
    run.host = QSysInfo::machineHostName();
    run.user = Desktop::userName();
    run.title = m_titles->currentText();
    run.subject = m_subject->text();
    run.body = SendText::bodyLines(m_body->toPlainText()).join(u'\n');
    run.cc = m_cc->text();
    run.bcc = m_bcc->text();
    run.attachments = attachments();
    // Advertising mail carries the sender notice under the signature in every copy.
    if (const auto notice = SendText::advertisingNotice(m_context.data, *m_context.settings, run.title)) {
        run.body = notice->appendedTo(SendText::bodyLines(m_body->toPlainText())).join(u'\n');
        run.listUnsubscribe = notice->listUnsubscribe();
    }
    return run;
}

std::unique_ptr<BulkSendJob> SendPage::bulkJob(const std::function<std::unique_ptr<BulkSendJob>(SendSetup)> &make)
{
    Settings &settings = *m_context.settings;
    return make(setup(readMailServerSettings(settings), settings.readString(u"REPLE"_s)));
}

void SendPage::sendBulk(const QStringList &codes, RunKind kind)
{
    const SendRunRecord run = newRun();
    runBulk(bulkJob([&](SendSetup setup) {
                return std::make_unique<BulkSendJob>(*m_context.mail, std::move(setup), run, codes);
            }),
            kind);
}

void SendPage::sendBulk(const Database::Listing &listing, RunKind kind)
{
    const SendRunRecord run = newRun();
    runBulk(bulkJob([&](SendSetup setup) {
                return std::make_unique<BulkSendJob>(*m_context.mail, std::move(setup), run, listing);
            }),
            kind);
}

// One loop for a run and each "残りを送信" that follows, until the user declines or nothing is left.
void SendPage::runBulk(std::unique_ptr<BulkSendJob> job, RunKind kind)
{
    // The status list lets events through; the offer of an unfinished run must not start inside this one.
    m_running = true;
    // The run's journal holds the message; the salutation it leaves in the body is the run's, not an edit.
    const auto done = qScopeGuard([this] {
        m_running = false;
        markSettled();
    });
    markSettled();
    while (job) {
        const JobResult result = m_context.runner->run(*job, runTitle);
        const qint64 next = afterRun(*job, result, kind);
        job.reset();
        if (next != 0) {
            job = bulkJob([&](SendSetup setup) {
                return std::make_unique<BulkSendJob>(*m_context.mail, std::move(setup), next);
            });
        }
    }
}

qint64 SendPage::afterRun(const BulkSendJob &job, const JobResult &result, RunKind kind)
{
    if (result.status == JobResult::Status::Busy) {
        m_context.dialogs->notice(result.message);
        return 0;
    }
    if (job.runId() == 0) { // not even stored
        m_context.dialogs->errorBox(result.message);
        return 0;
    }
    const qint64 runId = job.runId();
    for (const SkippedRecipient &skipped : job.skipped())
        Status(m_status, skipped.statusLine());
    for (const RefusedRecipient &refused : job.refused())
        Status(m_status, refused.statusLine());
    if (!job.lastSalutation().isEmpty()) {
        setFirstBodyLine(job.lastSalutation());
        m_to->setText(job.lastAddress());
    }
    const SendRunCounts &counts = job.counts();
    switch (result.status) {
    case JobResult::Status::Done:
        if (counts.waiting == 0 && counts.undecided == 0) {
            if (counts.allSent()) {
                m_context.dialogs->notice(kind == RunKind::Continuous ? u"全てを送信しました！\n"_s + counts.text()
                                                                      : u"選択されたアドレスに送信しました！"_s);
            } else {
                m_context.dialogs->notice(
                    u"送信が終わりましたが、送信できなかった宛先があります。状況欄で確認してください。\n"_s +
                    counts.text());
            }
            Status(m_status, u"Completed"_s);
            return 0;
        }
        return offerRest(runId, u"送信が終わりましたが、送信できなかった宛先があります。\n"_s, kind) ? runId : 0;
    case JobResult::Status::Cancelled:
        return offerRest(runId, u"送信を中止しました。\n"_s, kind) ? runId : 0;
    default:
        Status(m_status, u"中止: "_s + result.message.section(u'\n', 0, 0));
        m_context.dialogs->errorBox(result.message + u"\n"_s + counts.text());
        return offerRest(runId, QString(), kind) ? runId : 0;
    }
}

bool SendPage::offerRest(qint64 runId, const QString &lead, RunKind, bool atStart)
{
    Database &data = *m_context.data;
    const std::vector<SendJournalEntry> unknown = data.recipientsInState(runId, stateName(SendJournalEntry::Sending));
    throwOnReadError();
    const auto count = [&](const char *name) {
        return std::max(0, data.countRecipientsInState(runId, stateName(name)));
    };
    const int waiting = count(SendJournalEntry::ToSend) + count(SendJournalEntry::Failed);
    const int sent = count(SendJournalEntry::Sent);
    const int failed = count(SendJournalEntry::Failed) + count(SendJournalEntry::Refused);
    throwOnReadError();
    for (const SendJournalEntry &entry : unknown)
        Status(m_status, u"送信したか不明です: "_s + who(entry.code));
    // Nothing left, or (in this start) nothing sent or tried yet: pressing "送信　" again starts afresh.
    if ((waiting == 0 && unknown.empty()) || (!atStart && sent == 0 && failed == 0 && unknown.empty())) {
        data.closeSendRun(runId);
        return false;
    }
    QString text = lead + u"送信済み %1 件、未送信 %2 件"_s.arg(sent).arg(waiting);
    if (!unknown.empty())
        text += u"、送信したか不明 %1 件"_s.arg(unknown.size());
    text += u"。\n残りを送信しますか？"_s;
    if (!m_context.dialogs->askYesNo(text, Dialogs::Default::Safe)) {
        data.closeSendRun(runId);
        return false;
    }
    if (!unknown.empty()) {
        const bool again = m_context.dialogs->askYesNo(
            u"送信中に接続が切れたか終了したため、届いたか分からない宛先が %1 件あります（状況欄の一覧）。"
            "これらの宛先にも送信しますか？\n「いいえ」を選ぶと、これらの宛先には送信しません。"_s.arg(unknown.size()),
            Dialogs::Default::Safe);
        const DataResult moved =
            again
                ? data.moveRecipients(runId, stateName(SendJournalEntry::Sending), stateName(SendJournalEntry::ToSend))
                : data.moveRecipients(runId, stateName(SendJournalEntry::Sending), stateName(SendJournalEntry::Unknown),
                                      u"送信したか不明なため送信しませんでした"_s);
        if (!moved.ok)
            throw ActionError(moved.message);
    }
    // Not accepted (a temporary failure, or the run stopped before it), so sending again cannot send it
    // twice. Refused recipients stay refused: the same message would be refused again.
    if (const DataResult moved =
            data.moveRecipients(runId, stateName(SendJournalEntry::Failed), stateName(SendJournalEntry::ToSend));
        !moved.ok)
        throw ActionError(moved.message);
    return true;
}

void SendPage::offerUnfinishedRun()
{
    // A run under way is not unfinished; another computer's or user's runs are theirs to continue.
    if (m_running || !m_context.data || !m_context.data->isOpen() || !m_context.runner || m_context.runner->isBusy())
        return;
    const std::optional<SendRunRecord> run =
        m_context.data->unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName());
    throwOnReadError();
    if (!run)
        return;
    if (offerRest(run->id, u"前回の送信（件名「%1」）は途中で終わっています。\n"_s.arg(run->subject),
                  RunKind::Continuous, true)) {
        const qint64 id = run->id;
        runBulk(bulkJob([&](SendSetup setup) {
                    return std::make_unique<BulkSendJob>(*m_context.mail, std::move(setup), id);
                }),
                RunKind::Continuous);
    }
}

// The message one recipient will get: in the one-contact mode the boxes as they stand; in the bulk
// modes the selected line's contact, else the first listed contact with a usable address, with the
// run's salutation line.
std::optional<MailMessage> SendPage::personalisedMessage(const MailServerSettings &server, const QString &senderName)
{
    const QStringList body = SendText::bodyLines(m_body->toPlainText());
    if (m_single->isChecked()) {
        if (m_to->text().isEmpty())
            return std::nullopt;
        return SendText::composeMessage(server, senderName, m_to->text(), m_cc->text(), m_bcc->text(),
                                        m_subject->text(), body, attachments());
    }
    std::optional<ContactRecord> contact;
    const auto usable = [](const std::optional<ContactRecord> &found) {
        return found && IsValidMailAddress(found->mail);
    };
    if (const std::optional<int> row = selectedRow()) {
        contact = m_context.data->contactByCode(m_recipients->codeAt(*row));
        throwOnReadError();
    } else {
        for (int row = 0; row < m_recipients->rowCount() && !usable(contact); ++row) {
            contact = m_context.data->contactByCode(m_recipients->codeAt(row));
            throwOnReadError();
        }
    }
    if (!usable(contact))
        return std::nullopt;
    return SendText::composeMessage(
        server, senderName, contact->mail, m_cc->text(), m_bcc->text(), m_subject->text(),
        SendText::withFirstLine(body, SendText::bulkSalutation(contact->com1, contact->tan1)), attachments());
}

void SendPage::showPreview()
{
    Settings &settings = *m_context.settings;
    std::optional<MailMessage> message =
        personalisedMessage(readMailServerSettings(settings), settings.readString(u"REPLE"_s));
    if (!message) {
        m_context.dialogs->notice(u"プレビューする宛先がありません。宛先の一覧から連絡先を選んでください。"_s);
        return;
    }
    SendText::addNotice(*message, SendText::advertisingNotice(m_context.data, settings, m_titles->currentText()));
    m_context.dialogs->inform(SendText::previewText(*message));
}

// The personalised message to the sender's own address, its subject marked as a test; no history.
void SendPage::sendToSelf()
{
    Settings &settings = *m_context.settings;
    const MailServerSettings server = readMailServerSettings(settings);
    const QString senderName = settings.readString(u"REPLE"_s);
    std::optional<MailMessage> message = personalisedMessage(server, senderName);
    if (!message) {
        m_context.dialogs->notice(u"テスト送信する宛先がありません。宛先の一覧から連絡先を選んでください。"_s);
        return;
    }
    SendText::addNotice(*message, SendText::advertisingNotice(m_context.data, settings, m_titles->currentText()));
    if (server.fromAddress.isEmpty()) {
        m_context.dialogs->notice(SendText::cannotSendText(server, senderName));
        return;
    }
    message->to = server.fromAddress;
    message->cc.clear();
    message->bcc.clear();
    message->subject = u"【テスト】"_s + message->subject;
    if (sendTest(server, senderName, *message))
        m_context.dialogs->inform(u"%1 にテスト送信しました。通常のメーラーで確認下さい！！"_s.arg(server.fromAddress));
}

void SendPage::sendTestMail()
{
    if (!m_context.dialogs->confirm(u"メールを自分宛にテスト送信します。宜しいですか？"_s, Dialogs::Default::Safe))
        return;
    Settings &settings = *m_context.settings;
    const MailServerSettings server = readMailServerSettings(settings);
    const QString senderName = settings.readString(u"REPLE"_s);
    m_to->setText(server.fromAddress);
    m_subject->setText(u"テストメールです。"_s);
    m_titles->setEditText(u"テストメール"_s);
    m_body->setPlainText(u"このメールが届いたという事は、送信可能という事です。"_s);
    m_single->setChecked(true);
    const MailMessage message =
        SendText::composeMessage(server, senderName, m_to->text(), m_cc->text(), m_bcc->text(), m_subject->text(),
                                 SendText::bodyLines(m_body->toPlainText()), attachments());
    if (sendTest(server, senderName, message))
        m_context.dialogs->inform(u"通常のメーラーで確認下さい！！"_s);
}

// A test message goes out like one mail of a run but leaves nothing in history; failures are shown here.
bool SendPage::sendTest(const MailServerSettings &server, const QString &senderName, const MailMessage &message)
{
    OneMailJob job(*m_context.mail, setup(server, senderName), message, std::nullopt);
    const JobResult result = m_context.runner->run(job, runTitle);
    if (result.status == JobResult::Status::Busy) {
        m_context.dialogs->notice(result.message);
        return false;
    }
    if (!result.ok()) {
        m_context.dialogs->errorBox(result.message);
        return false;
    }
    return true;
}
