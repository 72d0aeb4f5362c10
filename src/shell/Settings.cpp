/*
 * Keeps the table of settings items and reads and writes them in the settings file through
 * PrivateProfile, sending password items to a secret store when one is available. A caller selects
 * an item with GetRegFiler, which points the single RegFiler owned by Settings at the matching
 * RegItem. The filer's As and set methods then call back into Settings::read and Settings::write,
 * and each call opens the file for that one access. Because every selection reuses the same filer,
 * a selection must be used before the next GetRegFiler call replaces it. A password found in clear
 * text is moved into the store when read; when no store takes it, it stays in the file and the
 * file is limited to its owner.
 */
#include "Settings.h"

#include "ActionError.h"
#include "SecretStore.h"
#include "SenderNotice.h"
#include "TextHelpers.h"

#include <QFile>

using namespace Qt::StringLiterals;

const QList<RegItem> &RegItems()
{
    // Built once, on the first call. The list is static, so the item pointers kept in
    // RegFiler::m_item stay valid for the whole run.
    static const QList<RegItem> items = [] {
        QList<RegItem> list = {
            {u"DATDR"_s, u"Main\\01"_s, u"text"_s, {}},     {u"FromN"_s, u"ADD\\02"_s, u"TEXT"_s, {}},
            {u"PORT"_s, u"ADD\\03"_s, u"TEXT"_s, {}},       {u"IDNO"_s, u"ADD\\04"_s, u"TEXT"_s, {}},
            {u"SMTP"_s, u"ADD\\05"_s, u"TEXT"_s, {}},       {u"REPLE"_s, u"ADD\\06"_s, u"TEXT"_s, {}},
            {u"PASS"_s, u"ADD\\07"_s, u"TEXT"_s, {}, true}, {u"MID"_s, u"ADD\\11"_s, u"Text"_s, {}},
        };
        // Generates GR01 to GR15 in Group\01 to Group\15; rightJustified pads n = 7 to "07".
        for (int n = 1; n <= 15; ++n) {
            const QString number = QString::number(n).rightJustified(2, u'0');
            list.append({u"GR"_s + number, u"Group\\"_s + number, n == 1 ? u"text"_s : u"Text"_s, {}});
        }
        // Generates Tm01 to Tm20 in Team\01 to Team\20, so the Group\16 entry that follows does
        // not collide with the groups.
        for (int n = 1; n <= 20; ++n) {
            const QString number = QString::number(n).rightJustified(2, u'0');
            list.append({u"Tm"_s + number, u"Team\\"_s + number, u"Text"_s, {}});
        }
        list.append({
            {u"Spinmax"_s, u"Group\\16"_s, u"integer"_s, u"5000"_s},
            {u"sasi"_s, u"check\\01"_s, u"boolean"_s, u"false"_s},
            {u"group1"_s, u"check\\02"_s, u"boolean"_s, u"false"_s},
            {u"MEDEA"_s, u"JyoHo\\06"_s, u"Text"_s, u"C"_s},
            {u"SYOMEI"_s, u"JyoHo\\07"_s, u"integer"_s, u"0"_s},
        });
        // How the merge field {敬称} reads for a contact without a person: 0 御中, 1 様, 2 nothing.
        list.append({u"SasiKeisho"_s, u"check\\03"_s, u"integer"_s, u"0"_s});
        // Ten defaults, one for each Tmail entry: nine category names and an empty one, so the
        // tenth entry defaults to empty.
        const QStringList categories = {
            u"通知"_s,   u"案内"_s,   u"報告"_s, u"依頼・照会"_s, u"回答"_s, u"お礼・お祝い"_s, u"督促・苦情・抗議"_s,
            u"お詫び"_s, u"その他"_s, QString()};
        for (int n = 1; n <= 10; ++n) {
            const QString number = QString::number(n).rightJustified(2, u'0');
            // Only the first of the ten names is spelled TMail; the lookup in GetRegFiler ignores
            // case, so either spelling finds it.
            list.append({(n == 1 ? u"TMail"_s : u"Tmail"_s) + number, u"Ten\\"_s + number,
                         n == 1 ? u"text"_s : u"Text"_s, categories.at(n - 1)});
        }
        list.append({
            {u"Auth"_s, u"Ten\\11"_s, u"integer"_s, u"0"_s},
            {u"PackForda"_s, u"Ten\\12"_s, u"Text"_s, {}},
            {u"HOST1"_s, u"Ten\\13"_s, u"Text"_s, {}},
            {u"KaisiAD"_s, u"Ten\\14"_s, u"TExt"_s, {}},
            {u"Pass1"_s, u"Ten\\15"_s, u"Text"_s, {}, true},
            {u"SaitAD"_s, u"Ten\\16"_s, u"Text"_s, {}},
        });
        // A certificate file (PEM) of the mail server's own certificate authority; empty: the system's.
        list.append({u"SMTPCAFile"_s, u"ADD\\12"_s, u"Text"_s, {}});
        // Sending pace: messages per minute (0 = no limit) and messages per connection.
        list.append({
            {u"SendPace"_s, u"Pace\\01"_s, u"integer"_s, u"0"_s},
            {u"SendPerConnection"_s, u"Pace\\02"_s, u"integer"_s, u"100"_s},
            // How many days back a run looks for copies of the same message already sent.
            {u"SameMsgDays"_s, u"Pace\\03"_s, u"integer"_s, u"30"_s},
        });
        // Where the data lives: 0 the data folder's file, 1 a database server; the password lives in
        // the secret store.
        list.append({
            {u"DBENGINE"_s, u"Server\\01"_s, u"integer"_s, u"0"_s},
            {u"DBHOST"_s, u"Server\\02"_s, u"Text"_s, {}},
            {u"DBPORT"_s, u"Server\\03"_s, u"integer"_s, u"5432"_s},
            {u"DBNAME"_s, u"Server\\04"_s, u"Text"_s, {}},
            {u"DBUSER"_s, u"Server\\05"_s, u"Text"_s, {}},
            {u"DBPASS"_s, u"Server\\06"_s, u"Text"_s, {}, true},
            {u"DBCAFILE"_s, u"Server\\07"_s, u"Text"_s, {}},
        });
        // The sender's mailbox that returned mail arrives in: protocol 0 IMAP, 1 POP3; security 0 TLS from the
        // start, 1 STARTTLS; an empty port is the protocol's own; the password lives in the secret store.
        list.append({
            {u"MailboxHost"_s, u"Mailbox\\01"_s, u"Text"_s, {}},
            {u"MailboxPort"_s, u"Mailbox\\02"_s, u"Text"_s, {}},
            {u"MailboxProtocol"_s, u"Mailbox\\03"_s, u"integer"_s, u"0"_s},
            {u"MailboxSecurity"_s, u"Mailbox\\04"_s, u"integer"_s, u"0"_s},
            {u"MailboxUser"_s, u"Mailbox\\05"_s, u"Text"_s, {}},
            {u"MailboxPass"_s, u"Mailbox\\06"_s, u"Text"_s, {}, true},
            {u"MailboxCAFile"_s, u"Mailbox\\07"_s, u"Text"_s, {}},
        });
        // The sender notice of advertising mail: name, postal address, where to ask for no more mail,
        // and the sentence saying so.
        list.append({
            {u"NoticeName"_s, u"Notice\\01"_s, u"Text"_s, {}},
            {u"NoticeAdr"_s, u"Notice\\02"_s, u"Text"_s, {}},
            {u"NoticeStop"_s, u"Notice\\03"_s, u"Text"_s, {}},
            {u"NoticeText"_s, u"Notice\\04"_s, u"Text"_s, SenderNotice::defaultSentence()},
        });
        // New items are appended here; the item's Name is what callers pass to GetRegFiler.
        return list;
    }();
    return items;
}

QString passwordUnreadableMessage()
{
    return u"パスワードを保管場所から読み出せませんでした。保管場所（キーリング）のロックを解除してから、"
           "もう一度操作してください。"_s;
}

QString secretPromptNotice(SecretPrompt kind)
{
    // NewKeyring gets the text about creating a keyring; every other kind gets the text about
    // unlocking one.
    if (kind == SecretPrompt::NewKeyring)
        return u"パスワードは、デスクトップのパスワードの保管場所（キーリング）に保管します。まだキーリングが"
               "ないため、次に開く画面でキーリングのパスワードを決めてください（ログインのパスワードと同じにすると、"
               "ログインのたびに自動で解除されます）。"_s;
    return u"パスワードは、デスクトップのパスワードの保管場所（キーリング）に保管しています。キーリングが"
           "ロックされているため、次に開く画面でロックを解除してください（通常はログインのパスワードです）。"
           "解除を取り消すと、保存したパスワードはこの操作では使えません。"_s;
}

// m_filer only stores the reference to this Settings, so it can be built while Settings itself is
// still being built.
Settings::Settings(SecretStore *secrets) : m_secrets(secrets), m_filer(*this) {}

RegFiler &Settings::GetRegFiler(const QString &name)
{
    // Cleared first, so an unknown name leaves no earlier selection behind. Its reads then give an
    // empty text, 0 or false, and its writes do nothing.
    m_filer.m_item = nullptr;
    for (const RegItem &item : RegItems()) {
        // The first match wins; "pass1" and "PASS1" both select Pass1.
        if (item.Name.compare(name, Qt::CaseInsensitive) == 0) {
            m_filer.m_item = &item;
            return m_filer;
        }
    }
    // The reporter is called but nothing is thrown; the caller goes on with the filer that has no
    // item.
    report(u"[' "_s + name + u" '] is invalid."_s);
    return m_filer;
}

void Settings::report(const QString &text) const
{
    // With no reporter set, errors are dropped without a trace.
    if (m_reportError)
        m_reportError(text);
}

QString Settings::read(const RegItem &item)
{
    // With no file name, every read gives the item's default after the report.
    if (m_iniFileName.isEmpty()) {
        report(u"can not create Inifile object."_s);
        return item.DefaultValue;
    }
    PrivateProfile profile(m_iniFileName);
    // Secret items never fall back to DefaultValue; an empty secret reads as empty.
    if (item.secret)
        return readSecret(item, profile).text;
    bool found = false;
    const QString value = profile.readValue(item.Section, item.Ident, &found);
    // Only a key that the profile reports as missing gives the default; for example, a missing
    // SendPerConnection reads as "100".
    return found ? value : item.DefaultValue;
}

StoredPassword Settings::readPassword(const QString &name)
{
    const RegItem *item = GetRegFiler(name).m_item;
    // An unknown name or a non-secret item is read as plain text and is never marked unreadable.
    if (!item || !item->secret)
        return {item ? read(*item) : QString(), false};
    if (m_iniFileName.isEmpty()) {
        report(u"can not create Inifile object."_s);
        // No file gives an empty password that is not marked unreadable.
        return {};
    }
    PrivateProfile profile(m_iniFileName);
    return readSecret(*item, profile);
}

// A password still in clear text in the file moves into the secret store and is blanked there;
// when the store does not take it, it stays in a file only this user can read.
StoredPassword Settings::readSecret(const RegItem &item, PrivateProfile &profile)
{
    // The store's key is the item's Section; for example, PASS is kept under "ADD\07".
    const QString inFile = profile.readValue(item.Section, item.Ident);
    const QString key = item.Section;
    // An empty file value with a working store means the password lives in the store. The store's
    // failure becomes the unreadable flag.
    if (m_secrets && m_secrets->available() && inFile.isEmpty()) {
        const SecretRead stored = m_secrets->read(key);
        return {stored.secret, stored.failed()};
    }
    // With an empty file value and no working store, there is no password.
    if (inFile.isEmpty())
        return {};
    // A clear-text value that the store accepts is blanked in the file, so only the store keeps it
    // from then on.
    if (m_secrets && m_secrets->available() && m_secrets->write(key, inFile)) {
        writeFile(profile, item, QString());
        return {inFile, false};
    }
    // The store was missing or refused the value, so the value stays in the file, and the flag
    // makes the page warn the user.
    m_passwordsInClear = true;
    keepPrivate();
    return {inFile, false};
}

void Settings::write(const RegItem &item, const QString &value)
{
    if (m_iniFileName.isEmpty()) {
        report(u"can not create Inifile object."_s);
        return;
    }
    PrivateProfile profile(m_iniFileName);
    // When the store takes the password, the file's key is blanked so no earlier clear text is
    // left there.
    if (item.secret && m_secrets && m_secrets->available() && m_secrets->write(item.Section, value)) {
        writeFile(profile, item, QString());
        return;
    }
    writeFile(profile, item, value);
    // An empty secret written to the file does not count as a password kept in clear text.
    if (item.secret && !value.isEmpty()) {
        m_passwordsInClear = true;
        keepPrivate();
    }
}

void Settings::writeFile(PrivateProfile &profile, const RegItem &item, const QString &value)
{
    // A failed write throws, so a caller's loop of writes stops at the first item that fails.
    if (!profile.writeValue(item.Section, item.Ident, value))
        throw ActionError(m_iniFileName + u" に書き込めません"_s);
}

void Settings::keepPrivate()
{
    // Read and write for the owner only; any group or other permissions are removed.
    QFile::setPermissions(m_iniFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString RegFiler::AsString() const
{
    return m_item ? m_manager.read(*m_item) : QString();
}

void RegFiler::setAsString(const QString &value)
{
    if (m_item)
        m_manager.write(*m_item, value);
}

int RegFiler::AsInteger() const
{
    // Text that parseDecimal gives no number for reads as 0, and so does an unknown item.
    return m_item ? parseDecimal(m_manager.read(*m_item)).value_or(0) : 0;
}

void RegFiler::setAsInteger(int value)
{
    setAsString(QString::number(value));
}

// Reads the file itself rather than going through Settings::read, because it must tell a missing
// key apart from a stored value.
bool RegFiler::AsBoolean() const
{
    if (!m_item)
        return false;
    bool found = false;
    QString text;
    if (!m_manager.m_iniFileName.isEmpty())
        text = PrivateProfile(m_manager.m_iniFileName).readValue(m_item->Section, m_item->Ident, &found);
    else
        m_manager.report(u"can not create Inifile object."_s);
    if (!found) {
        const QString fallback = m_item->DefaultValue.toUpper();
        // The default text is accepted as true when it is 1, TRUE or YES in any case; "false" and
        // "0" read as false.
        return fallback == u"1"_s || fallback == u"TRUE"_s || fallback == u"YES"_s;
    }
    // A stored value counts only by its low 8 bits, so "1" reads as true and "256" reads as false.
    return (parseDecimal(text).value_or(0) & 0xFF) != 0;
}

void RegFiler::setAsBoolean(bool value)
{
    // Writes "1" or "0", the form that AsBoolean reads back as a number.
    setAsString(value ? u"1"_s : u"0"_s);
}
