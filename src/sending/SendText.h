#pragma once

#include "DataRecords.h"
#include "MailMessage.h"
#include "MailResult.h"
#include "MailServerSettings.h"
#include "MergeFields.h"
#include "SenderNotice.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class MailTransport;
class Settings;
class Database;

// The texts of a send: salutations, signatures, the message and its history record.
namespace SendText {

// The salutation of the one-contact mode: company, two spaces, person and "様", or company and
// "様" when there is no person.
QString singleSalutation(const QString &com1, const QString &tan1);
// The salutation of the bulk modes: one space between company and person, passed through
// Shift_JIS (CP932) and back, so that what is sent is what a Japanese mail reader can show.
QString bulkSalutation(const QString &com1, const QString &tan1);
// Text through CP932 and back; a character CP932 lacks becomes "?".
QString throughCp932(const QString &text);

// The body as lines, the way the message box holds them.
QStringList bodyLines(const QString &text);
// The lines with their first line replaced (an empty body gets the line as its only line).
QStringList withFirstLine(QStringList lines, const QString &first);
// The body with the chosen signature appended: 1 adds three empty lines and signature 1, 2 four
// empty lines and signature 2, 0 nothing.
QString withSignature(const QString &body, int choice, const QString &signature1, const QString &signature2);

// Whether FromName, SMTPServer, PORT, Password and Sender are all filled in (User ID is not asked).
bool mailSettingsComplete(const MailServerSettings &server, const QString &senderName);

// "送信出来ません！！" followed by what to fill in and where: each empty mail setting by its field on
// 設定, then the message's own fields on this page. The text alone when nothing is missing.
QString cannotSendText(const MailServerSettings &server, const QString &senderName, bool messageChosen = true,
                       bool hasSubject = true, bool hasBody = true);

// The message of one send.
MailMessage composeMessage(const MailServerSettings &server, const QString &senderName, const QString &to,
                           const QString &cc, const QString &bcc, const QString &subject, const QStringList &body,
                           const QStringList &attachments);

// The message of the one-contact mode with its merge fields replaced by the contact's values (the
// subject's always; the body's when it has any). Its first line follows the old rule on the page.
void mergeFields(MailMessage &message, const ContactRecord &contact, MergeFields::NoPerson noPerson);

// The message as its recipient will read it: sender, addresses, subject, attachment names, then the body.
QString previewText(const MailMessage &message);

// Sends one message in a session of its own; an empty To sends nothing and is no error.
MailResult sendOneMail(MailTransport &transport, const MailMessage &message);

// The history record of a sent message; the body as lines each ended by CR LF, empty when blank.
HistoryRecord historyRecord(const QDateTime &now, const QString &code, const QString &com1, const QString &tan1,
                            const QString &subject, const QStringList &body);

// The sender notice of the settings when the stored content titled title is marked 広告・宣伝; nullopt
// for any other message (or without a database).
std::optional<SenderNotice> advertisingNotice(Database *data, Settings &settings, const QString &title);
// The warning that leads the send confirmation when an advertising message's notice lacks a part;
// empty when nothing lacks.
QString noticeWarning(const std::optional<SenderNotice> &notice);
// The message with the notice below its body and the List-Unsubscribe header; unchanged without a notice.
void addNotice(MailMessage &message, const std::optional<SenderNotice> &notice);

} // namespace SendText
