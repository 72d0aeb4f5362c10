/*
 * Finds the recipients a run would send a repeated copy to, and words them for the confirmation,
 * the journal and the status list. find merges the latest copies of the run's subject and body
 * from the history and from open runs through copiesSince, and notes the recipients who already
 * had one. It also groups the remaining recipients by case-folded address, so each mailbox gets a
 * single copy. RepeatedCopies turns that result into a sentence, journal reasons or status lines.
 * skipSentElsewhere repeats the check before an open run resumes and writes the skips to the
 * journal.
 */
#include "SendRepeats.h"

#include "AddressBookStore.h"
#include "BulkSendJob.h"
#include "Database.h"
#include "HistoryStore.h"
#include "MailAddress.h"
#include "SendJournal.h"
#include "SendText.h"
#include "Settings.h"
#include "TextHelpers.h"

#include <algorithm>

using namespace Qt::StringLiterals;

const QString RepeatedCopies::alreadySentReason = u"同じメッセージを送信済み"_s;
const QString RepeatedCopies::sameAddressReason = u"同じアドレスの宛先と重複"_s;

namespace {

// "12/14" of a "yyyymmdd…" time; empty when it holds no date.
QString monthDay(const QString &time)
{
    // Only the first eight characters are read, so a time of "202412141530" gives "12/14". Month
    // and day carry no leading zero.
    const QDate day = QDate::fromString(time.left(8), u"yyyyMMdd"_s);
    return day.isValid() ? u"%1/%2"_s.arg(day.month()).arg(day.day()) : QString();
}

// When the copies went: "12/14", "12/10～12/14", or nothing known.
QString daysOf(const std::map<QString, QString> &copies)
{
    QString first;
    QString last;
    for (const auto &[code, time] : copies) {
        const QString day = time.left(8);
        // Times without a valid date are passed over. Because "yyyymmdd" strings sort in date
        // order, the string minimum and maximum are the first and last days.
        if (!QDate::fromString(day, u"yyyyMMdd"_s).isValid())
            continue;
        if (first.isEmpty() || day < first)
            first = day;
        if (last.isEmpty() || day > last)
            last = day;
    }
    if (first.isEmpty())
        return {};
    // Copies all from one day give that day alone. Copies across several days give "first～last".
    return first == last ? monthDay(first) : monthDay(first) + u"～"_s + monthDay(last);
}

// Two spellings of one mailbox reach the same person: the case of an address is not looked at.
QString addressKey(const QString &mail)
{
    // Only surrounding blanks and letter case are ignored, so an address written in capitals with
    // a trailing blank shares a key with its lower-case spelling.
    return mail.trimmed().toLower();
}

void keepLatest(std::map<QString, QString> &into, const std::map<QString, QString> &copies)
{
    for (const auto &[code, time] : copies) {
        // operator[] inserts an empty time for a new code, and any non-empty time compares greater
        // than that. So the first copy always lands, and a later one replaces it only when its
        // time is later.
        QString &kept = into[code];
        if (time > kept)
            kept = time;
    }
}

QString who(AddressBookStore &book, const QString &code, QString &company)
{
    // company becomes the contact's com1 with full-width blanks trimmed, or empty when no contact
    // has the code. The code itself is returned unchanged.
    const std::optional<ContactRecord> contact = book.contactByCode(code);
    company = contact ? trimFullWidthBlanks(contact->com1) : QString();
    return code;
}

} // namespace

QString RepeatedCopies::sentence() const
{
    QString text;
    if (!sentBefore.empty()) {
        const QString days = daysOf(sentBefore);
        // With no readable day, the sentence says 以前に instead of a day or range.
        text += u"このうち %1 件には%2同じメッセージを送信済みです。"_s.arg(sentBefore.size())
                    .arg(days.isEmpty() ? u"以前に"_s : u" "_s + days + u" に"_s);
    }
    if (!sameAddress.empty())
        text += u"このうち %1 件は他の宛先と同じアドレスです。"_s.arg(sameAddress.size());
    if (!text.isEmpty())
        text += u"「送信済みを除く」では、これらの宛先には送りません（同じアドレスには 1 通だけ送ります）。"_s;
    return text;
}

QHash<QString, QString> RepeatedCopies::leaveOut() const
{
    QHash<QString, QString> reasons;
    for (const auto &[code, time] : sentBefore)
        reasons.insert(code, alreadySentReason);
    for (const auto &[code, first] : sameAddress)
        reasons.insert(code, sameAddressReason);
    return reasons;
}

QStringList RepeatedCopies::statusLines(Database &data) const
{
    AddressBookStore book(data);
    QStringList lines;
    QString company;
    for (const auto &[code, time] : sentBefore) {
        const QString day = monthDay(time);
        // Only the company that who() writes out is used here; the line names the recipient by
        // code.
        who(book, code, company);
        lines << SkippedRecipient{code, company, alreadySentReason + (day.isEmpty() ? QString() : u"（%1）"_s.arg(day))}
                     .statusLine();
    }
    for (const auto &[code, first] : sameAddress) {
        who(book, code, company);
        // Each line names the recipient kept for that address and the address as this recipient
        // has it.
        lines << SkippedRecipient{code, company,
                                  sameAddressReason + u"（%1 と同じ %2）"_s.arg(first, addresses.value(code))}
                     .statusLine();
    }
    return lines;
}

namespace SendRepeats {

int lookbackDays(Settings &settings)
{
    // A negative setting counts as 0, which limits the check to runs still open.
    return std::max(0, settings.readInteger(u"SameMsgDays"_s));
}

QString runBodyAfterFirstLine(const QString &body)
{
    // The first line is left out, so copies whose first lines differ from one recipient to the
    // next still compare equal.
    return SendText::bodyLines(body).mid(1).join(u'\n');
}

QString historyBodyAfterFirstLine(const QString &body)
{
    QString rest;
    // Every line, the last one included, ends in CR LF.
    for (const QString &line : SendText::bodyLines(body).mid(1))
        rest += line + u"\r\n"_s;
    return rest;
}

namespace {

// Copies of run's message from other sends since a time: the history's and the journal's (runs still
// open, also the copies in doubt).
std::optional<std::map<QString, QString>> copiesSince(Database &data, const SendRunRecord &run,
                                                      const std::optional<QString> &historySince,
                                                      const QString &runsSince)
{
    std::map<QString, QString> copies;
    // Without historySince the history is not read at all; only open runs are searched.
    if (historySince) {
        const std::optional<std::map<QString, QString>> sent =
            HistoryStore(data).latestCopies(run.subject, historyBodyAfterFirstLine(run.body), *historySince);
        // A failed read ends the search, and the caller takes the error from the database.
        if (!sent)
            return std::nullopt;
        keepLatest(copies, *sent);
    }
    const std::optional<std::map<QString, QString>> inRuns =
        SendJournal(data).copiesInRuns(run.title, run.subject, runBodyAfterFirstLine(run.body), runsSince, run.id);
    if (!inRuns)
        return std::nullopt;
    keepLatest(copies, *inRuns);
    return copies;
}

} // namespace

std::optional<RepeatedCopies> find(Database &data, const SendRunRecord &run,
                                   const std::vector<ContactBrief> &recipients, bool includeUndeliverable, int days,
                                   const QDate &today)
{
    // A day no history reaches: with no days, only the runs still open are looked at.
    const QString since = days > 0 ? today.addDays(-days).toString(u"yyyyMMdd"_s) : u"99999999"_s;
    const std::optional<std::map<QString, QString>> copies =
        copiesSince(data, run, days > 0 ? std::optional<QString>(since) : std::nullopt, since);
    if (!copies)
        return std::nullopt;

    RepeatedCopies found;
    std::vector<std::pair<QString, std::vector<const ContactBrief *>>> byAddress;
    QHash<QString, size_t> addressAt;
    // Recipients are walked in listing order, so the first recipient at each address is the first
    // one in the listing.
    for (const ContactBrief &recipient : recipients) {
        // Those the run skips for their marks or address get nothing anyway.
        if (recipient.optOut || (recipient.undeliverable && !includeUndeliverable) || recipient.mail.isEmpty() ||
            !isValidMailAddress(recipient.mail))
            continue;
        if (const auto copy = copies->find(recipient.tcode); copy != copies->end())
            found.sentBefore[recipient.tcode] = copy->second;
        const QString key = addressKey(recipient.mail);
        // byAddress keeps the order in which addresses first appear, and addressAt maps each key
        // to its slot.
        if (!addressAt.contains(key)) {
            addressAt.insert(key, byAddress.size());
            byAddress.push_back({key, {}});
        }
        // The pointers point into recipients, which find never changes, so they stay valid through
        // the second loop.
        byAddress[addressAt.value(key)].second.push_back(&recipient);
    }
    for (const auto &[key, sharing] : byAddress) {
        if (sharing.size() < 2)
            continue;
        // The copy goes to the first of them; where one had it already, none gets another.
        const auto had = std::find_if(sharing.begin(), sharing.end(), [&](const ContactBrief *brief) {
            return found.sentBefore.contains(brief->tcode);
        });
        // A sharer who already had the message counts as the kept one, so the others are left out
        // rather than sent a fresh copy. Otherwise the first in listing order is kept. For
        // example, if A, B and C share an address and B had the message, A and C go into
        // sameAddress pointing to B.
        const ContactBrief *kept = had != sharing.end() ? *had : sharing.front();
        for (const ContactBrief *brief : sharing) {
            if (brief == kept || found.sentBefore.contains(brief->tcode))
                continue;
            found.sameAddress[brief->tcode] = kept->tcode;
            found.addresses.insert(brief->tcode, brief->mail);
        }
    }
    return found;
}

std::optional<QStringList> skipSentElsewhere(Database &data, qint64 runId)
{
    SendJournal journal(data);
    const std::optional<SendRunRecord> run = journal.sendRun(runId);
    // A missing run is no error when the database reports none; there is then nothing to skip.
    if (!run)
        return data.lastError().isEmpty() ? std::optional<QStringList>(QStringList()) : std::nullopt;
    // History keeps the minute; the run its start to the second.
    const QString since = run->started.left(12);
    // The history and the open runs are both searched from the run's start minute.
    std::optional<std::map<QString, QString>> copies = copiesSince(data, *run, since, since);
    if (!copies)
        return std::nullopt;
    // A run still open that started before this one: the user chose this run with those copies known.
    std::erase_if(*copies, [&](const auto &copy) { return copy.second.left(12) < since; });
    if (copies->empty())
        return QStringList();
    QHash<QString, QString> reasons;
    RepeatedCopies skipped;
    // Only entries still to send or that failed can be skipped. The database's error is checked
    // after each state's read, so a failed read stops before anything is written.
    for (const char *state : {SendJournalEntry::ToSend, SendJournalEntry::Failed}) {
        for (const SendJournalEntry &entry : journal.recipientsInState(runId, QString::fromLatin1(state))) {
            if (const auto copy = copies->find(entry.code); copy != copies->end()) {
                reasons.insert(entry.code, RepeatedCopies::alreadySentReason);
                skipped.sentBefore[entry.code] = copy->second;
            }
        }
        if (!data.lastError().isEmpty())
            return std::nullopt;
    }
    if (reasons.isEmpty())
        return QStringList();
    // All skips are written in one call. A failure's message is put on the database, so the caller
    // sees it the same way as a read error.
    if (const DataResult stored = journal.skipRecipients(runId, reasons); !stored.ok) {
        data.setLastError(stored.message);
        return std::nullopt;
    }
    // RepeatedCopies is reused with only sentBefore filled, so each line reads 同じメッセージを送信済み with
    // its day.
    return skipped.statusLines(data);
}

} // namespace SendRepeats
