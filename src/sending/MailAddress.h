#pragma once

#include <QList>
#include <QString>

// One mailbox of an address list: the display name (may be empty) and the address itself.
struct MailAddress
{
    QString name;
    QString address;

    bool operator==(const MailAddress &other) const = default;
};

// Splits an RFC 5322 address list ("a@x.jp, 山田 <b@y.jp>, \"Sato, K\" <c@z.jp>") into mailboxes.
// An address is kept as written (a quoted local part with its quotes), blanks around it dropped.
// Commas and semicolons outside quotes, comments and angle brackets separate entries; a group's
// name is dropped and its members kept; a comment stands in as the name when there is no other.
QList<MailAddress> parseAddressList(const QString &text);

// Whether text holds a control character (U+0000..U+001F, U+007F): an address with one is refused,
// as it could end a header or an SMTP command.
bool hasControlCharacter(const QString &text);

// How a stored contact address is written (checked exactly as stored, nothing trimmed).
enum class AddressForm
{
    Invalid,
    Standard, // RFC 5321 as it is
    Legacy,   // "旧形式": two dots in a row or a dot just before "@" in the local part, as older Japanese
              // mobile carrier accounts still have them; sent with the local part quoted
};
AddressForm addressForm(const QString &address);

// Whether a stored contact address is fit to send to: standard or 旧形式.
bool isValidMailAddress(const QString &address);

// The address as the envelope and the headers carry it: a 旧形式 one in the quoted form RFC 5321
// allows ("taro..yamada"@docomo.ne.jp), any other as it is.
QString wireAddress(const QString &address);
