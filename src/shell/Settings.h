#pragma once

#include "PrivateProfile.h"
#include "SecretStore.h"

#include <QString>

#include <functional>
#include <optional>

// One entry of the settings table: the name the program asks for, and where it lives in the file.
struct RegItem
{
    QString Name;
    QString Section;
    QString Ident;
    QString DefaultValue;
    bool secret = false; // passwords: kept in the secret store, the file keeps an empty key
};

// The settings items of "FKANSET.INI", as data.
const QList<RegItem> &RegItems();

class Settings;

// A password item as read. unreadable: the secret store is there but failed to answer (locked,
// unlock cancelled, timed out); text is then empty and must never be written back as the password.
struct StoredPassword
{
    QString text;
    bool unreadable = false;
};

// What an action that needs a password says when the store could not give it.
QString passwordUnreadableMessage();

// What the program says before the desktop's store asks the user to unlock or create a keyring.
QString secretPromptNotice(SecretPrompt kind);

// Reads and writes the item selected by Settings::GetRegFiler. Each access opens the file,
// performs that one read or write and closes it; a failed write throws ActionError.
class RegFiler
{
public:
    QString AsString() const;
    void setAsString(const QString &value);
    int AsInteger() const;
    void setAsInteger(int value);
    bool AsBoolean() const;
    void setAsBoolean(bool value);

private:
    friend class Settings;
    explicit RegFiler(Settings &manager) : m_manager(manager) {}
    Settings &m_manager;
    const RegItem *m_item = nullptr;
};

// The settings store `Settings1`: maps item names to sections and keys of the settings file.
class Settings
{
public:
    explicit Settings(SecretStore *secrets = nullptr);

    void setIniFileName(const QString &fileName) { m_iniFileName = fileName; }
    const QString &IniFileName() const { return m_iniFileName; }

    // Selects an item by name without regard to case; an unknown name reports
    // "[' name '] is invalid." and leaves the filer without an item.
    RegFiler &GetRegFiler(const QString &name);

    // Shorthands for select-then-read/write.
    QString readString(const QString &name) { return GetRegFiler(name).AsString(); }
    int readInteger(const QString &name) { return GetRegFiler(name).AsInteger(); }
    bool readBoolean(const QString &name) { return GetRegFiler(name).AsBoolean(); }
    void writeString(const QString &name, const QString &value) { GetRegFiler(name).setAsString(value); }
    void writeInteger(const QString &name, int value) { GetRegFiler(name).setAsInteger(value); }
    void writeBoolean(const QString &name, bool value) { GetRegFiler(name).setAsBoolean(value); }
    // A password item (PASS, Pass1) with the state of its read.
    StoredPassword readPassword(const QString &name);
    // The secret store is asked again at the next read of each password (「キーリングから読み直す」).
    void rereadSecrets()
    {
        if (m_secrets)
            m_secrets->forgetReads();
    }

    // Where the store's own error boxes go ("is invalid.", "can not create Inifile object.").
    void setErrorReporter(std::function<void(const QString &)> reporter) { m_reportError = std::move(reporter); }

    // True once a password had to stay in the file because no secret store took it.
    bool passwordsStoredInClear() const { return m_passwordsInClear; }

private:
    friend class RegFiler;
    QString read(const RegItem &item);
    void write(const RegItem &item, const QString &value);
    StoredPassword readSecret(const RegItem &item, PrivateProfile &profile);
    void writeFile(PrivateProfile &profile, const RegItem &item, const QString &value);
    void keepPrivate();
    void report(const QString &text) const;

    QString m_iniFileName;
    SecretStore *m_secrets;
    RegFiler m_filer;
    bool m_passwordsInClear = false;
    std::function<void(const QString &)> m_reportError;
};
