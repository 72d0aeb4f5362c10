/*
 * The send page composes one message (TO, CC, BCC, メッセージNo, subject, body, attachments) and sends
 * it in one of three modes. 「１件」 sends the TO box as it stands through a OneMailJob. 「選択」 and 「連続」
 * build a SendRunRecord with newRun and hand it to BulkSendFlow with one code or a whole listing.
 * m_settled, set through markSettled, holds the subject and body last loaded, saved or sent, so
 * mayClose can tell unsaved edits. m_lastClicked, the contact last clicked in 「１件」, feeds merging,
 * the confirmation and the opt-out check. Handlers from signals run through guard, and many steps
 * throw ActionError on a store error.
 */
#include "SendPage.h"
#include "AddressBookStore.h"
#include "MessageStore.h"

#include "ActionError.h"
#include "BulkSendFlow.h"
#include "ContactListModel.h"
#include "Database.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "JobRunner.h"
#include "MailAddress.h"
#include "MailSettings.h"
#include "MainWindow.h"
#include "MergeFieldWidget.h"
#include "SendAttachmentsWidget.h"
#include "SendConfirmation.h"
#include "SendPreviewDialog.h"
#include "SendRecipientsWidget.h"
#include "SendRepeats.h"
#include "SendText.h"
#include "Settings.h"
#include "SettingsPage.h"
#include "StatusList.h"
#include "TextHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSysInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

#include "Clock.h"

using namespace Qt::StringLiterals;

namespace {

// The opening line of every "cannot send" notice; the texts appended to it start with "\n", so
// each notice reads as two lines.
const QString cannotSend = u"送信出来ません！！"_s;
const QString noRecipient = u"\n宛先がありません。「１件」では宛先の一覧から連絡先を選び、「連続」・「選択」では"
                            "宛先のあるグループかチームを選んでください。"_s;
// The title passed to the job runner for the one-contact send and the test sends.
const QString runTitle = u"メール送信"_s;

// Sets the object name and returns the same pointer, so creating, naming and assigning a widget
// fit in one expression.
template <typename T> T *named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace

// buildPage must run before the flow is made: the flow is handed m_statusList, which stays null
// until buildPage creates it.
SendPage::SendPage(const AppContext &context, QWidget *parent) : Page(parent), m_context(context)
{
    setObjectName(u"AdvOfficePager3"_s);
    buildPage();
    BulkSendFlow::Hooks hooks;
    // The sender name (REPLE) and the server settings are read each time the hook is called, not
    // once here, so later changes to the settings reach the next run.
    hooks.setup = [this] {
        Settings &settings = *m_context.settings;
        return setup(readMailServerSettings(settings), settings.readString(u"REPLE"_s));
    };
    // The flow calls back into the page so that a message it has sent counts as settled for
    // mayClose.
    hooks.settle = [this] { markSettled(); };
    m_runs = std::make_unique<BulkSendFlow>(m_context, m_statusList, std::move(hooks));
}

SendPage::~SendPage() = default;

void SendPage::buildPage()
{
    // Returns only the label. The field is added to the form separately, and it gets the label's
    // text as its accessible name.
    auto labelled = [](QWidget *field, const QString &text) {
        auto *label = new QLabel(text);
        label->setBuddy(field);
        field->setAccessibleName(text);
        return label;
    };

    m_toEdit = named(new QLineEdit, u"edtTo"_s);
    m_ccEdit = named(new QLineEdit, u"edtCC"_s);
    m_bccEdit = named(new QLineEdit, u"edtBCC"_s);
    m_subjectEdit = named(new QLineEdit, u"edtSubject"_s);
    for (QLineEdit *edit : {m_toEdit, m_ccEdit, m_bccEdit, m_subjectEdit})
        EnterKeyFilter::attach(edit);
    m_contentTitleBox = named(new QComboBox, u"ComboBox1"_s);
    // Editable so a title can be typed. NoInsert keeps typed text out of the item list, so the
    // list holds only the titles enter() reads from the store.
    m_contentTitleBox->setEditable(true);
    m_contentTitleBox->setInsertPolicy(QComboBox::NoInsert);
    m_bodyEdit = named(new QPlainTextEdit, u"memBody"_s);

    auto *message = new QFormLayout;
    message->addRow(labelled(m_toEdit, u"TO"_s), m_toEdit);
    message->addRow(labelled(m_ccEdit, u"CC"_s), m_ccEdit);
    message->addRow(labelled(m_bccEdit, u"BCC"_s), m_bccEdit);
    message->addRow(labelled(m_contentTitleBox, u"メッセージNo"_s), m_contentTitleBox);
    message->addRow(labelled(m_subjectEdit, u"Subject"_s), m_subjectEdit);
    message->addRow(labelled(m_bodyEdit, u"Message"_s), m_bodyEdit);
    m_mergeBox = new MergeFieldWidget(m_bodyEdit, m_subjectEdit);
    message->addRow(m_mergeBox);

    m_attachmentsBox = new SendAttachmentsWidget(m_context);
    message->addRow(m_attachmentsBox);

    // Recipients and modes.
    m_recipientsBox = new SendRecipientsWidget(m_context);
    m_singleModeRadio = named(new QRadioButton(u"１件"_s), u"MButton1"_s);
    m_selectionModeRadio = named(new QRadioButton(u"選択"_s), u"MButton3"_s);
    m_continuousModeRadio = named(new QRadioButton(u"連続"_s), u"MButton2"_s);
    m_noMergeCheck = named(new QCheckBox(u"する"_s), u"CheckBox2"_s);
    m_includeUndeliverableCheck = named(new QCheckBox(u"不達の連絡先にも送る"_s), u"chkIncludeUndeliverable"_s);
    m_includeUndeliverableCheck->setToolTip(u"送信先に拒否されて「不達」と記録された連絡先にも、もう一度送ります。"_s);
    m_statusList = named(new QListWidget, u"lboxStatus"_s);
    m_sendButton = named(new QPushButton(u"送信　"_s), u"Button5"_s);
    auto *clear = named(new QPushButton(u"クリア"_s), u"AdvGlassButton3"_s);
    auto *save = named(new QPushButton(u"保存"_s), u"AdvGlassButton20"_s);
    auto *print = named(new QPushButton(u"印刷"_s), u"AdvGlassButton19"_s);
    auto *preview = named(new QPushButton(u"プレビュー"_s), u"btnPreview"_s);
    preview->setAccessibleName(u"送信されるメールのプレビュー"_s);
    auto *toSelf = named(new QPushButton(u"自分に送信"_s), u"btnSendToSelf"_s);
    toSelf->setAccessibleName(u"送信されるメールを自分宛てにテスト送信"_s);

    auto *recipients = new QFormLayout;
    recipients->addRow(m_recipientsBox);
    auto *modes = new QHBoxLayout;
    for (QRadioButton *mode : {m_singleModeRadio, m_selectionModeRadio, m_continuousModeRadio})
        modes->addWidget(mode);
    recipients->addRow(modes);
    m_linkedLabel = named(new QLabel, u"lblLinkedRecipients"_s);
    m_linkedLabel->setWordWrap(true);
    m_linkedLabel->hide();
    recipients->addRow(m_linkedLabel);
    auto *mergeLabel = new QLabel(u"差込送信"_s);
    mergeLabel->setBuddy(m_noMergeCheck);
    m_noMergeCheck->setAccessibleName(u"差込送信"_s);
    recipients->addRow(mergeLabel, m_noMergeCheck);
    m_noPersonBox = named(new QComboBox, u"cmbNoPerson"_s);
    m_noPersonBox->addItems(MergeFields::noPersonItems());
    m_noPersonBox->setToolTip(
        u"担当者が空の宛先で、差込項目 {敬称} をどうするかを選びます（担当者がいれば「様」）。"_s);
    recipients->addRow(labelled(m_noPersonBox, u"担当者が空の宛先の{敬称}"_s), m_noPersonBox);
    recipients->addRow(m_includeUndeliverableCheck);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {m_sendButton, clear, save, print})
        buttons->addWidget(button);
    recipients->addRow(buttons);
    auto *tryButtons = new QHBoxLayout;
    tryButtons->addWidget(preview);
    tryButtons->addWidget(toSelf);
    recipients->addRow(tryButtons);
    // Hidden until refreshPendingRun finds an unfinished run. Its two buttons act on that run
    // through the flow.
    m_pendingRunBox = named(new QWidget, u"pendingRunBox"_s);
    m_pendingRunLabel = named(new QLabel, u"lblPendingRun"_s);
    auto *sendRest = named(new QPushButton(u"残りを送信"_s), u"btnSendRest"_s);
    sendRest->setAccessibleName(u"前回の送信の残りを送信"_s);
    auto *abandonRest = named(new QPushButton(u"打ち切る"_s), u"btnAbandonRest"_s);
    abandonRest->setAccessibleName(u"前回の送信の残りを打ち切る"_s);
    auto *pending = new QHBoxLayout(m_pendingRunBox);
    pending->setContentsMargins(0, 0, 0, 0);
    pending->addWidget(m_pendingRunLabel, 1);
    pending->addWidget(sendRest);
    pending->addWidget(abandonRest);
    m_pendingRunBox->hide();
    recipients->addRow(m_pendingRunBox);
    auto *statusLabel = labelled(m_statusList, u"状況"_s);
    recipients->addRow(statusLabel);
    recipients->addRow(m_statusList);

    auto *layout = new QHBoxLayout(this);
    // The message side gets three parts of the width and the recipients side two.
    layout->addLayout(message, 3);
    layout->addLayout(recipients, 2);

    // A listing is sent by the 「連続」 mode, so choosing one switches to it, and the note about a
    // message's linked recipients no longer applies.
    connect(m_recipientsBox, &SendRecipientsWidget::listingChosen, this, [this] {
        m_continuousModeRadio->setChecked(true);
        m_linkedLabel->hide();
    });
    // activated fires only when the user picks an item. The setCurrentIndex calls in enter() and
    // clearPage() therefore never reload a content's body over the one being written.
    connect(m_contentTitleBox, &QComboBox::activated, this,
            [this](int index) { guard([&] { chooseContent(m_contentTitleBox->itemText(index)); }); });
    connect(m_recipientsBox->view(), &QListView::clicked, this, [this] { guard([this] { listClicked(); }); });
    // Every mode allows one selected line; the bulk modes start from empty address boxes.
    connect(m_singleModeRadio, &QRadioButton::clicked, this,
            [this] { m_recipientsBox->view()->setSelectionMode(QAbstractItemView::SingleSelection); });
    // Switching to a bulk mode empties TO, CC and BCC. Values left from a one-contact send would
    // otherwise be stored with the run by newRun (CC, BCC).
    for (QRadioButton *bulk : {m_selectionModeRadio, m_continuousModeRadio}) {
        connect(bulk, &QRadioButton::clicked, this, [this] {
            m_toEdit->clear();
            m_ccEdit->clear();
            m_bccEdit->clear();
            m_recipientsBox->view()->setSelectionMode(QAbstractItemView::SingleSelection);
        });
    }
    // The check's own caption shows the state: 「する」 when unchecked, 「しない」 when checked.
    connect(m_noMergeCheck, &QCheckBox::clicked, this, [this] {
        setMergeCaption();
        m_mergeBox->refreshNote();
    });
    // toggled fires for the button turned off as well as the one turned on, so the note can be
    // refreshed twice per switch. Both refreshes read the same final state.
    for (QRadioButton *mode : {m_singleModeRadio, m_selectionModeRadio, m_continuousModeRadio})
        connect(mode, &QRadioButton::toggled, this, [this] { m_mergeBox->refreshNote(); });
    m_mergeBox->setNoteSource([this] { return mergeNote(); });
    connect(m_sendButton, &QPushButton::clicked, this, [this] { guard([this] { sendByMode(); }); });
    connect(clear, &QPushButton::clicked, this, [this] { clearPage(); });
    // After the flow has sent or dropped the rest, afterRuns hides or updates the bar showing the
    // unfinished run.
    connect(sendRest, &QPushButton::clicked, this, [this] {
        guard([this] {
            m_runs->sendPending();
            afterRuns();
        });
    });
    connect(abandonRest, &QPushButton::clicked, this, [this] {
        guard([this] {
            m_runs->abandonPending();
            afterRuns();
        });
    });
    connect(preview, &QPushButton::clicked, this, [this] { guard([this] { showPreview(); }); });
    connect(toSelf, &QPushButton::clicked, this, [this] { guard([this] { sendToSelf(); }); });
    connect(save, &QPushButton::clicked, this, [this] { guard([this] { saveContent(); }); });
    // Printing does nothing until a memo printer has been set on the page.
    connect(print, &QPushButton::clicked, this, [this] {
        if (m_printSendMemo)
            guard([this] {
                const auto [subject, body] = memoText();
                m_printSendMemo(subject, body);
            });
    });

    // The tab order follows the form from TO down to the body, whatever order the widgets were
    // created in.
    setTabOrder(m_toEdit, m_ccEdit);
    setTabOrder(m_ccEdit, m_bccEdit);
    setTabOrder(m_bccEdit, m_contentTitleBox);
    setTabOrder(m_contentTitleBox, m_subjectEdit);
    setTabOrder(m_subjectEdit, m_bodyEdit);
}

// With no dialogs in the context, the action is not run at all.
void SendPage::guard(const std::function<void()> &action)
{
    if (m_context.dialogs)
        m_context.dialogs->guard(action);
}

// Reads return an empty optional both when nothing is found and when the store fails. This is
// called right after a read to tell the two apart: a non-empty lastError becomes an ActionError.
void SendPage::throwOnReadError()
{
    if (m_context.data && !m_context.data->lastError().isEmpty())
        throw ActionError(m_context.data->lastError());
}

// window() is a MainWindow only once the page is placed in it, so this runs from loadSettings and
// enter rather than the constructor. Comparing with m_frame keeps the signals from being connected
// twice to the same window.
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
            // Set only once. Each call reads the settings page's widgets, so the signatures are
            // those in the boxes at the moment a content is chosen.
            m_signatures = [settings] {
                return Signatures{settings->signatureChoice(), settings->signature1()->toPlainText(),
                                  settings->signature2()->toPlainText()};
            };
        }
    }
}

// --- entering, settings

void SendPage::loadSettings(Settings &settings)
{
    attachFrame();
    // "sasi" holds the merge check, checked meaning 差込送信「しない」, as setMergeCaption shows.
    m_noMergeCheck->setChecked(settings.readBoolean(u"sasi"_s));
    setMergeCaption();
    m_noPersonBox->setCurrentIndex(int(MergeFields::readNoPerson(settings)));
    m_mergeBox->refreshNote();
    m_attachmentsBox->clear();
    m_attachmentsBox->showWorkFolderChoice();
    // Once the window is up: a run that an earlier start left unfinished.
    if (!m_offeredAtStart) {
        m_offeredAtStart = true;
        QMetaObject::invokeMethod(
            this, [this] { guard([this] { offerUnfinishedRun(); }); }, Qt::QueuedConnection);
    }
}

void SendPage::saveSettings(Settings &settings)
{
    settings.writeBoolean(u"sasi"_s, m_noMergeCheck->isChecked());
    MergeFields::writeNoPerson(settings, noPerson());
}

// A subject counts even if it is only blanks. A body counts only with some non-blank text.
bool SendPage::hasComposedMessage() const
{
    return !m_subjectEdit->text().isEmpty() || !m_bodyEdit->toPlainText().trimmed().isEmpty();
}

std::pair<QString, QString> SendPage::composed() const
{
    return {m_subjectEdit->text(), m_bodyEdit->toPlainText()};
}

// It closes without asking while a run is going, without dialogs, with nothing composed, or when
// subject and body equal m_settled. Otherwise "Yes" saves the body to the chosen content and
// closes, "No" closes, and any other answer keeps the page open.
bool SendPage::mayClose()
{
    if (m_runs->running() || !m_context.dialogs || !hasComposedMessage() || composed() == m_settled)
        return true;
    bool closes = false;
    guard([this, &closes] {
        switch (m_context.dialogs->askSaveChanges()) {
        case Dialogs::Answer::Yes: {
            // Kept where "保存" keeps it: the body of the chosen メッセージNo.
            std::optional<ContentRecord> content;
            if (!m_contentCode.isEmpty() && m_context.data) {
                content = messages().contentByCode(m_contentCode);
                throwOnReadError();
            }
            // With no メッセージNo there is nowhere to save, so the page stays open (closes is still
            // false) and the user decides again.
            if (!content) {
                m_context.dialogs->notice(u"メッセージNoが選ばれていないため、メールの内容を保存できません。"
                                          "メッセージNoを選んで保存するか、保存しないで閉じてください。"_s);
                return;
            }
            // Only the body is stored in the content; the subject is not saved.
            content->memo1 = m_bodyEdit->toPlainText();
            if (const DataResult saved = messages().updateContent(*content); !saved.ok)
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

// keep and title are taken before clearPage and before the combo box is refilled, since both empty
// the boxes they come from.
void SendPage::enter()
{
    attachFrame();
    refreshPendingRun();
    // A message being written stays as it is, with its recipients and mode, when the user comes back.
    const bool keep = hasComposedMessage();
    const QString title = m_contentTitleBox->currentText();
    if (!keep)
        clearPage();
    Settings &settings = *m_context.settings;
    // A snapshot of the mail settings as they stood on entry. sendByMode uses it to decide whether
    // the one-contact mode may send.
    m_fromOnEntry = settings.readString(u"FromN"_s);
    m_portOnEntry = settings.readString(u"PORT"_s);
    m_userIdOnEntry = settings.readString(u"MID"_s);
    m_passwordOnEntry = settings.readString(u"PASS"_s);
    m_serverOnEntry = settings.readString(u"SMTP"_s);
    m_replyOnEntry = settings.readString(u"REPLE"_s);

    // The list is refilled from the store on each entry, so titles added elsewhere appear.
    m_contentTitleBox->clear();
    if (m_context.data) {
        QStringList titles;
        for (const ContentTitle &content : messages().contentTitles())
            titles << content.taitol;
        throwOnReadError();
        m_contentTitleBox->addItems(titles);
    }
    m_contentTitleBox->setCurrentIndex(-1);
    m_contentTitleBox->clearEditText();
    if (keep) {
        // A stored title is selected again. A title not stored is put back as typed text. Neither
        // path emits activated, so the body stays as written.
        if (const int index = m_contentTitleBox->findText(title); index >= 0)
            m_contentTitleBox->setCurrentIndex(index);
        else
            m_contentTitleBox->setEditText(title);
        // The same recipients, as the store holds them now.
        if (m_recipientsBox->listing() && m_context.data)
            m_recipientsBox->list(*m_recipientsBox->listing());
        return;
    }

    // A fresh page starts in the one-contact mode with an unfiltered listing.
    m_singleModeRadio->setChecked(true);
    m_recipientsBox->view()->setSelectionMode(QAbstractItemView::SingleSelection);
    if (m_context.data)
        m_recipientsBox->list(ContactListing{});
}

ContactListModel *SendPage::recipientList() const
{
    return m_recipientsBox->model();
}

void SendPage::refreshGroupLists()
{
    m_recipientsBox->refreshGroupLists();
}

// --- recipients

void SendPage::listClicked()
{
    // A click fills TO only in 「１件」; the bulk modes send to the store's contacts, not to the
    // boxes.
    if (!m_singleModeRadio->isChecked())
        return;
    const std::optional<int> row = m_recipientsBox->selectedRow();
    if (!row)
        return;
    // TO is emptied before the contact is read, so a code no longer in the store leaves TO empty
    // rather than holding the previous address.
    m_toEdit->clear();
    const QString code = m_recipientsBox->model()->codeAt(*row);
    const std::optional<ContactRecord> contact = addressBook().contactByCode(code);
    throwOnReadError();
    if (!contact)
        return;
    // Kept for merging, the confirmation text and the opt-out check in sendByMode.
    m_lastClicked = contact;
    m_toEdit->setText(contact->mail);
    // A body with merge fields is sent as written: its first line is never replaced.
    if (!m_noMergeCheck->isChecked() && MergeFields::replacesFirstLine(m_bodyEdit->toPlainText()))
        setFirstBodyLine(SendText::singleSalutation(contact->com1, contact->tan1));
}

// Only the first line is replaced: laying out a long body again would hold up the window.
void SendPage::setFirstBodyLine(const QString &line)
{
    // The cursor selects from the start of the first block to its end, and insertText replaces
    // that selection. An empty document has one empty block, so the line is simply inserted.
    QTextCursor cursor(m_bodyEdit->document()->firstBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(line);
}

// Checked means the merge is off, so the caption reads 「しない」.
void SendPage::setMergeCaption()
{
    m_noMergeCheck->setText(m_noMergeCheck->isChecked() ? u"しない"_s : u"する"_s);
}

// --- composing

const QString &SendPage::workFolderPrefix() const
{
    return m_attachmentsBox->workFolderPrefix();
}

// The subject is set to the title as chosen. The content is looked up by the trimmed title, and
// when none is found the body and m_contentCode stay as they were.
void SendPage::chooseContent(const QString &title)
{
    m_linkedLabel->hide();
    m_recipientsBox->clearChoice();
    m_subjectEdit->setText(title);
    const std::optional<ContentRecord> content = messages().contentByTitle(trimBlanks(title));
    throwOnReadError();
    if (!content)
        return;
    const Signatures signatures = m_signatures ? m_signatures() : Signatures{};
    m_bodyEdit->setPlainText(
        SendText::withSignature(content->memo1, signatures.choice, signatures.signature1, signatures.signature2));
    // Settled right after the body is loaded, so a content just chosen and not yet edited asks
    // nothing on close.
    markSettled();
    // The code that saveContent and mayClose save the body under.
    m_contentCode = content->ncode;
    // In the bulk modes the message's linked recipients are chosen at once. In 「１件」 the page only
    // says that such recipients exist.
    if (!m_singleModeRadio->isChecked()) {
        m_recipientsBox->chooseLinked(*content);
    } else if (const QString linked = m_recipientsBox->linkedName(*content); !linked.isEmpty()) {
        // "１件" sends to the one contact chosen; the message's own recipients are a mode away, said
        // beside the modes where it stays in view.
        const QString text = u"このメッセージは%1に関連付けられています。その全員に送るときは「連続」を選んでから、"
                             "もう一度メッセージNoを選んでください。"_s.arg(linked);
        m_linkedLabel->setText(text);
        m_linkedLabel->show();
        addStatusLine(m_statusList, text);
    }
    // Focus, cursor and scroll go to the top so the salutation line is in view after a long body
    // is loaded.
    m_bodyEdit->setFocus();
    QTextCursor cursor = m_bodyEdit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    m_bodyEdit->setTextCursor(cursor);
    m_bodyEdit->verticalScrollBar()->setValue(0);
}

void SendPage::clearPage()
{
    for (QLineEdit *edit : {m_toEdit, m_ccEdit, m_bccEdit, m_subjectEdit})
        edit->clear();
    m_recipientsBox->clear();
    m_bodyEdit->clear();
    m_contentTitleBox->setCurrentIndex(-1);
    m_contentTitleBox->clearEditText();
    m_statusList->clear();
    m_linkedLabel->hide();
    m_recipientsBox->clearChoice();
    m_attachmentsBox->clear();
    // An emptied page counts as settled: closing it asks nothing.
    markSettled();
}

void SendPage::saveContent()
{
    if (!m_context.dialogs->confirm(u"メールの内容を保存します。宜しいですか？"_s, Dialogs::Default::Safe))
        return;
    // When no content has the current code (none chosen, or it was removed), nothing is saved and
    // no message is shown.
    std::optional<ContentRecord> content = messages().contentByCode(m_contentCode);
    throwOnReadError();
    if (!content)
        return;
    content->memo1 = m_bodyEdit->toPlainText();
    if (const DataResult saved = messages().updateContent(*content); !saved.ok)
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
    result.includeUndeliverable = m_includeUndeliverableCheck->isChecked();
    result.noPerson = noPerson();
    return result;
}

// The checks run in order: settings and fields, opt-out in 「１件」, recipients present, a selection
// in 「選択」, then the repeats question and the confirmation. Only then is the send dispatched by
// mode.
void SendPage::sendByMode()
{
    Settings &settings = *m_context.settings;
    const MailServerSettings server = readMailServerSettings(settings);
    const QString senderName = settings.readString(u"REPLE"_s);
    if (!SendText::mailSettingsComplete(server, senderName) || m_contentTitleBox->currentText().isEmpty() ||
        m_bodyEdit->toPlainText().trimmed().isEmpty() || m_subjectEdit->text().isEmpty()) {
        // Each missing field is passed as a flag, so the notice can name what is missing.
        m_context.dialogs->notice(
            SendText::cannotSendText(server, senderName, !m_contentTitleBox->currentText().isEmpty(),
                                     !m_subjectEdit->text().isEmpty(), !m_bodyEdit->toPlainText().trimmed().isEmpty()));
        return;
    }
    // The one-contact mode sends to the To box; a contact who asked for no more mail is not sent to from there either.
    if (m_singleModeRadio->isChecked() && m_recipientsBox->selectedRow() && m_lastClicked && m_lastClicked->optOut &&
        m_toEdit->text() == m_lastClicked->mail) {
        m_context.dialogs->notice(u"この連絡先は配信停止のため送信しませんでした。"
                                  "送る場合は、連絡先の「配信停止」を外してください。"_s);
        return;
    }
    // Nobody to send to is said first, with what to choose: no question is asked for a send that cannot go.
    const bool listed = m_recipientsBox->model()->rowCount() > 0;
    const bool chosen = m_recipientsBox->selectedRow().has_value();
    if (!listed || (m_singleModeRadio->isChecked() && !chosen)) {
        m_context.dialogs->notice(cannotSend + noRecipient);
        return;
    }
    if (m_selectionModeRadio->isChecked() && !chosen) {
        m_context.dialogs->notice(
            u"選択されていません！\n宛先の一覧で送る相手を選んでから、もう一度「送信　」を押してください。"_s);
        return;
    }
    // Used here only to warn in the question. newRun reads the notice again to append it to the
    // run's body.
    const auto notice = SendText::advertisingNotice(m_context.data, settings, m_contentTitleBox->currentText());
    SendRunRecord run = newRun();
    // A bulk run never repeats a copy unasked: those who had this message lately, and a second contact
    // with the same address, are left out unless the user sends to everyone.
    std::optional<RepeatedCopies> repeats;
    // runRecipients gives nothing in 「１件」 or with nothing listed, so repeats are looked for only
    // in the bulk modes. An empty result from find means the store failed.
    if (const std::optional<std::vector<ContactBrief>> recipients = runRecipients()) {
        repeats = SendRepeats::find(*m_context.data, run, *recipients, m_includeUndeliverableCheck->isChecked(),
                                    SendRepeats::lookbackDays(settings), Clock::now().date());
        if (!repeats)
            throw ActionError(m_context.data->lastError());
    }
    const QString question = SendText::noticeWarning(notice) + confirmation();
    if (repeats && repeats->any()) {
        const QString ask = u"宜しいですか？"_s;
        // The question's closing 宜しいですか？ is cut off so the repeats sentence can follow it with its
        // own question. Example: "「案内」を送信します。宜しいですか？" becomes "「案内」を送信します。" + sentence +
        // "\n送信しますか？".
        const QString lead = question.endsWith(ask) ? question.chopped(ask.size()) : question;
        const QStringList buttons{u"送信済みを除く"_s, u"キャンセル"_s, u"全員に送る"_s};
        switch (m_context.dialogs->choose(lead + repeats->sentence() + u"\n送信しますか？"_s, buttons, 1, 1)) {
        // Button 0 leaves those recipients out of the run and lists them in the status list.
        // Button 2 sends to everyone. Any other answer, 「キャンセル」 included, sends nothing.
        case 0:
            run.leaveOut = repeats->leaveOut();
            for (const QString &line : repeats->statusLines(*m_context.data))
                addStatusLine(m_statusList, line);
            break;
        case 2:
            break;
        default:
            return;
        }
    } else if (!m_context.dialogs->askYesNo(question, Dialogs::Default::Safe)) {
        return;
    }

    // Built from the snapshot taken in enter(), not from the settings now, and MID is not part of
    // it. With the snapshot incomplete, a 「１件」 send matches neither bulk branch and ends at the
    // no-recipient notice below.
    const bool settingsCompleteOnEntry = !m_fromOnEntry.isEmpty() && !m_portOnEntry.isEmpty() &&
                                         !m_passwordOnEntry.isEmpty() && !m_serverOnEntry.isEmpty() &&
                                         !m_replyOnEntry.isEmpty();
    if (m_singleModeRadio->isChecked() && settingsCompleteOnEntry && m_recipientsBox->selectedRow()) {
        sendOne(server, senderName);
        return;
    }
    const int count = m_recipientsBox->model()->rowCount();
    // The run is made from the listing itself. When the recipients box has no listing, nothing is
    // sent, but the pending bar is still refreshed.
    if (m_continuousModeRadio->isChecked() && count > 0) {
        // Every contact of the listing, not only the pages the list has read so far.
        if (m_recipientsBox->listing())
            m_runs->send(run, *m_recipientsBox->listing(), BulkSendFlow::RunKind::Continuous);
        afterRuns();
        return;
    }
    if (m_selectionModeRadio->isChecked() && count > 0) {
        // Checked again because the selection is read afresh after the dialogs.
        const std::optional<int> row = m_recipientsBox->selectedRow();
        if (!row) {
            m_context.dialogs->notice(
                u"選択されていません！\n宛先の一覧で送る相手を選んでから、もう一度「送信　」を押してください。"_s);
            return;
        }
        m_runs->send(run, QStringList{m_recipientsBox->model()->codeAt(*row)}, BulkSendFlow::RunKind::Selection);
        afterRuns();
        return;
    }
    m_context.dialogs->notice(cannotSend + noRecipient);
}

// What "送信　" is about to do, with the counts from the store (not from the rows the list has read),
// and what the merge does to the message.
QString SendPage::confirmation()
{
    // Example: two attachments and subject 「案内」 give what = "「案内」を送信します（添付 2 件）。".
    const QString attached = m_attachmentsBox->attachments().isEmpty()
                                 ? QString()
                                 : u"（添付 %1 件）"_s.arg(m_attachmentsBox->attachments().size());
    const QString what = u"「%1」を送信します%2。"_s.arg(m_subjectEdit->text(), attached);
    const QString ask = u"宜しいですか？"_s;
    const std::optional<int> row = m_recipientsBox->selectedRow();
    // In 「１件」 the notes cover the clicked contact only, or no contact when none was clicked. The
    // note on replacing the first line is left out (bulk false).
    if (m_singleModeRadio->isChecked() && row && !m_toEdit->text().isEmpty()) {
        std::vector<ContactRecord> contact;
        if (m_lastClicked)
            contact.push_back(*m_lastClicked);
        return u"%1 に"_s.arg(m_toEdit->text()) + what + mergeNotes(contact, false) + ask;
    }
    if (m_selectionModeRadio->isChecked() && row)
        return u"「%1」に"_s.arg(SendConfirmation::who(*m_context.data, m_recipientsBox->model()->codeAt(*row))) +
               what + mergeNotes(usesMergeFields() ? runContacts() : std::vector<ContactRecord>{}, true) + ask;
    // 「連続」 counts come from listingMarks over the whole listing, so rows the list has not read yet
    // are counted too.
    if (m_continuousModeRadio->isChecked() && m_recipientsBox->listing() && m_context.data &&
        m_recipientsBox->model()->rowCount() > 0) {
        const std::optional<std::vector<ContactBrief>> recipients =
            addressBook().listingMarks(*m_recipientsBox->listing());
        throwOnReadError();
        if (recipients) {
            QString question = SendConfirmation::forListing(*recipients, m_includeUndeliverableCheck->isChecked(),
                                                            m_recipientsBox->listingName(), what);
            const QString notes = mergeNotes(usesMergeFields() ? runContacts() : std::vector<ContactRecord>{}, true);
            // The notes go before the closing question.
            if (!notes.isEmpty() && question.endsWith(ask))
                question.insert(question.size() - ask.size(), notes);
            return question;
        }
    }
    // The fallback question, used when no mode has what its own text needs.
    return u"間違いありませんか？"_s;
}

bool SendPage::usesMergeFields() const
{
    // Subject and body are joined by a newline so a field in either counts. Callers skip reading
    // every contact when no field is used.
    return !MergeFields::usedFields(m_subjectEdit->text() + u'\n' + m_bodyEdit->toPlainText()).isEmpty();
}

QString SendPage::mergeNotes(const std::vector<ContactRecord> &recipients, bool bulk) const
{
    const QString body = m_bodyEdit->toPlainText();
    QString notes;
    // Only bulk copies replace the first line. A first line that is empty or already looks like a
    // salutation gets no note.
    if (bulk && MergeFields::replacesFirstLine(body)) {
        const QString first = SendText::bodyLines(body).value(0).trimmed();
        if (!first.isEmpty() && !MergeFields::looksLikeSalutation(first))
            notes += u"本文の1行目「%1」は送られず、宛先ごとの「会社名 担当者様」に置き換わります。"_s.arg(first);
    }
    return notes + MergeFields::emptyValueNotes(m_subjectEdit->text(), body, recipients, noPerson());
}

MergeFields::NoPerson SendPage::noPerson() const
{
    const int index = m_noPersonBox->currentIndex();
    // Any other index, -1 for no choice included, falls back to Onchu.
    return index == int(MergeFields::NoPerson::Sama) || index == int(MergeFields::NoPerson::Empty)
               ? MergeFields::NoPerson(index)
               : MergeFields::NoPerson::Onchu;
}

// The note under the body: what becomes of its first line and of its merge fields in the mode chosen.
QString SendPage::mergeNote() const
{
    const QString body = m_bodyEdit->toPlainText();
    // The checks go from the mode down: bulk modes describe the first line; in 「１件」, merge tokens
    // come before the merge check and the default note.
    if (!m_singleModeRadio->isChecked())
        return MergeFields::firstLineNote(body);
    if (MergeFields::hasTokens(body))
        return u"差込項目（{会社名} など）は、宛先の一覧で選んだ連絡先の値に置き換えて送ります。"_s;
    if (m_noMergeCheck->isChecked())
        return u"差込送信「しない」のため、本文は書いたとおりに送ります。"_s;
    return u"「１件」では、宛先の一覧で連絡先を選ぶと、本文の1行目が「会社名  担当者様」に置き換わります。"_s;
}

void SendPage::sendOne(const MailServerSettings &server, const QString &senderName)
{
    // A message that is not sent must leave no record.
    if (m_toEdit->text().isEmpty()) {
        m_context.dialogs->notice(cannotSend + u"\n「TO」が空です。「TO」にメールアドレスを入力するか、"
                                               "「連 絡 先」でこの連絡先にメールアドレスを入れてください。"_s);
        return;
    }
    // sendByMode reaches this only with a selected row, so the dereference has a value.
    const QString code = m_recipientsBox->model()->codeAt(*m_recipientsBox->selectedRow());
    MailMessage message = SendText::composeMessage(
        server, senderName, m_toEdit->text(), m_ccEdit->text(), m_bccEdit->text(), m_subjectEdit->text(),
        SendText::bodyLines(m_bodyEdit->toPlainText()), m_attachmentsBox->attachments());
    // With no contact clicked, an empty ContactRecord is merged in.
    SendText::mergeFields(message, m_lastClicked.value_or(ContactRecord{}), noPerson());
    // Advertising mail carries the sender notice under the signature.
    SendText::addNotice(
        message, SendText::advertisingNotice(m_context.data, *m_context.settings, m_contentTitleBox->currentText()));
    OneMailJob::Contact contact{code, m_lastClicked ? m_lastClicked->com1 : QString(),
                                m_lastClicked ? m_lastClicked->tan1 : QString()};
    OneMailJob job(*m_context.mail, setup(server, senderName), message, contact);
    const JobResult result = m_context.runner->run(job, runTitle);
    // recordFailed is checked before the status, so a failed history record gets its own notice
    // whatever the result's status.
    if (result.ok()) {
        markSettled();
        m_context.dialogs->notice(u"一件送信しました！"_s);
        addStatusLine(m_statusList, u"送信を終了しました"_s);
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
    // The same "yyyymmddhhnnss" form the journal keeps in started, from Clock rather than the
    // system time.
    run.started = Clock::now().toString(u"yyyyMMddHHmmss"_s);
    run.host = QSysInfo::machineHostName();
    run.user = Desktop::userName();
    run.title = m_contentTitleBox->currentText();
    run.subject = m_subjectEdit->text();
    // Lines joined by "\n", the form SendRunRecord keeps the body in.
    run.body = SendText::bodyLines(m_bodyEdit->toPlainText()).join(u'\n');
    run.cc = m_ccEdit->text();
    run.bcc = m_bccEdit->text();
    run.attachments = m_attachmentsBox->attachments();
    // Advertising mail carries the sender notice under the signature in every copy.
    if (const auto notice = SendText::advertisingNotice(m_context.data, *m_context.settings, run.title)) {
        run.body = notice->appendedTo(SendText::bodyLines(m_bodyEdit->toPlainText())).join(u'\n');
        run.listUnsubscribe = notice->listUnsubscribe();
    }
    return run;
}

void SendPage::offerUnfinishedRun()
{
    m_runs->offerUnfinishedRun();
    afterRuns();
}

void SendPage::afterRuns()
{
    refreshPendingRun();
}

// The box shows only while the flow reports a pending run, with its count of recipients left and
// its subject as a tooltip.
void SendPage::refreshPendingRun()
{
    const std::optional<BulkSendFlow::PendingRun> pending = m_runs->pendingRun();
    m_pendingRunBox->setVisible(pending.has_value());
    if (!pending)
        return;
    m_pendingRunLabel->setText(u"前回の送信の残りがあります（%1 件）"_s.arg(pending->left));
    m_pendingRunLabel->setToolTip(u"件名「%1」"_s.arg(pending->subject));
}

// Nothing is returned without data, with an empty list, in 「１件」, in 「選択」 with no row, or when the
// selected contact is gone. 「連続」 reads the whole listing from the store.
std::optional<std::vector<ContactBrief>> SendPage::runRecipients()
{
    if (!m_context.data || m_recipientsBox->model()->rowCount() == 0)
        return std::nullopt;
    if (m_continuousModeRadio->isChecked() && m_recipientsBox->listing()) {
        std::optional<std::vector<ContactBrief>> recipients = addressBook().listingMarks(*m_recipientsBox->listing());
        throwOnReadError();
        return recipients;
    }
    const std::optional<int> row = m_recipientsBox->selectedRow();
    if (!m_selectionModeRadio->isChecked() || !row)
        return std::nullopt;
    const std::optional<ContactRecord> contact = addressBook().contactByCode(m_recipientsBox->model()->codeAt(*row));
    throwOnReadError();
    if (!contact)
        return std::nullopt;
    // One brief with the same fields listingMarks gives, so the repeats check treats one selected
    // contact like a listing of one.
    return std::vector<ContactBrief>{{contact->tcode, contact->com1, contact->tan1, contact->group, contact->mail,
                                      contact->optOut, contact->undeliverable}};
}

// The copies of the run as "送信　" would send them: in the one-contact mode the boxes as they stand
// (with the clicked contact's merge fields); in the bulk modes one copy per recipient of the run,
// starting at the selected contact.
std::optional<SendPreview> SendPage::preview(const MailServerSettings &server, const QString &senderName, int &start)
{
    // start is the index of the copy the preview opens on; 0 when nothing else applies.
    start = 0;
    if (m_singleModeRadio->isChecked()) {
        if (m_toEdit->text().isEmpty())
            return std::nullopt;
        MailMessage message = SendText::composeMessage(
            server, senderName, m_toEdit->text(), m_ccEdit->text(), m_bccEdit->text(), m_subjectEdit->text(),
            SendText::bodyLines(m_bodyEdit->toPlainText()), m_attachmentsBox->attachments());
        SendText::mergeFields(message, m_lastClicked.value_or(ContactRecord{}), noPerson());
        SendText::addNotice(message, SendText::advertisingNotice(m_context.data, *m_context.settings,
                                                                 m_contentTitleBox->currentText()));
        return SendPreview(std::move(message));
    }
    std::vector<ContactRecord> recipients = runContacts();
    if (recipients.empty())
        return std::nullopt;
    SendPreview copies(RunCopy(server, senderName, newRun(), noPerson()), std::move(recipients));
    // The preview opens on the selected contact's copy. A negative index from indexOf becomes 0,
    // the first copy.
    if (const std::optional<int> row = m_recipientsBox->selectedRow())
        start = std::max(0, copies.indexOf(m_recipientsBox->model()->codeAt(*row)));
    return copies;
}

std::vector<ContactRecord> SendPage::runContacts()
{
    // Contacts that RunCopy::receives rejects are dropped, so previews and notes show only copies
    // a run would send.
    const bool includeUndeliverable = m_includeUndeliverableCheck->isChecked();
    std::vector<ContactRecord> result;
    const std::optional<int> row = m_recipientsBox->selectedRow();
    // 「選択」 gives the selected contact alone. Any other mode with a listing gives every contact of
    // that listing.
    if (m_selectionModeRadio->isChecked() && row) {
        const std::optional<ContactRecord> contact =
            addressBook().contactByCode(m_recipientsBox->model()->codeAt(*row));
        throwOnReadError();
        if (contact && RunCopy::receives(*contact, includeUndeliverable))
            result.push_back(*contact);
        return result;
    }
    if (!m_recipientsBox->listing() || !m_context.data)
        return result;
    std::optional<std::vector<ContactRecord>> listed = addressBook().listingContacts(*m_recipientsBox->listing());
    throwOnReadError();
    if (!listed)
        return result;
    for (ContactRecord &contact : *listed) {
        if (RunCopy::receives(contact, includeUndeliverable))
            result.push_back(std::move(contact));
    }
    return result;
}

// The message one recipient gets, as the preview shows it first.
std::optional<MailMessage> SendPage::personalisedMessage(const MailServerSettings &server, const QString &senderName)
{
    int start = 0;
    const std::optional<SendPreview> copies = preview(server, senderName, start);
    if (!copies)
        return std::nullopt;
    return copies->message(start);
}

void SendPage::showPreview()
{
    Settings &settings = *m_context.settings;
    int start = 0;
    std::optional<SendPreview> copies =
        preview(readMailServerSettings(settings), settings.readString(u"REPLE"_s), start);
    if (!copies) {
        m_context.dialogs->notice(u"プレビューする宛先がありません。宛先の一覧から連絡先を選んでください。"_s);
        return;
    }
    auto *dialog = new SendPreviewDialog(std::move(*copies), start, this);
    // The dialog deletes itself when closed. open() returns at once, so the page keeps no pointer
    // to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// The paper memo goes to the contact chosen in the list, so it reads as that contact's copy would:
// its salutation and merge fields. With nobody chosen, the message as composed.
std::pair<QString, QStringList> SendPage::memoText()
{
    const QString subject = m_subjectEdit->text();
    const QStringList body = SendText::bodyLines(m_bodyEdit->toPlainText());
    const std::optional<int> row = m_recipientsBox->selectedRow();
    // With no selection or no data the memo is the message as composed, merge fields unfilled.
    if (!row || !m_context.data)
        return {subject, body};
    const std::optional<ContactRecord> contact = addressBook().contactByCode(m_recipientsBox->model()->codeAt(*row));
    throwOnReadError();
    if (!contact)
        return {subject, body};
    Settings &settings = *m_context.settings;
    const MailServerSettings server = readMailServerSettings(settings);
    const QString senderName = settings.readString(u"REPLE"_s);
    MailMessage message;
    if (m_singleModeRadio->isChecked()) {
        // The one-contact mode sends the body as it stands (the click put the salutation in); only the fields merge.
        message = SendText::composeMessage(server, senderName, contact->mail, QString(), QString(), subject, body,
                                           QStringList());
        SendText::mergeFields(message, *contact, noPerson());
    } else {
        // The run's copy for this contact, without the mail-only sender notice.
        SendRunRecord run = newRun();
        run.body = body.join(u'\n');
        message = RunCopy(server, senderName, run, noPerson()).messageFor(*contact);
    }
    return {message.subject, message.body};
}

// The personalised message to the sender's own address, its subject marked as a test; no history.
void SendPage::sendToSelf()
{
    Settings &settings = *m_context.settings;
    const MailServerSettings server = readMailServerSettings(settings);
    const QString senderName = settings.readString(u"REPLE"_s);
    // The personalised copy is built first, so a missing recipient is reported before a missing
    // sender address.
    std::optional<MailMessage> message = personalisedMessage(server, senderName);
    if (!message) {
        m_context.dialogs->notice(u"テスト送信する宛先がありません。宛先の一覧から連絡先を選んでください。"_s);
        return;
    }
    if (server.fromAddress.isEmpty()) {
        m_context.dialogs->notice(SendText::cannotSendText(server, senderName));
        return;
    }
    // TO is replaced and CC and BCC are emptied, so only the sender's own address gets the test.
    message->to = server.fromAddress;
    message->cc.clear();
    message->bcc.clear();
    message->subject = u"【テスト】"_s + message->subject;
    if (sendTest(server, senderName, *message))
        m_context.dialogs->inform(u"%1 にテスト送信しました。通常のメーラーで確認下さい！！"_s.arg(server.fromAddress));
}

void SendPage::sendTestMail()
{
    // Reached through the settings page's test request. It sends a fixed text and leaves the
    // page's boxes untouched.
    if (!m_context.dialogs->confirm(u"メールを自分宛にテスト送信します。宜しいですか？"_s, Dialogs::Default::Safe))
        return;
    Settings &settings = *m_context.settings;
    const MailServerSettings server = readMailServerSettings(settings);
    const QString senderName = settings.readString(u"REPLE"_s);
    // The test goes to the sender alone; the page keeps the message the user is composing.
    const MailMessage message =
        SendText::composeMessage(server, senderName, server.fromAddress, QString(), QString(), u"テストメールです。"_s,
                                 QStringList{u"このメールが届いたという事は、送信可能という事です。"_s}, QStringList());
    if (sendTest(server, senderName, message))
        m_context.dialogs->inform(u"通常のメーラーで確認下さい！！"_s);
}

// A test message goes out like one mail of a run but leaves nothing in history; failures are shown here.
bool SendPage::sendTest(const MailServerSettings &server, const QString &senderName, const MailMessage &message)
{
    // No contact is passed to the job. Busy results are shown as a notice, other failures in an
    // error box, and true means the job succeeded.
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
