#pragma once

#include <QString>
#include <QStringList>

class Settings;

// The sender notice that advertising mail (広告・宣伝) carries under the signature: who sends it,
// from where, where to ask for no more mail, and the sentence saying the recipient may refuse it.
struct SenderNotice
{
    QString name;     // 送信者名
    QString address;  // 住所
    QString contact;  // 配信停止の連絡先: a mail address or a web address
    QString sentence; // the statement that further mail may be refused

    static QString defaultSentence();
    // The subject of an opt-out mail written through List-Unsubscribe.
    static QString unsubscribeSubject();

    static SenderNotice read(Settings &settings);
    void write(Settings &settings) const;

    // The parts a notice cannot do without, by their captions ("送信者名", "住所", …); empty when complete.
    QStringList missing() const;
    bool complete() const { return missing().isEmpty(); }

    // The lines appended under the signature: an empty line, a rule, then the notice.
    QStringList lines() const;
    // body with the notice appended below it (below the signature, which ends the body).
    QStringList appendedTo(const QStringList &body) const;

    // The List-Unsubscribe value (RFC 2369): "<mailto:addr?subject=…>" for a mail address (subject
    // percent-encoded as RFC 6068 asks), "<https://…>" for a web address; empty for anything else.
    QString listUnsubscribe() const;
};
