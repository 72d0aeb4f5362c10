#pragma once

#include "AddressBookStore.h"
#include "AppContext.h"
#include "BulkSendJob.h"
#include "MergeFields.h"
#include "MessageStore.h"
#include "Page.h"
#include "RunCopy.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class BulkSendFlow;
class MergeFieldWidget;
class ContactListModel;
class SendAttachmentsWidget;
class SendRecipientsWidget;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class MainWindow;

// The page "メール送信": recipients from all contacts, a group or a team; the one-contact,
// selection and continuous modes; the message with its stored content, signature and
// attachments; and the run, off the user-interface thread, with its journal.
class SendPage : public Page
{
    Q_OBJECT
public:
    struct Signatures
    {
        int choice = 0; // 0 none, 1 signature 1, 2 signature 2
        QString signature1;
        QString signature2;
    };
    using SignatureSource = std::function<Signatures()>;
    using MemoPrinter = std::function<void(const QString &subject, const QStringList &body)>;

    explicit SendPage(const AppContext &context, QWidget *parent = nullptr);
    ~SendPage() override;

    void enter() override;
    void loadSettings(Settings &settings) override;
    // A message written and neither sent nor saved: "変更を保存しますか？".
    bool mayClose() override;
    void saveSettings(Settings &settings) override;

    // Where the signature choice and texts come from (the settings page, once the frame is known).
    void setSignatureSource(SignatureSource source) { m_signatures = std::move(source); }
    // "印刷": prints the send memo of the subject and body.
    void setMemoPrinter(MemoPrinter printer) { m_printSendMemo = std::move(printer); }

    void refreshGroupLists();
    // A run that ended early in an earlier start of the program: offers "残りを送信".
    void offerUnfinishedRun();
    // Shows or hides "前回の送信の残りがあります（N 件）" with its buttons, as the journal stands.
    void refreshPendingRun();
    // "テストmail" of the settings page.
    void sendTestMail();

    ContactListModel *recipientList() const;
    // The code (ncode) of the stored content chosen in "メッセージNo".
    const QString &contentCode() const { return m_contentCode; }
    // The work folder, as the names of its drop-down are joined to it.
    const QString &workFolderPrefix() const;

private:
    // The stored messages in the database of the moment.
    MessageStore messages() const { return MessageStore(*m_context.data); }
    // The contacts in the database of the moment.
    AddressBookStore addressBook() const { return AddressBookStore(*m_context.data); }
    void buildPage();
    void attachFrame();
    void guard(const std::function<void()> &action);
    void throwOnReadError();

    void clearPage();
    bool hasComposedMessage() const;
    std::pair<QString, QString> composed() const; // subject and body
    void markSettled() { m_settled = composed(); }
    void chooseContent(const QString &title);
    void listClicked();
    void setFirstBodyLine(const QString &line);
    void setMergeCaption();
    void saveContent();

    // "送信　": one contact, the selected line or the whole listing, as the mode says.
    void sendByMode();
    QString confirmation();
    // The contacts a bulk run of the mode would go to, with their marks; nullopt for the one-contact mode.
    std::optional<std::vector<ContactBrief>> runRecipients();
    std::optional<MailMessage> personalisedMessage(const MailServerSettings &server, const QString &senderName);
    // The copies "プレビュー" steps through, and where it starts (the selected contact's); nullopt when
    // there is nobody to show.
    std::optional<SendPreview> preview(const MailServerSettings &server, const QString &senderName, int &start);
    // The contacts the bulk run of the mode sends to, whole: the selected one, or every one of the listing.
    std::vector<ContactRecord> runContacts();
    // What the send question adds about the merge: a first line of the user's own that the run
    // replaces, and the fields that are empty for some recipients.
    QString mergeNotes(const std::vector<ContactRecord> &recipients, bool bulk) const;
    bool usesMergeFields() const;
    QString mergeNote() const;
    MergeFields::NoPerson noPerson() const;
    void showPreview();
    // What "印刷" prints: subject and body lines for the contact chosen in the list.
    std::pair<QString, QStringList> memoText();
    void sendToSelf();
    void sendOne(const MailServerSettings &server, const QString &senderName);
    bool sendTest(const MailServerSettings &server, const QString &senderName, const MailMessage &message);
    SendRunRecord newRun() const;
    // After a run: the pending-run line as the journal stands.
    void afterRuns();
    SendSetup setup(const MailServerSettings &server, const QString &senderName) const;

    AppContext m_context;
    MainWindow *m_frame = nullptr;
    SignatureSource m_signatures;
    MemoPrinter m_printSendMemo;
    QString m_contentCode;
    std::optional<ContactRecord> m_lastClicked;
    bool m_offeredAtStart = false;
    std::pair<QString, QString> m_settled; // the message as last loaded, cleared, saved or sent
    std::unique_ptr<BulkSendFlow> m_runs;
    // The mail settings as they were when the page was entered; "１件" sends only when they were complete.
    QString m_fromOnEntry, m_portOnEntry, m_userIdOnEntry, m_passwordOnEntry, m_serverOnEntry, m_replyOnEntry;

    QLineEdit *m_toEdit = nullptr;
    QLineEdit *m_ccEdit = nullptr;
    QLineEdit *m_bccEdit = nullptr;
    QLineEdit *m_subjectEdit = nullptr;
    QComboBox *m_contentTitleBox = nullptr; // メッセージNo
    QPlainTextEdit *m_bodyEdit = nullptr;
    QRadioButton *m_singleModeRadio = nullptr;        // １件
    QRadioButton *m_selectionModeRadio = nullptr;     // 選択
    QRadioButton *m_continuousModeRadio = nullptr;    // 連続
    QCheckBox *m_noMergeCheck = nullptr;              // 差込送信 する / しない
    QCheckBox *m_includeUndeliverableCheck = nullptr; // a run also tries contacts marked 不達
    QComboBox *m_noPersonBox = nullptr;               // what {敬称} reads without a person
    MergeFieldWidget *m_mergeBox = nullptr;           // 差込項目, 宛名行を追加 and the first-line note
    QListWidget *m_statusList = nullptr;
    QLabel *m_linkedLabel = nullptr; // how to send the chosen message to the group or team it is linked to
    QWidget *m_pendingRunBox = nullptr; // "前回の送信の残りがあります（N 件）" with 残りを送信 / 打ち切る
    QLabel *m_pendingRunLabel = nullptr;
    QPushButton *m_sendButton = nullptr;
    SendAttachmentsWidget *m_attachmentsBox = nullptr;
    SendRecipientsWidget *m_recipientsBox = nullptr;
};
