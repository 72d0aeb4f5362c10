/*
 * Classifies SMTP refusals and decides, failure by failure, how a send session goes on. subjectOf
 * reads the reply code, the enhanced status and the wording to tell whether a permanent refusal
 * concerns the address, the mailbox, or the message and sender. afterFailure keeps state across
 * calls: a row of alike refusals (the same alikeKey) or of temporary failures stops the session.
 * Temporary failures are also queued for retry in order of their due time. afterSent resets both
 * rows, takeDueRetry and nextRetryMs read the retry queue, and stopText words a stop.
 */
#include "SendRules.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// "550 5.1.1 …", "550-5.1.1 …" (a line of a multi-line reply) or a bare "550 …".
const QRegularExpression &replyStart()
{
    // Captures the class digit (1), the rest of the code (2) and, when present, the enhanced
    // class, subject and detail (3 to 5). The trailing space or dash is consumed, so
    // capturedLength ends where the words begin. For example, "550 5.1.1 User unknown" gives 5,
    // 50, 5, 1, 1.
    static const QRegularExpression start(u"^([2-5])(\\d\\d)(?:[ -]([245])\\.(\\d{1,3})\\.(\\d{1,3})\\b)?[ -]?"_s);
    return start;
}

// An address a reply names, in angle brackets or bare.
const QRegularExpression &addressInReply()
{
    // Bracketed addresses are removed whole. Bare ones are any run of non-blanks around an @.
    static const QRegularExpression address(u"<[^>]*>|\\S+@\\S+"_s);
    return address;
}

bool containsAny(const QString &text, std::initializer_list<const char16_t *> words)
{
    // Matches substrings, ignoring case, so "authenticat" covers both authentication and
    // authenticated.
    return std::any_of(words.begin(), words.end(),
                       [&text](const char16_t *word) { return text.contains(QStringView(word), Qt::CaseInsensitive); });
}

// What servers write when the message, the sender or the account is refused, not the address.
bool saysMessageOrSender(const QString &text)
{
    return containsAny(text, {u"relay", u"spam", u"unsolicited", u"policy", u"blocked", u"blacklist", u"blocklist",
                              u"prohibit", u"not permitted", u"sender", u"authenticat", u"reputation", u"virus",
                              u"rate limit", u"too many", u"message size", u"too large", u"too big"});
}

// What servers write, with or without a code, when the mailbox does not exist or takes no mail.
bool saysAddressIsGone(const QString &text)
{
    return containsAny(text, {u"user unknown",
                              u"unknown user",
                              u"no such user",
                              u"user not found",
                              u"unrouteable address",
                              u"unroutable address",
                              u"mailbox unavailable",
                              u"mailbox not found",
                              u"no mailbox",
                              u"mailbox does not exist",
                              u"does not exist",
                              u"recipient not found",
                              u"recipnotfound",
                              u"recipientnotfound",
                              u"unknown recipient",
                              u"recipient unknown",
                              u"no such recipient",
                              u"invalid recipient",
                              u"recipient address rejected",
                              u"address unknown",
                              u"unknown address",
                              u"no such address",
                              u"account disabled",
                              u"account is disabled",
                              u"mailbox disabled",
                              u"not a valid mailbox",
                              u"user not local",
                              u"no longer available"});
}

// What servers write when the mailbox exists but cannot take this message now.
bool saysMailboxIsFull(const QString &text)
{
    return containsAny(text, {u"mailbox full", u"mailbox is full", u"over quota", u"quota exceeded", u"quotaexceeded",
                              u"exceeded storage", u"insufficient storage", u"out of storage"});
}

} // namespace

SendRules::Subject SendRules::subjectOf(const QString &reply, bool atRecipient)
{
    const QString text = reply.trimmed();
    const QRegularExpressionMatch match = replyStart().match(text);
    // Only 5xx replies are final. A reply that does not start with a code also counts as not
    // final.
    if (!match.hasMatch() || match.captured(1) != u"5"_s)
        return Subject::NotFinal;
    // The words without the addresses they name: "spam.sender@…" says nothing about the refusal.
    const QString words = text.mid(match.capturedLength()).remove(addressInReply());
    const bool enhanced = match.hasCaptured(3) && !match.captured(3).isEmpty();
    if (enhanced) {
        const int subject = match.captured(4).toInt();
        const int detail = match.captured(5).toInt();
        // For example, "552 5.2.2 Mailbox full" gives subject 2 and detail 2, and returns Mailbox
        // before any wording is read.
        switch (subject) {
        case 1:
            // x.1.7 and x.1.8 are the sender's address, and so is any "Sender address rejected".
            if (detail == 7 || detail == 8 || words.contains(u"sender address"_s, Qt::CaseInsensitive))
                return Subject::Message;
            return Subject::Address;
        case 2:
            if (detail == 1)
                return Subject::Address; // mailbox disabled
            if (detail == 2)
                return Subject::Mailbox; // mailbox full
            if (detail == 3)
                return Subject::Message; // message longer than the mailbox takes
            // Other x.2 details are put down to the mailbox, unless the words say the address is
            // gone.
            return saysAddressIsGone(words) ? Subject::Address : Subject::Mailbox;
        case 0:
        case 4:
            // "other" and the network's statuses say little; Exchange Online writes 5.4.1 for a
            // recipient its directory does not know. The words decide.
            break;
        default:
            return Subject::Message; // x.3 system, x.5 protocol, x.6 content, x.7 security or policy
        }
    }
    // The checks run in this order, so a reply that names both a policy and an unknown user counts
    // as Message: a refusal of the message wins over blaming the address.
    if (saysMessageOrSender(words))
        return Subject::Message;
    if (saysAddressIsGone(words))
        return Subject::Address;
    if (saysMailboxIsFull(words))
        return Subject::Mailbox;
    const QString code = match.captured(1) + match.captured(2);
    // When neither the wording nor an enhanced code decides, a plain 550, 551 or 553 blames the
    // address only if it answered the recipient; every other case blames the message. So "550
    // Rejected" gives Address at the recipient and Message at any other stage.
    if (!enhanced && atRecipient && (code == u"550"_s || code == u"551"_s || code == u"553"_s))
        return Subject::Address;
    return Subject::Message;
}

bool SendRules::marksUndeliverable(const MailResult &result)
{
    // Only permanent refusals blamed on the address mark the contact. A full mailbox or a refused
    // message never does.
    return !result.ok && result.kind == MailResult::Failure::Refused &&
           subjectOf(result.reply, result.atRecipient) == Subject::Address;
}

QString SendRules::alikeKey(const QString &reply, bool atRecipient)
{
    // Only message refusals get a key, so refusals about different addresses never count as alike.
    if (subjectOf(reply, atRecipient) != Subject::Message)
        return {};
    const QString text = reply.trimmed();
    const QRegularExpressionMatch match = replyStart().match(text);
    QString key = match.captured(1) + match.captured(2);
    if (match.hasCaptured(3) && !match.captured(3).isEmpty())
        key += u' ' + match.captured(3) + u'.' + match.captured(4) + u'.' + match.captured(5);
    static const QRegularExpression digit(u"\\d"_s);
    // Words containing any digit are dropped, along with addresses, so that queue numbers or
    // counts inside a reply do not make two alike refusals differ.
    const QStringList words = text.mid(match.capturedLength()).remove(addressInReply()).split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (!word.contains(digit))
            key += u' ' + word;
    }
    return key;
}

SendRules::Outcome SendRules::afterFailure(const SendJournalEntry &entry, const MailResult &result, qint64 nowMs)
{
    Outcome outcome;
    switch (result.kind) {
    case MailResult::Failure::Refused: {
        // A refusal is a definite answer, so it ends any row of temporary failures.
        m_temporaryRow = 0;
        outcome.next = Next::Refused;
        outcome.markUndeliverable = marksUndeliverable(result);
        const QString key = alikeKey(result.reply, result.atRecipient);
        // A different key or an empty key restarts the row. The current refusal then starts the
        // new row if it has a key.
        if (key.isEmpty() || key != m_alikeKey)
            m_alikeRow.clear();
        m_alikeKey = key;
        if (!key.isEmpty())
            m_alikeRow << entry.seq;
        // When the row reaches alikeRefusalsInARow, the session stops and the row's seqs are
        // handed out in putBack. The row and its key start afresh for the next session.
        if (m_alikeRow.size() >= alikeRefusalsInARow) {
            outcome.next = Next::StopAlike;
            outcome.putBack = m_alikeRow;
            outcome.inARow = int(m_alikeRow.size());
            m_alikeRow.clear();
            m_alikeKey.clear();
        }
        return outcome;
    }
    case MailResult::Failure::Temporary: {
        m_alikeRow.clear();
        // Attempts are counted per journal seq and kept across retries.
        const int tries = ++m_attempts[entry.seq];
        // The row check comes first, so a long row stops the session even for an entry that has
        // attempts left.
        if (++m_temporaryRow >= temporaryInARow) {
            outcome.next = Next::StopTemporary;
            outcome.inARow = m_temporaryRow;
            return outcome;
        }
        if (tries >= maxAttempts) {
            outcome.next = Next::LeaveToSend;
            return outcome;
        }
        // The pause grows with each try: after the first failure it waits retryPauseMs, after the
        // second twice that.
        const Retry retry{entry, nowMs + retryPauseMs * tries};
        // upper_bound keeps m_retries ordered by due time, and an equal time goes after those
        // already queued, so retries due together come back first in, first out.
        m_retries.insert(std::upper_bound(m_retries.begin(), m_retries.end(), retry,
                                          [](const Retry &a, const Retry &b) { return a.dueMs < b.dueMs; }),
                         retry);
        outcome.next = Next::RetryLater;
        return outcome;
    }
    // A copy that may have gone out is neither retried nor counted in either row.
    case MailResult::Failure::InDoubt:
        m_temporaryRow = 0;
        m_alikeRow.clear();
        outcome.next = Next::InDoubt;
        return outcome;
    case MailResult::Failure::None:
    case MailResult::Failure::Stop:
        break;
    }
    // Stop, and None if it reaches here, end the session.
    outcome.next = Next::StopSession;
    return outcome;
}

void SendRules::afterSent()
{
    m_temporaryRow = 0;
    m_alikeRow.clear();
}

std::optional<SendJournalEntry> SendRules::takeDueRetry(qint64 nowMs)
{
    // Only the earliest retry is checked: with the queue sorted, no later one can be due.
    if (m_retries.empty() || m_retries.front().dueMs > nowMs)
        return std::nullopt;
    const SendJournalEntry entry = m_retries.front().entry;
    m_retries.pop_front();
    return entry;
}

qint64 SendRules::nextRetryMs() const
{
    // 0 means no retry is waiting.
    return m_retries.empty() ? 0 : m_retries.front().dueMs;
}

QString SendRules::stopText(const Outcome &outcome, const MailResult &result)
{
    if (outcome.next == Next::StopAlike)
        return u"SMTPサーバーが %1 件続けて同じ理由でメールを拒否したため、送信を中止しました。"
               "宛先ではなく、メールの内容か送信者のアカウントが拒否されています。"
               "内容と設定を確認してください。\n%2"_s.arg(outcome.inARow)
                   .arg(result.message);
    if (outcome.next == Next::StopTemporary)
        return u"SMTPサーバーが %1 回続けて一時的にメールを受け付けなかったため、"
               "送信を中止しました。しばらくしてから残りを送信してください。\n%2"_s.arg(outcome.inARow)
                   .arg(result.message);
    // Other outcomes show the mail result's message alone.
    return result.message;
}
