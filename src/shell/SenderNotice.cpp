/*
 * Holds the sender notice for advertising mail. read and write copy its four fields to and from
 * the settings, and missing names the blank parts. lines and appendedTo build the text placed
 * under a body, and listUnsubscribe turns the contact into a List-Unsubscribe header value.
 */
#include "SenderNotice.h"

#include "MailAddress.h"
#include "Settings.h"

#include <QUrl>

using namespace Qt::StringLiterals;

QString SenderNotice::defaultSentence()
{
    return u"今後このようなメールの受信を希望されない場合は、お手数ですが上記の連絡先までお知らせください。"
           u"以後の配信を停止いたします。"_s;
}

QString SenderNotice::unsubscribeSubject()
{
    return u"配信停止希望"_s;
}

SenderNotice SenderNotice::read(Settings &settings)
{
    SenderNotice notice;
    // These item names are the ones SenderNoticeBox writes as each field is edited.
    notice.name = settings.readString(u"NoticeName"_s);
    notice.address = settings.readString(u"NoticeAdr"_s);
    notice.contact = settings.readString(u"NoticeStop"_s);
    notice.sentence = settings.readString(u"NoticeText"_s);
    // A sentence never written reads the default; one emptied on purpose stays empty.
    return notice;
}

void SenderNotice::write(Settings &settings) const
{
    settings.writeString(u"NoticeName"_s, name);
    settings.writeString(u"NoticeAdr"_s, address);
    settings.writeString(u"NoticeStop"_s, contact);
    settings.writeString(u"NoticeText"_s, sentence);
}

QStringList SenderNotice::missing() const
{
    // A field holding only whitespace counts as missing; captions come in field order.
    QStringList parts;
    if (name.trimmed().isEmpty())
        parts << u"送信者名"_s;
    if (address.trimmed().isEmpty())
        parts << u"住所"_s;
    if (contact.trimmed().isEmpty())
        parts << u"配信停止の連絡先"_s;
    if (sentence.trimmed().isEmpty())
        parts << u"文面"_s;
    return parts;
}

QStringList SenderNotice::lines() const
{
    // Starts with an empty line and a rule of 30 box-drawing characters; blank fields are skipped,
    // so an empty notice still gives these two lines.
    QStringList result{QString(), QString(30, u'─')};
    if (!name.trimmed().isEmpty())
        result << u"送信者：%1"_s.arg(name.trimmed());
    if (!address.trimmed().isEmpty())
        result << u"住所：%1"_s.arg(address.trimmed());
    if (!contact.trimmed().isEmpty())
        result << u"配信停止のご連絡先：%1"_s.arg(contact.trimmed());
    if (!sentence.trimmed().isEmpty())
        result << sentence.trimmed();
    return result;
}

QStringList SenderNotice::appendedTo(const QStringList &body) const
{
    return body + lines();
}

QString SenderNotice::listUnsubscribe() const
{
    const QString point = contact.trimmed();
    // Web addresses are checked first; StrictMode parsing and the host test turn malformed ones
    // into an empty value.
    if (point.startsWith(u"https://"_s, Qt::CaseInsensitive) || point.startsWith(u"http://"_s, Qt::CaseInsensitive)) {
        const QUrl url(point, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return {};
        return u'<' + QString::fromLatin1(url.toEncoded()) + u'>';
    }
    QString mailbox = point;
    if (mailbox.startsWith(u"mailto:"_s, Qt::CaseInsensitive))
        mailbox = mailbox.mid(7);
    if (!isValidMailAddress(mailbox))
        return {};
    // RFC 6068: "%" and the delimiters of the URL are percent-encoded in the address; the subject is
    // UTF-8, percent-encoded byte by byte.
    const QByteArray to = QUrl::toPercentEncoding(wireAddress(mailbox), "@!$'*+=.-_~");
    const QByteArray subject = QUrl::toPercentEncoding(unsubscribeSubject());
    return u"<mailto:"_s + QString::fromLatin1(to) + u"?subject="_s + QString::fromLatin1(subject) + u'>';
}
