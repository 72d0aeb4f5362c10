#pragma once

#include "AppContext.h"
#include "BulkSendJob.h"
#include "Page.h"

#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ContactListModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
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
    // "テストmail" of the settings page.
    void sendTestMail();

    ContactListModel *recipientList() const { return m_recipients; }
    const QString &MailNo() const { return m_mailNo; }
    const QString &FDir() const { return m_fdir; }

private:
    enum class RunKind
    {
        Continuous,
        Selection
    };

    void buildPage();
    void attachFrame();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void guard(const std::function<void()> &action);
    void throwOnReadError();

    void clearPage();
    bool hasComposedMessage() const;
    std::pair<QString, QString> composed() const; // subject and body
    void markSettled() { m_settled = composed(); }
    void setRecipients(std::vector<ContactBrief> contacts);
    void listRecipients(const Database::Listing &listing);
    void chooseGroup(const QString &item);
    void chooseTeam(const QString &item);
    void chooseContent(const QString &title);
    // "グループ「01 得意先」" or "チーム「02 営業」": whom the content is linked to; empty for no one.
    QString linkedRecipients(const ContentRecord &content) const;
    void listClicked();
    void setFirstBodyLine(const QString &line);
    void setMergeCaption();
    void workFolderChoice();
    void chooseAttachment(int box);
    void saveContent();

    void Button5Click();
    QString confirmation();
    std::optional<MailMessage> personalisedMessage(const MailServerSettings &server, const QString &senderName);
    void showPreview();
    void sendToSelf();
    void sendOne(const MailServerSettings &server, const QString &senderName);
    bool sendTest(const MailServerSettings &server, const QString &senderName, const MailMessage &message);
    SendRunRecord newRun() const;
    void sendBulk(const QStringList &codes, RunKind kind);
    void sendBulk(const Database::Listing &listing, RunKind kind);
    std::unique_ptr<BulkSendJob> bulkJob(const std::function<std::unique_ptr<BulkSendJob>(SendSetup)> &make);
    void runBulk(std::unique_ptr<BulkSendJob> job, RunKind kind);
    // Shows how the run ended; the run to continue when the user chose "残りを送信", else 0.
    qint64 afterRun(const BulkSendJob &job, const JobResult &result, RunKind kind);
    // Offers "残りを送信" and asks about recipients in doubt; true when the run is to continue.
    bool offerRest(qint64 runId, const QString &lead, RunKind kind, bool atStart = false);
    SendSetup setup(const MailServerSettings &server, const QString &senderName) const;
    QString who(const QString &code);
    std::optional<int> selectedRow() const;
    QStringList attachments() const;

    AppContext m_context;
    MainWindow *m_frame = nullptr;
    SignatureSource m_signatures;
    MemoPrinter m_printSendMemo;
    QString m_mailNo;
    QString m_fdir;
    std::optional<ContactRecord> m_lastClicked;
    bool m_offeredAtStart = false;
    std::pair<QString, QString> m_settled; // the message as last loaded, cleared, saved or sent
    bool m_running = false;                // a run and its "残りを送信" loop are under way
    // Copies of the server settings taken when the page is entered (edtFrom … edtReply).
    QString m_edtFrom, m_edtPort, m_edtUserID, m_edtPassword, m_edtServer, m_edtReply;

    QLineEdit *m_to = nullptr;
    QLineEdit *m_cc = nullptr;
    QLineEdit *m_bcc = nullptr;
    QLineEdit *m_subject = nullptr;
    QComboBox *m_titles = nullptr;    // ComboBox1
    QPlainTextEdit *m_body = nullptr; // memBody
    QComboBox *m_groups = nullptr;    // ComboBox2
    QComboBox *m_teams = nullptr;     // ComboBox10
    QListView *m_list = nullptr;      // ListBox3
    ContactListModel *m_recipients = nullptr;
    std::optional<Database::Listing> m_listing; // what m_recipients lists, read page by page
    QRadioButton *m_single = nullptr;           // MButton1
    QRadioButton *m_selection = nullptr;        // MButton3
    QRadioButton *m_continuous = nullptr;       // MButton2
    QCheckBox *m_noMerge = nullptr;             // CheckBox2
    QCheckBox *m_includeUndeliverable = nullptr; // a run also tries contacts marked 不達
    QListWidget *m_status = nullptr;            // lboxStatus
    QPushButton *m_send = nullptr;              // Button5
    std::array<QLineEdit *, 3> m_attachments{}; // TEN1..TEN3
    QCheckBox *m_fromWorkFolder = nullptr;      // CBox1
    QComboBox *m_workEntries = nullptr;         // ComboBox7
};
